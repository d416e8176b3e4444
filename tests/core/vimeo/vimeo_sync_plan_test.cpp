#include "vimeo/vimeo_sync_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace QuarloCore;
using Case = VimeoVideo::Privacy::Case;
using Decision = VimeoSyncPlan::Decision;

namespace {

VimeoVideo video(std::string id, bool ready = true, VimeoVideo::Privacy privacy = Case::anybody) {
    VimeoVideo v;
    v.id = std::move(id);
    v.title = "Video " + v.id;
    v.isReady = ready;
    v.privacy = privacy;
    return v;
}

BulkBucketFolder folder(std::string name, std::optional<std::string> reference, bool complete = true,
                        std::optional<AudioLoudness> loudness = std::nullopt) {
    return {std::move(name), std::move(reference), complete, loudness};
}

VimeoVideoList list(std::vector<VimeoVideo> videos) {
    return {VimeoAccount{"1", "Ann", std::nullopt, std::nullopt}, std::move(videos),
            Timestamp(std::chrono::seconds(1'700'000'000))};
}

std::vector<Decision> decisions(const VimeoSyncPlan& plan) {
    std::vector<Decision> all;
    for (const auto& entry : plan.entries) all.push_back(entry.decision);
    return all;
}

} // namespace

TEST(VimeoSyncPlan, DecidesEachVideoAgainstTheSitesFolders) {
    const std::vector<VimeoVideo> videos{
        video("1"),                       // imported, folder with loudness
        video("2", /*ready=*/false),      // imported though not ready
        video("3"),                       // only an interrupted folder
        video("4", false),                // not ready, not imported
        video("5", true, Case::password), // available, unlisted
        video("6", true, VimeoVideo::Privacy::other("")),
        video("7"), // two complete folders
        video("8"), // reference with blanks around it
        video("9"), // reference in other letter case
    };
    const std::vector<BulkBucketFolder> folders{
        folder("videos/intro", "vimeo:1", true, AudioLoudness::web),
        folder("videos/draft", "vimeo:2"),
        folder("videos/half", "vimeo:3", false),
        folder("videos/z-second", "vimeo:7"),
        folder("videos/a-first", "vimeo:7", true, AudioLoudness::original),
        folder("videos/spaced", " vimeo:8\n"),
        folder("videos/upper", "VIMEO:9"),
        folder("videos/other", "sheet:1"),
    };
    const VimeoSyncPlan plan(list(videos), folders, AudioLoudness::broadcast);
    EXPECT_THAT(decisions(plan),
                ::testing::ElementsAre(Decision::imported("videos/intro"), Decision::imported("videos/draft"),
                                       Decision::available(VideoVisibility::public_), Decision::notReady(),
                                       Decision::available(VideoVisibility::unlisted),
                                       Decision::available(VideoVisibility::unlisted),
                                       Decision::imported("videos/a-first"), Decision::imported("videos/spaced"),
                                       Decision::available(VideoVisibility::public_)));
    EXPECT_EQ(plan.entries[0].audioLoudness, AudioLoudness::web);
    EXPECT_EQ(plan.entries[1].audioLoudness, std::nullopt);
    EXPECT_EQ(plan.entries[6].audioLoudness, AudioLoudness::original);
    EXPECT_EQ(plan.entries[2].audioLoudness, std::nullopt);
    EXPECT_EQ(plan.siteAudioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(plan.account.name, "Ann");
    EXPECT_EQ(plan.readAt, list({}).readAt);
    EXPECT_EQ(plan.videoList(), list(videos));

    EXPECT_EQ(plan.count(Decision::imported("")), 4u);
    EXPECT_EQ(plan.count(Decision::notReady()), 1u);
    EXPECT_EQ(plan.count(Decision::available(VideoVisibility::public_)), 4u);
    EXPECT_EQ(plan.count(Decision::available(VideoVisibility::unlisted)), 4u);
    EXPECT_TRUE(plan.entries[0].isImported());
    EXPECT_TRUE(plan.entries[2].isAvailable());
    EXPECT_FALSE(plan.entries[2].hasVimeoFile());
    EXPECT_EQ(VimeoSyncPlan::reference("42"), "vimeo:42");
}

TEST(VimeoSyncPlan, WithoutFoldersOrVideos) {
    const VimeoSyncPlan empty(list({}), {folder("videos/a", "vimeo:1")}, AudioLoudness::web);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.account.id, "1");
    EXPECT_EQ(empty.siteAudioLoudness, AudioLoudness::web);
    const VimeoSyncPlan noFolders(list({video("1"), video("2", false)}), {}, AudioLoudness::web);
    EXPECT_THAT(decisions(noFolders),
                ::testing::ElementsAre(Decision::available(VideoVisibility::public_), Decision::notReady()));
}

TEST(VimeoSyncPlan, MapsPrivacyToVisibility) {
    EXPECT_EQ(VimeoSyncPlan::visibility(Case::anybody), VideoVisibility::public_);
    for (VimeoVideo::Privacy privacy :
         {VimeoVideo::Privacy(Case::unlisted), VimeoVideo::Privacy(Case::disable), VimeoVideo::Privacy(Case::nobody),
          VimeoVideo::Privacy(Case::contacts), VimeoVideo::Privacy(Case::users), VimeoVideo::Privacy(Case::password),
          VimeoVideo::Privacy::other("x")})
        EXPECT_EQ(VimeoSyncPlan::visibility(privacy), VideoVisibility::unlisted) << privacy.rawValue();
}

TEST(VimeoSyncPlan, CarriesSubtitleSummariesOverWhileTheTrackCountStays) {
    VimeoVideo same = video("1");
    same.textTrackCount = 2;
    VimeoVideo changed = video("2");
    changed.textTrackCount = 3;
    VimeoVideo cleared = video("3");
    cleared.textTrackCount = 1;
    cleared.subtitles = VimeoSubtitleSummary{{"de"}, false};
    VimeoSyncPlan plan(list({same, changed, cleared, video("4")}), {}, AudioLoudness::web);

    VimeoVideo earlierSame = same;
    earlierSame.subtitles = VimeoSubtitleSummary{{"en"}, true};
    VimeoVideo earlierChanged = changed;
    earlierChanged.textTrackCount = 2;
    earlierChanged.subtitles = VimeoSubtitleSummary{{"fr"}, false};
    VimeoVideo duplicate = earlierSame;
    duplicate.subtitles = VimeoSubtitleSummary{{"xx"}, false};
    const VimeoVideo earlierCleared = video("3"); // one track too, never read
    VimeoVideo earlierCleared1 = earlierCleared;
    earlierCleared1.textTrackCount = 1;
    plan.keepSubtitles(list({earlierSame, duplicate, earlierChanged, earlierCleared1}));

    EXPECT_EQ(plan.entries[0].video.subtitles, (VimeoSubtitleSummary{{"en"}, true}));
    EXPECT_EQ(plan.entries[1].video.subtitles, std::nullopt);
    EXPECT_EQ(plan.entries[2].video.subtitles, std::nullopt);
    EXPECT_EQ(plan.entries[3].video.subtitles, std::nullopt);

    plan.setSubtitles({{"2", VimeoSubtitleSummary{{"it"}, false}}, {"99", VimeoSubtitleSummary{}}});
    EXPECT_EQ(plan.entries[1].video.subtitles, (VimeoSubtitleSummary{{"it"}, false}));
    const VimeoSyncPlan before = plan;
    plan.setSubtitles({});
    EXPECT_EQ(plan, before);
    EXPECT_EQ(plan.videoList().videos[1].subtitles, (VimeoSubtitleSummary{{"it"}, false}));
}

TEST(VimeoSyncPlan, GivesTheEntriesOfAnImport) {
    const VimeoSyncPlan plan(list({video("1"), video("2"), video("3", false), video("4")}),
                             {folder("videos/two", "vimeo:2")}, AudioLoudness::web);
    const auto ids = [](const std::vector<VimeoSyncPlan::Entry>& entries) {
        std::vector<std::string> list;
        for (const auto& entry : entries) list.push_back(entry.id());
        return list;
    };
    EXPECT_THAT(ids(plan.entriesFor({"4", "1", "2", "3", "77"}, false)), ::testing::ElementsAre("1", "4"));
    EXPECT_THAT(ids(plan.entriesFor({"4", "1", "2", "3"}, true)), ::testing::ElementsAre("1", "2", "4"));
    EXPECT_TRUE(plan.entriesFor({"3"}, true).empty());
    EXPECT_TRUE(plan.entriesFor({}, true).empty());
}

TEST(VimeoSyncPlan, SelectsWhatTheRuleAllowsAndCanBeImported) {
    const auto withFile = [](VimeoVideo v) {
        v.file = VimeoFile{"source", "source", std::nullopt, std::nullopt};
        return v;
    };
    const VimeoSyncPlan plan(
        list({withFile(video("1")), withFile(video("2", true, Case::unlisted)),
              withFile(video("3", true, Case::disable)), withFile(video("4", true, Case::password)),
              withFile(video("5", true, Case::nobody)), withFile(video("6", true, Case::contacts)),
              withFile(video("7", true, VimeoVideo::Privacy::other("team"))), video("8"), withFile(video("9", false)),
              withFile(video("10"))}),
        {folder("videos/ten", "vimeo:10")}, AudioLoudness::web);
    using Set = std::unordered_set<std::string>;
    EXPECT_EQ(plan.selectableIDs({false, false}, {}), (Set{"1", "2", "3"}));
    EXPECT_EQ(plan.selectableIDs({false, true}, {}), (Set{"1", "2", "3", "4"}));
    EXPECT_EQ(plan.selectableIDs({true, false}, {}), (Set{"1", "2", "3", "5", "6", "7"}));
    EXPECT_EQ(plan.selectableIDs({false, false}, {{"8", "/masters/8.mp4"}, {"9", "/masters/9.mp4"}}),
              (Set{"1", "2", "3", "8"}));

    const VimeoSelectionRule all{true, true};
    EXPECT_TRUE(all.allows(VimeoVideo::Privacy::other("")));
    EXPECT_FALSE(VimeoSelectionRule{}.allows(Case::users));
    EXPECT_TRUE(VimeoSelectionRule{}.allows(Case::disable));
}
