// The rows of a running bulk upload made on the core's threads: what the main thread takes
// from each report and batch of durations, and what comes after the run ended.
#include "app/bulk/bulk_test_support.h"
#include "bulk/bulk_rows_deriver.h"
#include "support/app/event_loop.h"
#include "support/app/workspace_fixture.h"
#include "support/relay_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace Quarlo;
using namespace Quarlo::Testing;
using QuarloTest::doneEarlierRow;
using QuarloTest::durationsOf;
using QuarloTest::location;
using QuarloTest::sheetRow;

using namespace std::chrono_literals;

namespace {

struct Deriving : ::testing::Test {
    Deriving()
        : deriver(BulkRowsDeriver::make(
              BulkRunRequest{.access = BucketAccess{WorkspaceFixture::site(), WorkspaceFixture::credentials()}},
              [this] { ++wakes; })) {}

    // The update that the next wake tells of.
    BulkRowsDeriver::Update next() {
        EXPECT_TRUE(processUntil([&] { return wakes > taken; }));
        taken = wakes.load();
        auto update = deriver->take();
        EXPECT_TRUE(update.has_value());
        return update ? std::move(*update) : BulkRowsDeriver::Update{};
    }

    std::atomic<int> wakes{0};
    int taken = 0;
    std::shared_ptr<BulkRowsDeriver> deriver;
};

BulkRunProgress report() {
    BulkRunProgress progress;
    progress.rows = {doneEarlierRow(0, "old.mov", "old"), sheetRow(1, "a.mov"), sheetRow(2, "b.mov"),
                     sheetRow(3, "a.mov"), sheetRow(4, std::nullopt)};
    return progress;
}

} // namespace

TEST_F(Deriving, GivesTheRowsOfEachReportWithTheRowsThatChanged) {
    deriver->report(report());
    auto first = next();
    ASSERT_TRUE(first.progress);
    EXPECT_EQ(first.rows.size(), 5u);
    EXPECT_EQ(first.change.base, 0u);
    EXPECT_EQ(first.rows[1].state, BulkRowState::waiting());
    // Rows still to do first, then those an earlier run did, each file once.
    EXPECT_EQ(first.durationFiles,
              (std::vector<std::filesystem::path>{"/sheets/a.mov", "/sheets/b.mov", "/sheets/old.mov"}));

    auto progress = report();
    progress.activeRows = {{2, BulkRowActivity::Phase::preparing}};
    progress.results = {{1, BulkRowResult::published(location("a"))}};
    deriver->report(progress);
    auto second = next();
    EXPECT_EQ(second.change.base, first.change.revision);
    EXPECT_EQ(second.change.rows, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(second.rows[1].state, BulkRowState::published(location("a")));
    EXPECT_TRUE(second.durationFiles.empty()) << "only with the first report";

    deriver->addDurations({{"/sheets/a.mov", 20}}, {});
    auto third = next();
    EXPECT_FALSE(third.progress) << "no new report";
    ASSERT_TRUE(third.durations);
    EXPECT_EQ(*third.durations, (BulkDurations{{"/sheets/a.mov", 20}}));
    EXPECT_EQ(third.change.base, second.change.revision);
    EXPECT_EQ(third.change.rows, (std::vector<std::size_t>{1, 3}));

    deriver->setStopping();
    auto fourth = next();
    EXPECT_TRUE(fourth.isStopping);
    EXPECT_EQ(fourth.rows[2].state, BulkRowState::stopping());
    EXPECT_EQ(fourth.change.rows, (std::vector<std::size_t>{2}));
}

TEST_F(Deriving, TheMainThreadHandsItsStopAndEndToTheRelayAndGoesOn) {
    // Posting into the core pool takes its lock, which a pooled thread put aside on a busy
    // machine holds for milliseconds: the main thread's steps pass the relay, and while the
    // relay is busy they wait there and the main thread does not.
    auto progress = report();
    progress.activeRows = {{2, BulkRowActivity::Phase::preparing}};
    deriver->report(progress);
    next();
    {
        QuarloTest::RelayHold busy;
        deriver->setStopping();
        processFor(30ms);
        EXPECT_EQ(wakes.load(), taken) << "the stop waits behind the relay's held step";
    }
    const auto stopped = next();
    EXPECT_TRUE(stopped.isStopping);
    EXPECT_EQ(stopped.rows[2].state, BulkRowState::stopping());

    std::mutex mutex;
    std::optional<BulkRowsDeriver::Ending> ending;
    const auto made = [&] {
        std::lock_guard lock(mutex);
        return ending.has_value();
    };
    {
        QuarloTest::RelayHold busy;
        EXPECT_FALSE(deriver->finish());
        deriver->end(std::nullopt, [&](BulkRowsDeriver::Ending rows) {
            std::lock_guard lock(mutex);
            ending = std::move(rows);
        });
        processFor(30ms);
        EXPECT_FALSE(made()) << "the end waits behind the relay's held step";
    }
    ASSERT_TRUE(processUntil(made));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ending->rows.size(), 5u);
    EXPECT_EQ(ending->progress.activeRows, progress.activeRows);
}

TEST_F(Deriving, UpdatesNotTakenAtOnceChainFromTheRowsTakenLast) {
    deriver->report(report());
    const auto first = next();
    // Reports and durations come faster than they are taken: however they were joined, each
    // update is made from the one taken before it, and all of them tell every changed row.
    auto progress = report();
    progress.results = {{1, BulkRowResult::published(location("a"))}};
    deriver->report(progress);
    progress.results[4] = BulkRowResult::failed("No file.");
    deriver->report(progress);
    deriver->addDurations({{"/sheets/b.mov", 7}}, {});
    std::uint64_t revision = first.change.revision;
    std::set<std::size_t> changed;
    BulkRowsDeriver::Update last;
    while (
        !(last.rows.size() == 5 && last.rows[2].duration && last.rows[4].state == BulkRowState::failed("No file."))) {
        last = next();
        EXPECT_EQ(last.change.base, revision);
        revision = last.change.revision;
        changed.insert(last.change.rows.begin(), last.change.rows.end());
    }
    EXPECT_EQ(changed, (std::set<std::size_t>{1, 2, 4}));
    EXPECT_EQ(last.rows[1].state, BulkRowState::published(location("a")));
    EXPECT_FALSE(deriver->take());
}

TEST_F(Deriving, AfterTheEndReportsAreDroppedAndDurationsGoToTheirLateHandler) {
    deriver->report(report());
    ASSERT_TRUE(processUntil([&] { return wakes > taken; }));
    const auto waiting = deriver->finish();
    ASSERT_TRUE(waiting) << "the end takes what waits";
    EXPECT_EQ(waiting->rows.size(), 5u);

    deriver->report(report());
    std::mutex mutex;
    std::vector<BulkDurations> late;
    deriver->addDurations({{"/sheets/a.mov", 20}}, [&](BulkDurations batch) {
        std::lock_guard lock(mutex);
        late.push_back(std::move(batch));
    });
    ASSERT_TRUE(processUntil([&] {
        std::lock_guard lock(mutex);
        return !late.empty();
    }));
    EXPECT_EQ(late, (std::vector<BulkDurations>{{{"/sheets/a.mov", 20}}}));
    EXPECT_FALSE(deriver->take());
    EXPECT_EQ(wakes, 1);
}

TEST_F(Deriving, TheEndsRowsAreMadeOnTheCoreThreadsFromTheNewestRowsAndDurations) {
    // The ends made, as the core's threads give them.
    std::mutex mutex;
    std::vector<BulkRowsDeriver::Ending> ends;
    const auto end = [&](std::optional<BulkRunProgress> last) {
        deriver->end(std::move(last), [&](BulkRowsDeriver::Ending ending) {
            std::lock_guard lock(mutex);
            ends.push_back(std::move(ending));
        });
        EXPECT_TRUE(processUntil([&] {
            std::lock_guard lock(mutex);
            return !ends.empty();
        }));
        std::lock_guard lock(mutex);
        auto made = std::move(ends.back());
        ends.clear();
        return made;
    };
    auto progress = report();
    progress.activeRows = {{2, BulkRowActivity::Phase::preparing}};
    progress.results = {{1, BulkRowResult::published(location("a"))}};
    deriver->report(progress);
    next();
    deriver->addDurations({{"/sheets/a.mov", 20}, {"/sheets/b.mov", 30}}, {});
    const auto taken = next();
    ASSERT_TRUE(taken.durations);
    deriver->setStopping();
    next();
    ASSERT_FALSE(deriver->finish());

    // Stopped: from the newest report, which the main thread has seen; the row at work does
    // not finish, and the durations stay.
    const auto stopped = end(std::nullopt);
    EXPECT_EQ(stopped.progress, progress);
    EXPECT_FALSE(stopped.isNewer);
    EXPECT_EQ(stopped.rows, BulkTableRow::rows(progress, std::nullopt, *taken.durations));
    EXPECT_EQ(stopped.rows[2].state, BulkRowState::notFinished());
    EXPECT_EQ(durationsOf(stopped.rows), (std::vector<std::optional<double>>{std::nullopt, 20, 30, 20, std::nullopt}));

    // Completed: from the run's last report, with a row that changed since.
    auto last = progress;
    last.activeRows.clear();
    last.results[2] = BulkRowResult::published(location("b"));
    last.rows[4] = sheetRow(4, "b.mov");
    const auto completed = end(last);
    EXPECT_EQ(completed.progress, last);
    EXPECT_EQ(completed.rows, BulkTableRow::rows(last, std::nullopt, *taken.durations));
    EXPECT_EQ(durationsOf(completed.rows), (std::vector<std::optional<double>>{std::nullopt, 20, 30, 20, 30}));
}
