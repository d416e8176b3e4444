// The time left of a batch run, the counts and the row status of an outcome.
#include "batch/bulk_row_outcome.h"
#include "batch/bulk_time_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QuarloCore;
using Current = BulkTimeEstimate::CurrentBuild;
using WorkLeft = BulkTimeEstimate::WorkLeft;

namespace {

TEST(BulkTimeEstimate, EstimatesTheTimeLeftFromWhatWasMeasured) {
    BulkTimeEstimate none;
    BulkTimeEstimate uploadOnly;
    uploadOnly.uploadRate = 500'000;
    BulkTimeEstimate worked; // the figures of a run three items in
    worked.uploadRate = 1'000'000;
    worked.inspectedBytes = 300'000'000;
    worked.inspectedCount = 3;
    worked.builtExpectedBytes = 200'000'000;
    worked.builtBytes = 100'000'000;
    worked.buildSeconds = 100;
    BulkTimeEstimate unmeasured = worked; // nothing built yet
    unmeasured.builtExpectedBytes = 0;
    unmeasured.builtBytes = 0;
    unmeasured.buildSeconds = 0;
    BulkTimeEstimate noBuildTime = worked;
    noBuildTime.buildSeconds = 0;

    struct Case {
        const char* name;
        BulkTimeEstimate estimate;
        WorkLeft work;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"nothing left, no rate", none, {}, 0.0},
        {"not started, nothing inspected", uploadOnly, {3, std::nullopt, 0}, std::nullopt},
        {"unsized, nothing inspected", uploadOnly, {0, Current::unsized(), 0}, std::nullopt},
        {"uploads without a rate", none, {0, std::nullopt, 10}, std::nullopt},
        {"only uploads left", uploadOnly, {0, std::nullopt, 1'000'000}, 2.0},
        // U = 10M + 0.5 × 100M + 0.5 × 2 × 100M = 160M → 160 s; B = 0.75 × 100M + 200M = 275M → 137.5 s.
        {"worked case", worked, {2, Current::building(100'000'000, 0.25), 10'000'000}, 160.0},
        // U = 0.5 × 100M = 50 s; B = 100M + 2 × 100M = 300M at 2M/s = 150 s.
        {"building a fresh item", worked, {2, Current::building(100'000'000, 0), 0}, 150.0},
        {"fraction below zero counts all", worked, {2, Current::building(100'000'000, -1), 0}, 150.0},
        // B = 0 + 200M → 100 s; U = 50M + 100M → 150 s.
        {"fraction one counts no build", worked, {2, Current::building(100'000'000, 1), 0}, 150.0},
        {"fraction above one counts no build", worked, {0, Current::building(100'000'000, 1.5), 0}, 50.0},
        {"built item uploads its size", worked, {0, Current::built(30'000'000), 0}, 30.0},
        // One more at the 100M average: U = 0.5 × 100M = 50 s, B = 100M = 50 s.
        {"unsized counts one average item", worked, {0, Current::unsized(), 0}, 50.0},
        // U = 100M at 1M/s, no build speed yet.
        {"no build measured gives the upload time", unmeasured, {1, std::nullopt, 0}, 100.0},
        {"zero build seconds gives the upload time", noBuildTime, {0, Current::building(100'000'000, 0.5), 0}, 50.0},
    };
    for (const auto& c : cases) {
        const auto seconds = c.estimate.secondsLeft(c.work);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.name;
        if (seconds) EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.name;
    }
}

TEST(BulkTimeEstimate, TakesOnlyRatesAboveZeroThatAreFinite) {
    BulkTimeEstimate estimate;
    estimate.uploadRate = 10;
    for (const double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        estimate.noteUploadRate(bad);
        EXPECT_EQ(estimate.uploadRate, 10);
    }
    estimate.noteUploadRate(std::nullopt);
    EXPECT_EQ(estimate.uploadRate, 10);
    estimate.noteUploadRate(2.5);
    EXPECT_EQ(estimate.uploadRate, 2.5);
}

TEST(BulkRowOutcome, CountsEachOutcomeAndGivesItsRowStatus) {
    const BulkPublishedLocation location{"videos/clip", boost::urls::url("https://watch.example.test/clip")};
    const std::pair<BulkRowOutcome, BulkRowStatus> cases[] = {
        {BulkRowOutcome::published(location), BulkRowStatus::published(location)},
        {BulkRowOutcome::replaced(location, "old files stay"), BulkRowStatus::replaced(location, "old files stay")},
        {BulkRowOutcome::replaced(location, std::nullopt), BulkRowStatus::replaced(location, std::nullopt)},
        {BulkRowOutcome::skipped(location), BulkRowStatus::skipped(location)},
        {BulkRowOutcome::failed("No file."), BulkRowStatus::failed("No file.")},
    };
    BulkRowCounts counts = BulkRowCounts::starting(4, 5);
    for (const auto& [outcome, status] : cases) {
        EXPECT_EQ(outcome.rowStatus(), status);
        counts.record(outcome);
    }
    EXPECT_EQ(counts, (BulkRowCounts{4, 1, 2, 1, 1, 0}));
    EXPECT_EQ(BulkRowOutcome::failed("x").location(), nullptr);
    EXPECT_EQ(*BulkRowOutcome::skipped(location).location(), location);
}

} // namespace
