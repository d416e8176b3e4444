#include "library/iso8601_style.h"
#include "services/library_values.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace Quarlo;
using Metadata = LibraryEntry::MetadataFile;

namespace {

SiteSettings site() {
    return SiteSettings::fromJson(boost::json::parse(
        R"({"account_id":"a","bucket":"b","folder_path":"videos","media_host":"m.example.com","page_host":"h.example.com"})"));
}

VideoRecord record(Visibility visibility, std::string title = "Trip") {
    const auto time = *QuarloCore::iso8601Style().parse("2025-03-01T09:30:00Z");
    return VideoRecord{VideoDetails::make(title, std::string_view("R1"), std::nullopt, visibility),
                       PosterInfo{"poster-ab.jpg", 1920, 1080},
                       60.0,
                       time,
                       time + std::chrono::seconds(90),
                       VideoSize{1920, 1080},
                       VideoAudio::track(std::nullopt)};
}

} // namespace

TEST(LibraryEntry, OnlyAPublicVideoBecomingUnlistedNeedsANewLink) {
    const auto make = [](Metadata metadata, bool complete = true) {
        return LibraryEntry::make("trip", "videos/trip/", std::move(metadata), complete);
    };
    EXPECT_TRUE(make(Metadata::valid(record(Visibility::public_))).needsNewLink(Visibility::unlisted));
    EXPECT_TRUE(make(Metadata::missing()).needsNewLink(Visibility::unlisted));
    EXPECT_FALSE(make(Metadata::valid(record(Visibility::unlisted))).needsNewLink(Visibility::unlisted));
    EXPECT_FALSE(make(Metadata::valid(record(Visibility::unlisted))).needsNewLink(Visibility::public_));
    EXPECT_FALSE(make(Metadata::unreadable("newer")).needsNewLink(Visibility::unlisted));
    EXPECT_FALSE(make(Metadata::valid(record(Visibility::public_)), false).needsNewLink(Visibility::unlisted));
}

TEST(LibraryEntry, ExportRowsAndEmbedCode) {
    const auto entry = LibraryEntry::make("trip", "videos/trip/", Metadata::valid(record(Visibility::unlisted)), true);
    const auto row = entry.exportRow(site());
    ASSERT_EQ(row.size(), LibraryEntry::exportHeader().size());
    const std::vector<std::string> expected{"videos/trip",
                                            "Trip",
                                            "R1",
                                            "",
                                            "unlisted",
                                            "https://h.example.com/trip",
                                            "https://m.example.com/videos/trip/",
                                            "https://m.example.com/videos/trip/master.m3u8",
                                            "https://m.example.com/videos/trip/manifest.mpd",
                                            "https://m.example.com/videos/trip/poster.jpg",
                                            "60.0",
                                            "1920",
                                            "1080",
                                            "2025-03-01T09:30:00Z",
                                            "2025-03-01T09:31:30Z",
                                            "",
                                            "true",
                                            *entry.embedCode(site())};
    EXPECT_EQ(row, expected);
    EXPECT_NE(row[17].find("aspect-ratio:1920/1080"), std::string::npos);

    const auto bare = LibraryEntry::make("old", "videos/old/", Metadata::missing(), true);
    const auto bareRow = bare.exportRow(site());
    EXPECT_EQ(bareRow[0], "videos/old");
    EXPECT_EQ(bareRow[1], "old");
    EXPECT_EQ(bareRow[4], "public");
    EXPECT_EQ(bareRow[9], "");
    EXPECT_EQ(bareRow[16], "");
    EXPECT_EQ(LibraryEntry::make("x", "videos/x/", Metadata::unreadable("?"), true).exportRow(site())[4], "");
    EXPECT_EQ(
        LibraryEntry::make("t", "videos/t/", Metadata::valid(record(Visibility::public_, "")), true).displayTitle(),
        "t");

    const auto incomplete = LibraryEntry::make("half", "videos/half/", Metadata::missing(), false);
    EXPECT_FALSE(incomplete.embedCode(site()));
    EXPECT_EQ(LibraryEntry::exportRows({entry, incomplete, bare}, site()).size(), 2u);
}

TEST(LibraryReadProgress, Texts) {
    EXPECT_EQ(LibraryReadProgress::listing(0).text("en_US"), "Reading the list of videos…");
    EXPECT_EQ(LibraryReadProgress::listing(1).text("en_US"), "Found 1 video…");
    EXPECT_EQ(LibraryReadProgress::listing(1200).text("en_US"), "Found 1,200 videos…");
    EXPECT_EQ(LibraryReadProgress::reading(3, 10).text("en_US"), "Read 3 of 10 videos");
}

#include "services/library_service.h"

TEST(CachePurgeError, Descriptions) {
    EXPECT_EQ(CachePurgeError::noMediaZone(*Hostname::parse("m.example.com")).description(),
              "The Cloudflare Account API Token cannot find the zone of m.example.com.");
    EXPECT_EQ(
        CachePurgeError::setupTokenCannotPurge("refused").description(),
        "The Cloudflare Account API Token cannot purge the cache. It needs the permission “Cache Purge”. (refused)");
    EXPECT_EQ(CachePurgeError::dailyTokenCannotPurge(), CachePurgeError::dailyTokenCannotPurge());
    EXPECT_STREQ(CachePurgeError::dailyTokenCannotPurge().what(),
                 "The R2 API Token of this computer cannot purge the cache.");
}
