#include "bulk_test_support.h"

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
        {2, Phase::uploading},  // a second activity of row 2 does not count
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
    EXPECT_EQ(rows[2].duration, std::nullopt);  // no file
    EXPECT_EQ(rows[3].duration, std::nullopt);  // not read yet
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
