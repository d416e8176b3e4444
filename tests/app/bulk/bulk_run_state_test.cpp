#include "bulk_test_support.h"
#include "support/app/workspace_fixture.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;
using Phase = BulkRowActivity::Phase;

namespace {

JobProgress jobAt(double fraction) {
    JobProgress job;
    job.stageFraction = fraction;
    return job;
}

std::vector<BulkRowState> statesOf(const std::vector<BulkTableRow>& rows) {
    std::vector<BulkRowState> states;
    for (const auto& row : rows) states.push_back(row.state);
    return states;
}

// Rows 0–5 in work in each phase or without one, 6 done earlier and in work again, 7 done
// earlier and replaced now, 8 failed.
BulkRunProgress progressInEveryState() {
    BulkRunProgress progress;
    for (std::int64_t i = 0; i < 6; ++i) progress.rows.push_back(sheetRow(i, "clip" + std::to_string(i) + ".mov"));
    progress.rows.push_back(doneEarlierRow(6, "harbour.mov", "harbour"));
    progress.rows.push_back(doneEarlierRow(7, "dunes.mov", "dunes"));
    progress.rows.push_back(sheetRow(8, std::nullopt));
    progress.activeRows = {
        {0, Phase::preparing},
        {1, Phase::waitingForReference},
        {2, Phase::building, "b", false, jobAt(0.25)},
        {3, Phase::waitingForUpload},
        {4, Phase::uploading, "d", true, jobAt(0.5)},
        {6, Phase::building, "harbour", true},
        {2, Phase::uploading}, // a second activity of row 2 does not count
    };
    progress.results = {{7, BulkRowResult::replaced(location("dunes"), "The old poster stays.")},
                        {8, BulkRowResult::failed("The row has no file.")}};
    return progress;
}

} // namespace

TEST(BulkTableRow, FollowsResultsEarlierRecordsAndActivitiesInEachMode) {
    const auto progress = progressInEveryState();
    const BulkEarlierResult harbour{"harbour", page("harbour"), "Published"};
    const auto replaced = BulkRowState::replaced(location("dunes"), "The old poster stays.");
    const auto failed = BulkRowState::failed("The row has no file.");
    struct Case {
        std::optional<bool> isStopping;
        std::vector<BulkRowState> states;
    };
    const Case cases[] = {
        {false,
         {BulkRowState::preparing(), BulkRowState::waitingForReference(), BulkRowState::building(jobAt(0.25)),
          BulkRowState::waitingForUpload(), BulkRowState::uploading(jobAt(0.5)), BulkRowState::waiting(),
          BulkRowState::doneEarlier(harbour), replaced, failed}},
        {true,
         {BulkRowState::stopping(), BulkRowState::stopping(), BulkRowState::stopping(), BulkRowState::stopping(),
          BulkRowState::stopping(), BulkRowState::waiting(), BulkRowState::doneEarlier(harbour), replaced, failed}},
        {std::nullopt,
         {BulkRowState::notFinished(), BulkRowState::notFinished(), BulkRowState::notFinished(),
          BulkRowState::notFinished(), BulkRowState::notFinished(), BulkRowState::notFinished(),
          BulkRowState::doneEarlier(harbour), replaced, failed}},
    };
    for (const auto& [isStopping, states] : cases)
        EXPECT_EQ(statesOf(BulkTableRow::rows(progress, isStopping, {})), states)
            << (isStopping ? (*isStopping ? "stopping" : "running") : "ended");
}

TEST(BulkTableRow, KeepsTheReportsRowsInOrderWithTheirDurations) {
    BulkRunProgress progress;
    progress.rows = {sheetRow(4, "b.mov"), sheetRow(2, "a.mov"), sheetRow(9, std::nullopt), sheetRow(3, "c.mov")};
    const BulkDurations durations{{"/sheets/a.mov", 61.5}, {"/sheets/b.mov", 12}, {"/sheets/other.mov", 3}};
    const auto rows = BulkTableRow::rows(progress, false, durations);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id(), 4);
    EXPECT_EQ(rows[0].duration, 12);
    EXPECT_EQ(rows[1].id(), 2);
    EXPECT_EQ(rows[1].duration, 61.5);
    EXPECT_EQ(rows[2].duration, std::nullopt); // no file
    EXPECT_EQ(rows[3].duration, std::nullopt); // not read yet
    EXPECT_TRUE(BulkTableRow::rows(BulkRunProgress{}, false, durations).empty());
}

TEST(BulkTableRow, HasAPageOnlyForAVideoInTheBucket) {
    const auto row = [](BulkRowState state) {
        return BulkTableRow{sheetRow(0, std::nullopt), std::move(state), std::nullopt};
    };
    EXPECT_EQ(row(BulkRowState::published(location("a"))).pageURL(), page("a"));
    EXPECT_EQ(row(BulkRowState::replaced(location("b"), std::nullopt)).pageURL(), page("b"));
    EXPECT_EQ(row(BulkRowState::skipped(location("c"))).pageURL(), page("c"));
    EXPECT_EQ(row(BulkRowState::doneEarlier({std::nullopt, page("d"), std::nullopt})).pageURL(), page("d"));
    for (const auto& state : {BulkRowState::failed("no"), BulkRowState::waiting(), BulkRowState::notFinished(),
                              BulkRowState::uploading(std::nullopt)})
        EXPECT_EQ(row(state).pageURL(), std::nullopt);
}

namespace {

BulkRunState stateOf(BulkRunProgress progress) {
    BulkRunState state{.request = BulkRunRequest{.access = BucketAccess{Testing::WorkspaceFixture::site(),
                                                                        Testing::WorkspaceFixture::credentials()}}};
    state.progress = std::move(progress);
    return state;
}

} // namespace

TEST(BulkRunState, TellsTheRowsThatEachRebuildAndBatchOfDurationsChanged) {
    BulkRunProgress progress;
    for (std::int64_t i = 0; i < 5; ++i) progress.rows.push_back(sheetRow(i, "clip" + std::to_string(i) + ".mov"));
    BulkRunState state = stateOf(progress);
    state.rebuildRows(false);
    EXPECT_EQ(state.change.base, 0u) << "new rows";
    const auto first = state.change.revision;
    EXPECT_NE(first, 0u);

    progress.activeRows = {{1, Phase::preparing}};
    progress.results = {{3, BulkRowResult::failed("No file.")}};
    state.progress = progress;
    state.rebuildRows(false);
    EXPECT_EQ(state.change.base, first);
    EXPECT_EQ(state.change.rows, (std::vector<std::size_t>{1, 3}));

    state.rebuildRows(false);
    EXPECT_TRUE(state.change.rows.empty()) << "nothing changed";

    const auto before = state.change.revision;
    state.addDurations({{"/sheets/clip4.mov", 30}, {"/sheets/clip0.mov", 12.5}, {"/sheets/other.mov", 9}});
    EXPECT_EQ(state.change.base, before);
    EXPECT_EQ(state.change.rows, (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(state.rows[0].duration, 12.5);
    EXPECT_EQ(state.rows[4].duration, 30);
    EXPECT_EQ(state.durations.size(), 3u);
    state.addDurations({{"/sheets/clip0.mov", 12.5}});
    EXPECT_TRUE(state.change.rows.empty()) << "the same duration again";

    // The change is no part of the state's value.
    BulkRunState same = state;
    same.change = {};
    EXPECT_EQ(same, state);
}

TEST(BulkRunState, MarkingAStopChangesOnlyTheRowsAtWorkAsARebuildWould) {
    BulkRunState state = stateOf(progressInEveryState());
    state.addDurations({{"/sheets/clip1.mov", 12}});
    state.rebuildRows(false);
    const auto shown = state.change.revision;

    BulkRunState rebuilt = state;
    rebuilt.isStopping = true;
    rebuilt.rebuildRows(false);
    state.markStopping();
    EXPECT_TRUE(state.isStopping);
    EXPECT_EQ(statesOf(state.rows), statesOf(rebuilt.rows));
    EXPECT_EQ(state.rows, rebuilt.rows);
    EXPECT_EQ(state.change.base, shown);
    EXPECT_EQ(state.change.rows, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << "row 6 was done earlier";

    // Before the first report there are no rows to stop.
    BulkRunState early = stateOf(BulkRunProgress{});
    early.progress.reset();
    early.markStopping();
    EXPECT_TRUE(early.isStopping);
    EXPECT_TRUE(early.rows.empty());
}

TEST(BulkRunState, TheEndsRowsAreThoseMadeFromTheLastReport) {
    const BulkDurations durations{{"/sheets/clip0.mov", 4}, {"/sheets/clip3.mov", 8}};
    auto last = progressInEveryState();
    last.results[0] = BulkRowResult::published(location("clip0"));
    auto longer = last;
    longer.rows.push_back(sheetRow(9, "late.mov"));
    struct Case {
        const char* name;
        BulkRunProgress ended;
    };
    const Case cases[] = {{"the rows of the report", last}, {"a report of other rows", longer}};
    for (const auto& [name, ended] : cases) {
        BulkRunState state = stateOf(progressInEveryState());
        state.isStopping = true;
        state.addDurations(durations);
        state.rebuildRows(false);
        EXPECT_EQ(state.takeEndRows(ended), BulkTableRow::rows(ended, std::nullopt, durations)) << name;
        EXPECT_TRUE(state.rows.empty()) << name;
    }
}

TEST(BulkRowsChange, MergesIntoTheChangeFromTheFirstBase) {
    struct Case {
        BulkRowsChange earlier, later;
        BulkRowsChange merged;
    };
    const Case cases[] = {
        {{4, 5, {1, 3}}, {5, 6, {2, 3, 8}}, {4, 6, {1, 2, 3, 8}}},
        {{4, 5, {}}, {5, 6, {0}}, {4, 6, {0}}},
        {{4, 5, {1}}, {9, 10, {2}}, {0, 10, {1, 2}}}, // not made from the earlier rows
        {{0, 5, {1}}, {5, 6, {2}}, {0, 6, {1, 2}}},
    };
    for (const auto& [earlier, later, merged] : cases) {
        BulkRowsChange change = earlier;
        change.merge(later);
        EXPECT_EQ(change.base, merged.base);
        EXPECT_EQ(change.revision, merged.revision);
        EXPECT_EQ(change.rows, merged.rows);
    }
}
