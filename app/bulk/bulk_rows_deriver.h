// The table rows of a running bulk upload, made on the core's threads: each progress report and
// each batch of durations is turned into the rows the window shows, and the main thread takes
// the newest rows with the set of rows that changed since it took rows last. The main thread
// thus never goes through all the rows of a long sheet while the run goes on.
#pragma once

#include "bulk/bulk_run_state.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Quarlo {

class BulkRowsDeriver : public std::enable_shared_from_this<BulkRowsDeriver> {
public:
    // What waits for the main thread.
    struct Update {
        std::optional<BulkRunProgress> progress; // the newest report, when one came
        std::vector<BulkTableRow> rows;          // all the rows, as they are now
        BulkRowsChange change;                   // from the rows taken last
        std::optional<BulkDurations> durations;  // every duration known, when some came
        // With the first report: the files whose durations to read, rows still to do first,
        // then those an earlier run did, each in sheet order and once.
        std::vector<std::filesystem::path> durationFiles;
        bool isStopping = false; // whether the rows were made for a stop
    };

    // `wake` is called on any thread when an update waits and none was waiting before; the
    // main thread then takes it.
    static std::shared_ptr<BulkRowsDeriver> make(BulkRunRequest request, std::function<void()> wake);

    // From any thread. A report that comes before an older one was made into rows replaces it.
    void report(BulkRunProgress progress);
    // A batch that is not in an update before `finish` goes to `late` instead.
    void addDurations(BulkDurations batch, std::function<void(BulkDurations)> late);
    void setStopping();

    // The update that waits, if any (main thread).
    std::optional<Update> take();
    // Ends the updates and gives the one that waits, if any (main thread). Reports that come
    // later are dropped, and batches of durations go to their `late`.
    std::optional<Update> finish();

    // The rows of a run's end, made on the core's threads from the rows of its reports.
    struct Ending {
        BulkRunProgress progress; // the report they show
        std::vector<BulkTableRow> rows;
        // Whether `progress` is a report made into rows after the last update was taken: the
        // main thread has not seen it.
        bool isNewer = false;
    };
    // Once finished: makes the rows of the end from `last` (the run's last report) or, without
    // it, from the newest report that came, on the core's threads, and gives them to `done`
    // there. Without any report, `done` is not called.
    void end(std::optional<BulkRunProgress> last, std::function<void(Ending)> done);

private:
    BulkRowsDeriver(BulkRunRequest request, std::function<void()> wake);
    // Runs `step` on the strand; never waits on the main thread.
    template <class F>
    void onStrand(F step);
    void deriveReport();
    // Whether the update waits for the main thread: not once the run has finished.
    bool publish(std::vector<std::filesystem::path> durationFiles, bool withProgress, bool withDurations);

    const std::function<void()> wake_;
    boost::asio::any_io_executor strand_;

    // On the strand only.
    BulkRunState state_;
    bool hadReport_ = false;
    std::uint64_t derived_ = 0;   // reports made into rows
    std::uint64_t published_ = 0; // of those, the last one given to the main thread

    std::mutex mutex_;
    std::optional<BulkRunProgress> incoming_; // the newest report not yet made into rows
    std::optional<Update> waiting_;
    bool finished_ = false;
};

} // namespace Quarlo
