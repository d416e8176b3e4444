#include "services/batch_run_service.h"
#include "services/bulk_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quarlo;
using Phase = BulkRowActivity::Phase;

namespace {
BulkRowActivity active(Phase phase, std::optional<JobProgress> progress = std::nullopt) {
    return BulkRowActivity{1, phase, std::nullopt, false, progress};
}
JobProgress at(JobProgress::Stage stage, double fraction) {
    JobProgress progress;
    progress.stage = stage;
    progress.stageFraction = fraction;
    return progress;
}
} // namespace

TEST(BulkRunProgress, FractionCountsFinishedAndActiveRows) {
    BulkRunProgress progress;
    EXPECT_EQ(progress.fraction(), 1) << "no rows";
    progress.counts = BulkCounts{.alreadyDone = 7, .published = 4, .failed = 1, .left = 5};
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.5);
    progress.activeRows = {active(Phase::uploading, at(JobProgress::Stage::uploading, 0.5))};
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.575);

    const std::pair<BulkRowActivity, double> rows[] = {
        {active(Phase::preparing), 0},
        {active(Phase::waitingForReference), 0},
        {active(Phase::building), 0.5},
        {active(Phase::building, at(JobProgress::Stage::encoding, 0)), 0},
        {active(Phase::building, at(JobProgress::Stage::encoding, 0.4)), 0.2},
        {active(Phase::building, at(JobProgress::Stage::packaging, 0.4)), 0.5},
        {active(Phase::waitingForUpload), 0.5},
        {active(Phase::uploading), 0.5},
        {active(Phase::uploading, at(JobProgress::Stage::uploading, 2)), 1},
    };
    for (const auto& [row, fraction] : rows) EXPECT_DOUBLE_EQ(row.fraction(), fraction);

    progress.counts = BulkCounts{.published = 1, .left = 0};
    progress.activeRows = {active(Phase::uploading, at(JobProgress::Stage::uploading, 1))};
    EXPECT_EQ(progress.fraction(), 1) << "capped";
    progress.activeRows = {BulkRowActivity{1, Phase::uploading, "a", true, std::nullopt},
                           BulkRowActivity{2, Phase::uploading, "b", false, std::nullopt},
                           BulkRowActivity{3, Phase::uploading, std::nullopt, true, std::nullopt}};
    EXPECT_EQ(progress.replacingFolders(), std::set<std::string>{"a"});
}

TEST(BulkValues, TitlesSheetsAndMessages) {
    EXPECT_EQ((BulkColumn{2, "  "}.title()), "Column 3");
    EXPECT_EQ((BulkColumn{0, " File \n"}.title()), "File");
    EXPECT_TRUE(isBulkSheetFile("/a/list.TSV"));
    EXPECT_TRUE(isBulkSheetFile("list.txt"));
    EXPECT_FALSE(isBulkSheetFile("movie.mov"));
    EXPECT_FALSE(isBulkSheetFile("csv"));
    EXPECT_TRUE(explanation(ReimportMode::skip).empty());
    EXPECT_FALSE(explanation(ReimportMode::audioOnly).empty());

    BulkSheetPreview a{.id = "1"}, b{.id = "2"};
    EXPECT_NE(a, b);
    auto copy = a;
    copy.sampleRows = {{"x"}};
    EXPECT_EQ(copy, a);

    const ActiveBatchRun run{ActiveBatchRun::Kind::bulkUpload, "Studio", 5};
    EXPECT_EQ(run.message(), "“Studio” is running a bulk upload on this site. You can start when that upload ends. If "
                             "that computer stopped, you can start after about 5 minutes.");
    EXPECT_NE(run, (ActiveBatchRun{ActiveBatchRun::Kind::bulkUpload, "Studio", 6}));
    EXPECT_NE((ActiveBatchRun{ActiveBatchRun::Kind::vimeoSync, "Studio", 5}).message().find("Vimeo sync"),
              std::string::npos);
}

TEST(BulkColumns, HoldEachColumnAsItWasGiven) {
    // Positions in runs with gaps between them (an output copy's result columns left out), blank
    // and long names.
    const std::vector<BulkColumn> given = {{0, "File"}, {1, ""},    {3, "Title"}, {4, std::string(40, 't')},
                                           {5, ""},     {9, "Ref"}, {10, ""}};
    const BulkColumns columns(given);
    ASSERT_EQ(columns.size(), given.size());
    EXPECT_EQ(columns, given);
    EXPECT_EQ(std::vector<BulkColumn>(columns.begin(), columns.end()), given);
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(columns.at(i), given[i]) << i;
        EXPECT_EQ(columns.ordinalOf(given[i].index), i) << i;
        EXPECT_TRUE(columns.contains(given[i])) << i;
    }
    const struct {
        BulkColumn column;
        bool held;
        bool indexHeld;
    } asked[] = {
        {{2, ""}, false, false},  {{3, "title"}, false, true},  {{6, ""}, false, false},
        {{11, ""}, false, false}, {{-1, "File"}, false, false}, {{10, ""}, true, true},
    };
    for (const auto& [column, held, indexHeld] : asked) {
        EXPECT_EQ(columns.contains(column), held) << column.index;
        EXPECT_EQ(columns.ordinalOf(column.index).has_value(), indexHeld) << column.index;
    }
    EXPECT_THROW(columns.at(given.size()), std::out_of_range);

    BulkColumns built;
    for (const auto& column : given) built.push_back(column);
    EXPECT_EQ(built, columns);
    EXPECT_NE(built, (BulkColumns{{0, "File"}, {2, ""}}));
    // A position given twice, as only a made-up list has it, is found under either name.
    const BulkColumns twice{{0, "a"}, {1, "b"}, {0, "c"}};
    EXPECT_TRUE(twice.contains({0, "c"}));
    EXPECT_FALSE(twice.contains({1, "c"}));
    EXPECT_EQ(twice.ordinalOf(0, 1), 2u);
    EXPECT_TRUE(BulkColumns().empty());
}
