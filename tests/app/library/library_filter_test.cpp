#include "library/library_filter.h"
#include "library_entries.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

VideoRecord withSize(VideoRecord record, std::int64_t width, std::int64_t height) {
    record.size = VideoSize{width, height};
    return record;
}

VideoRecord withAudio(VideoRecord record, std::optional<VideoAudio> audio) {
    record.audio = std::move(audio);
    return record;
}

std::vector<std::string> folders(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.folder);
    return names;
}

class LibraryFilterTest : public EnglishLocaleTest {
protected:
    // Each entry named by what sets it apart.
    const std::vector<LibraryEntry> library{
        validEntry("cafe-visit", withAudio(withSize(videoRecord("Crème Brûlée at the Café"), 1920, 800),
                                           VideoAudio::track(AudioLoudness::web))),
        validEntry("unlisted-talk",
                   withSize(videoRecord("Keynote", Visibility::unlisted, "2025-01-01T00:00:00Z", "REF-42"), 320, 240)),
        validEntry("untitled-clip", withAudio(videoRecord(""), VideoAudio::noTrack())),
        validEntry("plain-track", withAudio(videoRecord("Plain"), VideoAudio::track(std::nullopt))),
        libraryEntry("no-json", Metadata::missing()),
        libraryEntry("broken-json", Metadata::unreadable("bad json")),
    };

    std::vector<std::string> matching(LibraryFilter filter) const { return folders(filter.apply(library)); }
};

} // namespace

TEST_F(LibraryFilterTest, Conditions) {
    const struct {
        LibraryFilter filter;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"cafe-visit", "unlisted-talk", "untitled-clip", "plain-track", "no-json", "broken-json"}},
        {{" \t\n ", {}, {}, {}},
         {"cafe-visit", "unlisted-talk", "untitled-clip", "plain-track", "no-json", "broken-json"}},
        {{"", Visibility::public_, {}, {}}, {"cafe-visit", "untitled-clip", "plain-track", "no-json"}},
        {{"", Visibility::unlisted, {}, {}}, {"unlisted-talk"}},
        // No audio information counts as broadcast; a track without loudness and no track match none.
        {{"", {}, AudioLoudness::broadcast, {}}, {"unlisted-talk", "no-json"}},
        {{"", {}, AudioLoudness::web, {}}, {"cafe-visit"}},
        {{"", {}, AudioLoudness::original, {}}, {}},
        // The resolution is the first ladder rung's height, not the picture's.
        {{"", {}, {}, VideoResolution{1080}}, {"cafe-visit"}},
        {{"", {}, {}, VideoResolution{800}}, {}},
        {{"", {}, {}, VideoResolution{360}}, {"unlisted-talk"}},
        {{"keynote", Visibility::public_, {}, {}}, {}},
    };
    for (const auto& [filter, expected] : cases) EXPECT_EQ(matching(filter), expected) << filter.query;
}

TEST_F(LibraryFilterTest, SearchIgnoresCaseAndDiacriticsInTitleFolderAndReference) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"creme brulee", {"cafe-visit"}},   // typed without accents
        {"CAFÉ", {"cafe-visit"}},           // the title, and the folder without accent
        {"visit", {"cafe-visit"}},          // part of the folder only
        {"ref-42", {"unlisted-talk"}},      // the reference
        {"  keynote\n", {"unlisted-talk"}}, // trimmed once
        {"untitled", {"untitled-clip"}},    // an empty title is searched by the folder name
        {"json", {"no-json", "broken-json"}},
        {"bad", {}}, // an unreadable file's reason is no title
        {"nothing like it", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(matching({query, {}, {}, {}}), expected) << query;
}

TEST_F(LibraryFilterTest, AnUnreadableEntryMatchesNoCondition) {
    const auto& broken = library.back();
    EXPECT_TRUE(LibraryFilter{}.matches(broken, ""));
    EXPECT_TRUE(LibraryFilter{}.matches(broken, "broken"));
    EXPECT_FALSE((LibraryFilter{"", Visibility::unlisted, {}, {}}.matches(broken, "")));
    EXPECT_FALSE((LibraryFilter{"", Visibility::public_, {}, {}}.matches(broken, "")));
    EXPECT_FALSE((LibraryFilter{"", {}, AudioLoudness::broadcast, {}}.matches(broken, "")));
    EXPECT_FALSE((LibraryFilter{"", {}, {}, VideoResolution{360}}.matches(broken, "")));
}
