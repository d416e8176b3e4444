// What the bulk upload model's tests share: a host that records what the model told it, the
// names of the phases, and waits that hold a simulated run at a chosen step.
#pragma once

#include "app/simulation/simulation_support.h"
#include "bulk/bulk_upload_model.h"
#include "support/app/event_loop.h"

#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QuarloTest {

// Answers the model's questions as told, and logs every closure that is no question.
struct RecordingHost {
    bool isPublishing = false;
    bool isSyncing = false;
    std::optional<Quarlo::ActiveBatchRun> activeRun;
    std::exception_ptr accessFailure;
    Quarlo::BucketAccess access = siteAccess("talks");
    std::optional<double> expectedUploadRate = 2'500'000;
    Quarlo::UploadTuning uploadTuning{Quarlo::ParallelUploads::four, Quarlo::UploadPartSize::mib16};
    std::vector<std::string> log;

    Quarlo::BulkUploadModel::Host host() {
        return {
            [this] {
                log.push_back("access");
                if (accessFailure) std::rethrow_exception(accessFailure);
                return access;
            },
            [this] {
                log.push_back("expectedUploadRate");
                return expectedUploadRate;
            },
            [this] {
                log.push_back("uploadTuning");
                return uploadTuning;
            },
            [this] { return isPublishing; },
            [this] { return isSyncing; },
            [this] { return activeRun; },
            [this] { log.push_back("willStart"); },
            [this] { log.push_back("didPublish"); },
            [this](std::vector<std::string> folders) { log.push_back("didReplace " + joined(folders)); },
            [this](std::set<std::string> folders) {
                log.push_back("replacementsChanged " + joined({folders.begin(), folders.end()}));
            },
            [this] { log.push_back("didEnd"); },
        };
    }

    static std::string joined(const std::vector<std::string>& folders) {
        std::string text = "[";
        for (const auto& folder : folders) text += (text.size() > 1 ? "," : "") + folder;
        return text + "]";
    }
};

inline boost::urls::url page(const std::string& folder) {
    return boost::urls::url("https://www.example.com/" + folder);
}
inline Quarlo::BulkLocation location(const std::string& folder) { return {folder, page(folder)}; }

inline Quarlo::BulkSheetRow sheetRow(std::int64_t index, std::optional<std::string> file) {
    Quarlo::BulkSheetRow row;
    row.index = index;
    if (file) row.file = "/sheets/" + *file;
    return row;
}
// A row whose output copy records the page of an earlier run.
inline Quarlo::BulkSheetRow doneEarlierRow(std::int64_t index, const std::string& file, const std::string& folder) {
    auto row = sheetRow(index, file);
    row.recordedFolder = folder;
    row.recordedPageURL = page(folder);
    row.recordedStatus = "Published";
    return row;
}

inline std::vector<std::optional<double>> durationsOf(const std::vector<Quarlo::BulkTableRow>& rows) {
    std::vector<std::optional<double>> durations;
    for (const auto& row : rows) durations.push_back(row.duration);
    return durations;
}

inline std::string caseName(const Quarlo::BulkUploadModel::Phase& phase) {
    static const char* const names[] = {"empty", "opening", "unreadable", "mapping", "running", "ended", "failed"};
    return names[phase.value.index()];
}

// The case of every phase that the model published, in order.
class PhaseLog : public QObject {
public:
    explicit PhaseLog(Quarlo::BulkUploadModel& model) {
        QObject::connect(&model, &Quarlo::BulkUploadModel::phaseChanged, this,
                         [this, &model] { cases.push_back(caseName(model.phase())); });
    }
    std::vector<std::string> cases;
};

// Recorded sleeps that return at once, except those that `holds` picks (by their duration
// and how many sleeps of that duration came before, from 1), which wait until released or
// cancelled.
class HeldTime {
public:
    using Duration = RecordingSleep::Duration;

    explicit HeldTime(std::function<bool(Duration, int)> holds) : shared_(std::make_shared<Shared>()) {
        shared_->holds = std::move(holds);
        time_.onSleep([shared = shared_](Duration duration, std::size_t) -> QuarloCore::Async<void> {
            bool hold = false;
            {
                std::lock_guard lock(shared->mutex);
                const int number = ++shared->counts[duration];
                hold = !shared->released && shared->holds && shared->holds(duration, number);
            }
            if (!hold) co_return;
            ++shared->held;
            while (!shared->released) co_await QuarloCore::sleep(std::chrono::milliseconds(1));
        });
    }

    Quarlo::SimulatedSleep sleep() const { return time_.sleep(); }
    // Blocks the main thread, which then takes no progress, until `n` sleeps are held.
    void waitUntilHeld(int n = 1) const {
        for (int i = 0; i < 5000 && shared_->held < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(shared_->held, n);
    }
    // Lets every held sleep and every later one go on.
    void release() { shared_->released = true; }
    std::vector<Duration> sleeps() const { return time_.sleeps(); }

private:
    struct Shared {
        std::mutex mutex;
        std::map<Duration, int> counts;
        std::function<bool(Duration, int)> holds;
        std::atomic<bool> released{false};
        std::atomic<int> held{0};
    };
    RecordingSleep time_;
    std::shared_ptr<Shared> shared_;
};

} // namespace QuarloTest
