// Library entries for the tests of the library's values and operations.
#pragma once

#include "library/iso8601_style.h"
#include "services/library_values.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace QuarloTest {

using Metadata = Quarlo::LibraryEntry::MetadataFile;

inline std::chrono::system_clock::time_point isoDate(const std::string& text) {
    return *QuarloCore::iso8601Style().parse(text);
}

// A record with the given details, created at `created`, without poster, duration, size or audio.
inline Quarlo::VideoRecord videoRecord(const std::string& title,
                                       Quarlo::Visibility visibility = Quarlo::Visibility::public_,
                                       const std::string& created = "2025-01-01T00:00:00Z",
                                       std::optional<std::string> reference = std::nullopt) {
    const auto date = isoDate(created);
    return Quarlo::VideoRecord{Quarlo::VideoDetails::make(title, reference, std::nullopt, visibility),
                               std::nullopt,
                               std::nullopt,
                               date,
                               date,
                               std::nullopt,
                               std::nullopt};
}

// The entry of the folder "videos/<folder>/".
inline Quarlo::LibraryEntry libraryEntry(const std::string& folder, Metadata metadata, bool isComplete = true) {
    return Quarlo::LibraryEntry::make(folder, "videos/" + folder + "/", std::move(metadata), isComplete);
}

inline Quarlo::LibraryEntry validEntry(const std::string& folder, Quarlo::VideoRecord record, bool isComplete = true) {
    return libraryEntry(folder, Metadata::valid(std::move(record)), isComplete);
}

// Tests of texts compared as people read them, in English (United States).
class EnglishLocaleTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace QuarloTest
