#include "vimeo/vimeo_sync_item.h"

#include <gtest/gtest.h>

#include <thread>

using namespace QuarloCore;
using Case = VimeoVideo::Privacy::Case;
using Decision = VimeoSyncPlan::Decision;

namespace {

VimeoSyncPlan::Entry entry(std::string id, Decision decision, Case privacy = Case::anybody) {
    VimeoVideo video;
    video.id = std::move(id);
    video.title = "Video " + video.id;
    video.isReady = !decision.isNotReady();
    video.privacy = privacy;
    return {std::move(video), std::move(decision), std::nullopt};
}

// 1 available public, 2 imported (anybody), 3 not ready, 4 available unlisted, 5 imported (password).
VimeoSyncPlan plan() {
    VimeoSyncPlan plan;
    plan.entries = {entry("1", Decision::available(VideoVisibility::public_)),
                    entry("2", Decision::imported("videos/two")), entry("3", Decision::notReady()),
                    entry("4", Decision::available(VideoVisibility::unlisted), Case::password),
                    entry("5", Decision::imported("videos/five"), Case::password)};
    return plan;
}

const std::unordered_set<std::string> everyID{"1", "2", "3", "4", "5"};

} // namespace

TEST(VimeoSyncItem, TakesVisibilityAndFileFromTheChoiceAsTheDecisionAllows) {
    const std::filesystem::path local = "/videos/local.mov";
    const std::unordered_map<std::string, VimeoImportChoice> choices{
        {"1", {std::nullopt, VideoVisibility::unlisted}},
        {"2", {local, VideoVisibility::unlisted}}, // re-imported: the privacy decides
        {"4", {local, std::nullopt}},
        {"5", {std::nullopt, VideoVisibility::public_}},
    };
    const auto items = VimeoSyncItem::make(plan(), everyID, choices, /*reimport=*/true);
    const std::vector<VimeoSyncItem> expected{
        {0, plan().entries[0].video, VideoVisibility::unlisted, std::nullopt, false},
        {1, plan().entries[1].video, VideoVisibility::public_, local, true},
        {2, plan().entries[3].video, VideoVisibility::unlisted, local, false},
        {3, plan().entries[4].video, VideoVisibility::unlisted, std::nullopt, true},
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(items[0].reference(), "vimeo:1");
    EXPECT_EQ(batchItemIndex(items[2]), 2);
    EXPECT_EQ(batchItemReference(items[2]), "vimeo:4");

    // Without a choice the decision's visibility and no file.
    const auto plain = VimeoSyncItem::make(plan(), {"1", "2"}, {}, true);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].visibility(), VideoVisibility::public_);
    EXPECT_EQ(plain[0].file(), std::nullopt);
    EXPECT_EQ(plain[1].file(), std::nullopt);
    EXPECT_TRUE(plain[1].isReimport());
}

TEST(VimeoSyncItem, WithoutReimportLeavesImportedVideosOutAndKeepsIndexesContiguous) {
    const auto items = VimeoSyncItem::make(plan(), everyID, {}, /*reimport=*/false);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].video().id, "1");
    EXPECT_EQ(items[0].index(), 0);
    EXPECT_EQ(items[1].video().id, "4");
    EXPECT_EQ(items[1].index(), 1);
    EXPECT_FALSE(items[1].isReimport());

    // Only chosen ids, in plan order whatever the choice set's order.
    const auto chosen = VimeoSyncItem::make(plan(), {"4", "3"}, {}, true);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].video().id, "4");
    EXPECT_EQ(chosen[0].index(), 0);
}

TEST(VimeoSyncItem, EqualValuesHashAlike) {
    const VimeoImportChoice choice{std::filesystem::path("/a.mov"), VideoVisibility::public_};
    EXPECT_EQ(std::hash<VimeoImportChoice>{}(choice), std::hash<VimeoImportChoice>{}(VimeoImportChoice(choice)));
    EXPECT_NE(choice, VimeoImportChoice{});
    const auto items = VimeoSyncItem::make(plan(), everyID, {}, true);
    const auto again = VimeoSyncItem::make(plan(), everyID, {}, true);
    EXPECT_EQ(std::hash<VimeoSyncItem>{}(items[1]), std::hash<VimeoSyncItem>{}(again[1]));
    const VimeoSyncResult result{BulkRowCounts::starting(0, 4), items, {}, {{"1", "x"}}};
    EXPECT_EQ(std::hash<VimeoSyncResult>{}(result), std::hash<VimeoSyncResult>{}(VimeoSyncResult(result)));
}

TEST(VimeoSubtitleProblems, JoinsTheProblemsOfOneVideoWithOneSpace) {
    VimeoSubtitleProblems problems;
    problems.record("The French track could not be read.", "1");
    problems.record("The German track is empty.", "2");
    problems.record("The automatic track was left out.", "1");
    const VimeoSubtitleProblemTexts expected{
        {"1", "The French track could not be read. The automatic track was left out."},
        {"2", "The German track is empty."}};
    EXPECT_EQ(problems.problems(), expected);
}

TEST(VimeoSubtitleProblems, RecordsFromSeveralThreadsKeepEveryText) {
    VimeoSubtitleProblems problems;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&problems] {
                for (int i = 0; i < 100; ++i) problems.record("p", "1");
            });
    }
    const auto text = problems.problems().at("1");
    EXPECT_EQ(text.size(), 400u * 2 - 1); // 400 "p" joined by 399 spaces
}
