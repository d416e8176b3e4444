// The run state of a batch: items in flight, reservations, counts, outcomes, the estimate and
// the snapshots that every change delivers.
#include "batch/batch_item.h"
#include "batch/batch_run_state.h"
#include "batch/bulk_run_report.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

struct Row {
    int index = 0;
    std::optional<std::string> reference;
    bool operator==(const Row&) const = default;
};

struct RecordingSource {
    using Item = Row;
    BatchRunKind kind() const { return BatchRunKind::bulkUpload; }
    void markStarted(const Row& row, const std::string& folder, bool isReplacement) {
        if (failStart) throw std::runtime_error("The output copy cannot be written.");
        marks.push_back("started " + std::to_string(row.index) + " " + folder + (isReplacement ? " replacing" : ""));
    }
    void markFinished(const Row& row, const BulkRowOutcome& outcome) {
        if (failFinish) throw std::runtime_error("The output copy cannot be written.");
        marks.push_back("finished " + std::to_string(row.index) +
                        (outcome.location() ? " " + outcome.location()->folder : ""));
    }
    bool failStart = false;
    bool failFinish = false;
    std::vector<std::string> marks;
};

struct RecordingIndex {
    void finish(const Row& row, std::optional<std::string> folder) { ends.emplace_back(row.index, std::move(folder)); }
    std::vector<std::pair<int, std::optional<std::string>>> ends;
};

static_assert(BatchSource<RecordingSource>);
static_assert(BatchItem<BulkRow>);

using State = BatchRunState<RecordingSource, RecordingIndex>;
using Snapshot = State::Snapshot;

PublishProgress progress(PublishProgress::Stage stage, double fraction, std::uint64_t uploaded = 0,
                         std::uint64_t total = 0, std::optional<double> rate = std::nullopt) {
    PublishProgress p;
    p.stage = stage;
    p.stageFraction = fraction;
    p.uploadedBytes = uploaded;
    p.uploadTotalBytes = total;
    p.uploadRate = rate;
    return p;
}

BulkPublishedLocation at(const std::string& folder) {
    return {folder, pageURL(folder, boost::urls::url("https://watch.example.test/"))};
}

class BatchRunStateTest : public ::testing::Test {
protected:
    State make(int items, std::optional<double> rate = std::nullopt, std::map<int, std::string> reserved = {}) {
        return State(
            source, RecordingIndex{}, std::move(reserved), 7, items, rate,
            [this](const Snapshot& s) { snapshots.push_back(s); }, [this] { return now; });
    }
    static std::vector<int> indexes(const Snapshot& snapshot) {
        std::vector<int> result;
        for (const auto& item : snapshot.activeItems) result.push_back(item.item.index);
        return result;
    }

    std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();
    std::vector<Snapshot> snapshots;
    ContinuousClock::time_point now{};
};

TEST_F(BatchRunStateTest, AnItemFinishedBeforeLeavesTheActiveListWithItsOutcome) {
    State state = make(2);
    EXPECT_EQ(state.snapshot().counts, (BulkRowCounts{7, 0, 0, 0, 0, 2}));
    const Row row{0, "ref"};
    state.addActive(row);
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(snapshots[0].activeItems.size(), 1u);
    EXPECT_EQ(snapshots[0].activeItems[0], BatchActiveItem<Row>(row));
    EXPECT_EQ(snapshots[0].activeItems[0].phase, BatchPhase::preparing);

    state.finish(row, BulkRowOutcome::published(at("videos/clip")));
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(snapshots[1].activeItems.empty());
    EXPECT_EQ(snapshots[1].counts, (BulkRowCounts{7, 1, 0, 0, 0, 1}));
    EXPECT_EQ(snapshots[1].results->at(0), BulkRowOutcome::published(at("videos/clip")));
    EXPECT_EQ(state.state().index.ends, (std::vector<std::pair<int, std::optional<std::string>>>{{0, "videos/clip"}}));
    // The earlier snapshot keeps the outcomes as they were.
    EXPECT_TRUE(snapshots[0].results->empty());
}

TEST_F(BatchRunStateTest, KeepsItemsInFlightInAscendingIndex) {
    State state = make(4);
    for (int index : {3, 0, 2, 1}) state.addActive(Row{index, std::nullopt});
    EXPECT_EQ(indexes(snapshots.back()), (std::vector<int>{0, 1, 2, 3}));
    state.finish(Row{2, std::nullopt}, BulkRowOutcome::failed("Cannot read the video."));
    EXPECT_EQ(indexes(snapshots.back()), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(state.state().index.ends, (std::vector<std::pair<int, std::optional<std::string>>>{{2, std::nullopt}}));
}

TEST_F(BatchRunStateTest, FollowsAnItemFromPreparationToItsUploadWithTheEstimate) {
    State state = make(2, 50.0, {{5, "held"}});
    const Row row{0, std::nullopt};
    state.addActive(row);
    state.setDownloadFraction(0.5, row);
    EXPECT_EQ(snapshots.back().activeItems[0].phase, BatchPhase::downloading);
    state.setPreparing(row);
    EXPECT_EQ(snapshots.back().activeItems[0].phase, BatchPhase::preparing);
    EXPECT_EQ(snapshots.back().activeItems[0].downloadFraction, 0.5);
    // Uninspected, with nothing inspected before: no estimate.
    EXPECT_EQ(snapshots.back().eta, std::nullopt);

    state.recordInspection(row, 1000);
    state.nameFolder(row, "clip", "clip");
    state.startBuild(row);
    {
        const auto& shown = snapshots.back().activeItems[0];
        EXPECT_EQ(shown.phase, BatchPhase::building);
        EXPECT_EQ(shown.folder, "clip");
        EXPECT_EQ(shown.downloadFraction, std::nullopt);
    }
    EXPECT_EQ(state.state().reserved, (std::map<int, std::string>{{0, "clip"}, {5, "held"}}));
    state.setProgress(progress(PublishProgress::Stage::encoding, 0.5), row);
    // Building 1000 at half: 1000 to upload, and one more item at the average of 1000.
    EXPECT_EQ(state.state().workLeft(),
              (BulkTimeEstimate::WorkLeft{1, BulkTimeEstimate::CurrentBuild::building(1000, 0.5), 0}));
    EXPECT_DOUBLE_EQ(*snapshots.back().eta, 2000.0 / 50);
    state.setProgress(progress(PublishProgress::Stage::packaging, 0.1), row);
    EXPECT_EQ(state.state().workLeft().current, BulkTimeEstimate::CurrentBuild::building(1000, 1));

    now += 10s;
    state.markBuilt(row, 800);
    {
        const auto& shown = snapshots.back().activeItems[0];
        EXPECT_EQ(shown.phase, BatchPhase::waitingForUpload);
        EXPECT_EQ(shown.progress, std::nullopt);
        const auto estimate = state.state().estimate;
        EXPECT_EQ(estimate.builtExpectedBytes, 1000u);
        EXPECT_EQ(estimate.builtBytes, 800u);
        EXPECT_DOUBLE_EQ(estimate.buildSeconds, 10);
        EXPECT_EQ(state.state().workLeft().current, BulkTimeEstimate::CurrentBuild::built(800));
    }

    state.startUpload(row, "clip", false);
    EXPECT_EQ(snapshots.back().activeItems[0].phase, BatchPhase::uploading);
    EXPECT_EQ(state.state().workLeft(), (BulkTimeEstimate::WorkLeft{1, std::nullopt, 800}));
    state.setProgress(progress(PublishProgress::Stage::uploading, 0.4, 300, 800, 0.0), row);
    EXPECT_EQ(state.state().estimate.uploadRate, 50.0);
    state.setProgress(progress(PublishProgress::Stage::uploading, 0.4, 300, 800, 100.0), row);
    EXPECT_EQ(state.state().estimate.uploadRate, 100.0);
    // 500 left to upload, and one more item at 1000 × 0.8 to upload, 1000 to build at 100 per second.
    EXPECT_EQ(state.state().workLeft(), (BulkTimeEstimate::WorkLeft{1, std::nullopt, 500}));
    EXPECT_DOUBLE_EQ(*snapshots.back().eta, std::max(1300.0 / 100, 1000.0 / 100));

    state.finish(row, BulkRowOutcome::published(at("clip")), 200.0);
    EXPECT_EQ(state.state().estimate.uploadRate, 200.0);
    EXPECT_EQ(state.state().reserved, (std::map<int, std::string>{{5, "held"}}));
    EXPECT_EQ(source->marks, (std::vector<std::string>{"started 0 clip", "finished 0 clip"}));

    state.addActive(Row{1, std::nullopt});
    state.finish(Row{1, std::nullopt}, BulkRowOutcome::skipped(at("other")), std::nan(""));
    EXPECT_EQ(state.state().estimate.uploadRate, 200.0);
    EXPECT_TRUE(snapshots.back().activeItems.empty());
    EXPECT_EQ(snapshots.back().counts, (BulkRowCounts{7, 1, 0, 1, 0, 0}));
    EXPECT_EQ(snapshots.back().eta, 0.0);
}

TEST_F(BatchRunStateTest, MarksAReplacementAndAddsNoBuildTotalsWithoutAnEstimate) {
    State state = make(1);
    const Row row{0, "r"};
    state.addActive(row);
    state.setWaitingForReference(row);
    EXPECT_EQ(snapshots.back().activeItems[0].phase, BatchPhase::waitingForReference);
    state.setReplacementFolder(row, "videos/clip");
    state.startBuild(row);
    EXPECT_TRUE(state.state().reserved.empty());
    now += 5s;
    state.markBuilt(row, 300);
    const auto& shown = snapshots.back().activeItems[0];
    EXPECT_EQ(shown.folder, "videos/clip");
    EXPECT_TRUE(shown.isReplacement);
    EXPECT_EQ(shown.phase, BatchPhase::waitingForUpload);
    EXPECT_EQ(state.state().estimate, BulkTimeEstimate{});
    EXPECT_EQ(state.state().active[0].builtBytes, 300u);
}

TEST_F(BatchRunStateTest, AFailedMarkOfTheSourceChangesAndDeliversNothing) {
    State state = make(1);
    const Row row{0, std::nullopt};
    state.addActive(row);
    state.recordInspection(row, 10);
    state.nameFolder(row, "clip", "clip");
    state.startBuild(row);
    state.markBuilt(row, 10);
    const std::size_t delivered = snapshots.size();

    source->failStart = true;
    EXPECT_THROW(state.startUpload(row, "clip", false), std::runtime_error);
    EXPECT_EQ(snapshots.size(), delivered);
    EXPECT_EQ(state.snapshot().activeItems[0].phase, BatchPhase::waitingForUpload);

    source->failFinish = true;
    EXPECT_THROW(state.finish(row, BulkRowOutcome::published(at("clip"))), std::runtime_error);
    EXPECT_EQ(snapshots.size(), delivered);
    const auto after = state.state();
    EXPECT_EQ(after.active.size(), 1u);
    EXPECT_TRUE(after.results->empty());
    EXPECT_EQ(after.counts.left, 1);
    EXPECT_EQ(after.reserved, (std::map<int, std::string>{{0, "clip"}}));
    EXPECT_TRUE(after.index.ends.empty());
}

TEST_F(BatchRunStateTest, ChangesOfAnItemNotInFlightDeliverOnlyForUploadAndFinish) {
    State state = make(1);
    const Row row{0, std::nullopt};
    state.setPreparing(row);
    state.setDownloadFraction(0.1, row);
    state.recordInspection(row, 10);
    state.nameFolder(row, "clip", "clip");
    state.startBuild(row);
    state.markBuilt(row, 10);
    state.setProgress(progress(PublishProgress::Stage::uploading, 0, 0, 0, 9.0), row);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(state.state().estimate, BulkTimeEstimate{});

    state.startUpload(row, "clip", true);
    EXPECT_EQ(snapshots.size(), 1u);
    state.finish(row, BulkRowOutcome::failed("gone"));
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[1].counts.failed, 1);
    EXPECT_EQ(source->marks, (std::vector<std::string>{"started 0 clip replacing", "finished 0"}));
}

TEST(BatchRunStateEmpty, ARunWithNoItemsEstimatesNothingLeft) {
    BatchRunState<RecordingSource, RecordingIndex> state(std::make_shared<RecordingSource>(), RecordingIndex{}, {}, 3,
                                                         0, std::nullopt, nullptr);
    const auto snapshot = state.snapshot();
    EXPECT_EQ(snapshot.counts, (BulkRowCounts{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(snapshot.eta, 0.0);
}

TEST(BatchRunStateIndex, TheReferenceIndexLearnsWhereAFinishedItemsVideoIs) {
    BatchRunState<RecordingSource> state(std::make_shared<RecordingSource>(),
                                         BulkReferenceIndex(std::vector<BulkBucketFolder>{}), {}, 0, 2, std::nullopt,
                                         nullptr);
    state.finish(Row{0, " ref "}, BulkRowOutcome::published(at("videos/clip")));
    state.finish(Row{1, "other"}, BulkRowOutcome::failed("x"));
    EXPECT_EQ(state.state().index.publishedFolder("ref"), "videos/clip");
    EXPECT_EQ(state.state().index.publishedFolder("other"), std::nullopt);
}

TEST(BatchPageURL, AppendsTheLastPieceOfTheFolder) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"clip", "https://watch.example.test/", "https://watch.example.test/clip"},
        {"videos/clip/", "https://watch.example.test/", "https://watch.example.test/clip"},
        {"videos/clip", "https://watch.example.test/watch", "https://watch.example.test/watch/clip"},
        {"videos/clip", "https://watch.example.test/watch/", "https://watch.example.test/watch/clip"},
        {"a clip", "https://watch.example.test", "https://watch.example.test/a%20clip"},
    };
    for (const auto& [folder, base, expected] : cases)
        EXPECT_EQ(pageURL(folder, boost::urls::url(base)).buffer(), expected) << folder << " " << base;
}

TEST(BulkRunReport, MakesProgressAndResultFromASnapshot) {
    BulkRow first, second, third;
    second.index = 1;
    third.index = 2;
    third.reference = "r";
    BatchSnapshot<BulkRow> snapshot;
    snapshot.counts = BulkRowCounts{1, 1, 0, 0, 0, 1};
    snapshot.results = std::make_shared<const BatchResults>(BatchResults{{1, BulkRowOutcome::failed("x")}});
    snapshot.activeItems.emplace_back(third);
    snapshot.eta = 12;
    const BulkSheetReport report{"/tmp/videos (published).csv", BulkSheetSource::outputCopy, 2};
    auto list = std::make_shared<BulkRowList>();
    list->add(0, {}, std::nullopt);
    list->add(1, {}, std::nullopt);
    list->add(2, {"", "", "r"}, std::nullopt);
    const BulkRows rows = list;
    EXPECT_EQ((std::vector<BulkRow>(rows->begin(), rows->end())), (std::vector<BulkRow>{first, second, third}));
    const auto progress = BulkProgress::make(report, rows, snapshot);
    EXPECT_EQ(progress.counts, snapshot.counts);
    EXPECT_EQ(progress.rows, rows); // the one array, not a copy
    EXPECT_EQ(*progress.results, *snapshot.results);
    EXPECT_EQ(progress.activeRows, snapshot.activeItems);
    EXPECT_EQ(progress.eta, 12);
    const auto result = BulkRunResult::make(report, rows, snapshot);
    EXPECT_EQ(result.sheet, report);
    EXPECT_EQ(result.counts, snapshot.counts);
    EXPECT_EQ(*result.results, *snapshot.results);
}

} // namespace
