// The state of one batch run, shared by its item task and its upload tasks behind one lock:
// the items in flight, the reserved folder names, the counts, the outcomes and the time
// estimate. Every change delivers a snapshot while the lock is held, so snapshots arrive in
// the order of the changes and never overlap.
#pragma once

#include "batch/batch_item.h"
#include "batch/bulk_reference_index.h"
#include "batch/bulk_row_outcome.h"
#include "batch/bulk_time_estimate.h"
#include "platform/async.h"
#include "publishing/publish_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QuarloCore {

// The outcomes of a run by item index. Snapshots share the map; the state copies it only when
// it changes while a snapshot still holds it.
using BatchResults = std::map<int, BulkRowOutcome>;

// What every change of the run state delivers.
template <BatchItem Item>
struct BatchSnapshot {
    BulkRowCounts counts;
    std::shared_ptr<const BatchResults> results = std::make_shared<const BatchResults>();
    std::vector<BatchActiveItem<Item>> activeItems; // ascending item index
    std::optional<double> eta;                      // seconds; none when it cannot be estimated

    bool operator==(const BatchSnapshot& other) const {
        return counts == other.counts && *results == *other.results && activeItems == other.activeItems &&
               eta == other.eta;
    }
};

// `Index` records the end of each item: index.finish(item, publishedFolder) with the folder
// key of a published, replaced or skipped outcome, none for a failed one.
template <BatchSource Source, class Index = BulkReferenceIndex>
class BatchRunState {
public:
    using Item = typename Source::Item;
    using Snapshot = BatchSnapshot<Item>;
    using SnapshotHandler = std::function<void(const Snapshot&)>;
    using Now = std::function<ContinuousClock::time_point()>;

    struct Active {
        BatchActiveItem<Item> shown;
        std::optional<std::uint64_t> expectedBytes; // the inspection's estimate of the built size
        std::optional<std::uint64_t> builtBytes;
        std::optional<ContinuousClock::time_point> buildStarted;
    };

    struct State {
        Index index;
        std::map<int, std::string> reserved; // folder names held, by item index
        BulkRowCounts counts;
        std::shared_ptr<BatchResults> results = std::make_shared<BatchResults>();
        std::vector<Active> active; // ascending item index
        BulkTimeEstimate estimate;

        Snapshot snapshot() const {
            Snapshot snapshot;
            snapshot.counts = counts;
            snapshot.results = results;
            snapshot.activeItems.reserve(active.size());
            for (const auto& entry : active) snapshot.activeItems.push_back(entry.shown);
            snapshot.eta = estimate.secondsLeft(workLeft());
            return snapshot;
        }

        BulkTimeEstimate::WorkLeft workLeft() const {
            BulkTimeEstimate::WorkLeft work;
            work.notStarted = std::max(0, counts.left - static_cast<int>(active.size()));
            for (const auto& entry : active) {
                const auto& progress = entry.shown.progress;
                if (entry.shown.phase == BatchPhase::uploading) {
                    if (!progress)
                        work.uploadBytes += entry.builtBytes.value_or(0);
                    else
                        work.uploadBytes +=
                            progress->uploadTotalBytes - std::min(progress->uploadTotalBytes, progress->uploadedBytes);
                } else if (entry.builtBytes) {
                    work.current = BulkTimeEstimate::CurrentBuild::built(*entry.builtBytes);
                } else if (entry.expectedBytes) {
                    double fraction = 0;
                    if (progress)
                        fraction = progress->stage == PublishProgress::Stage::encoding ? progress->stageFraction : 1;
                    work.current = BulkTimeEstimate::CurrentBuild::building(*entry.expectedBytes, fraction);
                } else {
                    work.current = BulkTimeEstimate::CurrentBuild::unsized();
                }
            }
            return work;
        }
    };

    // A run of `itemCount` items, of which the source had `alreadyDone` done before; the
    // estimate starts from the publisher's expected upload rate.
    BatchRunState(
        std::shared_ptr<Source> source, Index index, std::map<int, std::string> reserved, int alreadyDone,
        int itemCount, std::optional<double> expectedUploadRate, SnapshotHandler onSnapshot,
        Now now = [] { return ContinuousClock::now(); })
        : source_(std::move(source)), onSnapshot_(std::move(onSnapshot)), now_(std::move(now)) {
        state_.index = std::move(index);
        state_.reserved = std::move(reserved);
        state_.counts = BulkRowCounts::starting(alreadyDone, itemCount);
        state_.estimate.uploadRate = expectedUploadRate;
    }

    const std::shared_ptr<Source>& source() const { return source_; }

    // A copy of the state as it stands.
    State state() const {
        std::lock_guard lock(mutex_);
        State copy = state_;
        copy.results = std::make_shared<BatchResults>(*state_.results);
        return copy;
    }
    Snapshot snapshot() const {
        std::lock_guard lock(mutex_);
        return state_.snapshot();
    }

    void addActive(const Item& item) {
        std::lock_guard lock(mutex_);
        Active entry{BatchActiveItem<Item>(item), std::nullopt, std::nullopt, std::nullopt};
        const auto at =
            std::upper_bound(state_.active.begin(), state_.active.end(), batchItemIndex(entry.shown.item),
                             [](int index, const Active& a) { return index < batchItemIndex(a.shown.item); });
        state_.active.insert(at, std::move(entry));
        deliver();
    }

    void setDownloadFraction(std::optional<double> fraction, const Item& item) {
        change(item, [&](Active& entry) {
            entry.shown.phase = BatchPhase::downloading;
            entry.shown.downloadFraction = fraction;
        });
    }
    // Back from a preparation that downloaded; the download fraction stays until the build.
    void setPreparing(const Item& item) {
        change(item, [](Active& entry) { entry.shown.phase = BatchPhase::preparing; });
    }
    void setWaitingForReference(const Item& item) {
        change(item, [](Active& entry) { entry.shown.phase = BatchPhase::waitingForReference; });
    }
    // Decides what the item does (the index records its claims); no snapshot.
    template <class Replacement>
    auto decide(const Item& item, const Replacement& replacement) {
        std::lock_guard lock(mutex_);
        return state_.index.start(item, replacement);
    }
    // The folder names reserved by the other items of the run.
    std::set<std::string> reservedByOthers(const Item& item) const {
        std::lock_guard lock(mutex_);
        std::set<std::string> names;
        for (const auto& [index, name] : state_.reserved)
            if (index != batchItemIndex(item)) names.insert(name);
        return names;
    }
    // A new video's folder: shown by its key, reserved by its name.
    void nameFolder(const Item& item, std::string folderKey, std::string folderName) {
        change(item, [&](Active& entry) {
            entry.shown.folder = std::move(folderKey);
            state_.reserved[batchItemIndex(item)] = std::move(folderName);
        });
    }
    void setReplacementFolder(const Item& item, std::string folder) {
        change(item, [&](Active& entry) {
            entry.shown.folder = std::move(folder);
            entry.shown.isReplacement = true;
        });
    }
    void recordInspection(const Item& item, std::uint64_t expectedBytes) {
        change(item, [&](Active& entry) {
            entry.expectedBytes = expectedBytes;
            state_.estimate.inspectedBytes += expectedBytes;
            state_.estimate.inspectedCount += 1;
        });
    }
    void startBuild(const Item& item) {
        change(item, [&](Active& entry) {
            entry.shown.phase = BatchPhase::building;
            entry.shown.downloadFraction = std::nullopt;
            entry.buildStarted = now_();
        });
    }
    void markBuilt(const Item& item, std::uint64_t bytes) {
        change(item, [&](Active& entry) {
            if (entry.expectedBytes && entry.buildStarted) {
                state_.estimate.builtExpectedBytes += *entry.expectedBytes;
                state_.estimate.builtBytes += bytes;
                state_.estimate.buildSeconds += std::chrono::duration<double>(now_() - *entry.buildStarted).count();
            }
            entry.builtBytes = bytes;
            entry.shown.phase = BatchPhase::waitingForUpload;
            entry.shown.progress = std::nullopt;
        });
    }
    // The source records the start first; when it throws nothing changes and the error goes on.
    void startUpload(const Item& item, const std::string& folder, bool isReplacement) {
        std::lock_guard lock(mutex_);
        source_->markStarted(item, folder, isReplacement);
        if (Active* entry = find(item)) {
            entry->shown.phase = BatchPhase::uploading;
            entry->shown.progress = std::nullopt;
        }
        deliver();
    }
    void setProgress(const PublishProgress& progress, const Item& item) {
        change(item, [&](Active& entry) {
            entry.shown.progress = progress;
            if (progress.stage == PublishProgress::Stage::uploading)
                state_.estimate.noteUploadRate(progress.uploadRate);
        });
    }
    // The source records the outcome first; when it throws nothing changes and the error goes
    // on. `uploadRate` comes only from a finished upload.
    void finish(const Item& item, const BulkRowOutcome& outcome, std::optional<double> uploadRate = std::nullopt) {
        std::lock_guard lock(mutex_);
        source_->markFinished(item, outcome);
        const BulkPublishedLocation* location = outcome.location();
        state_.index.finish(item, location ? std::optional<std::string>(location->folder) : std::nullopt);
        state_.reserved.erase(batchItemIndex(item));
        std::erase_if(state_.active,
                      [&](const Active& entry) { return batchItemIndex(entry.shown.item) == batchItemIndex(item); });
        // Copy the outcomes only while a snapshot still shares them.
        if (state_.results.use_count() > 1) state_.results = std::make_shared<BatchResults>(*state_.results);
        (*state_.results)[batchItemIndex(item)] = outcome;
        state_.counts.record(outcome);
        state_.estimate.noteUploadRate(uploadRate);
        deliver();
    }

private:
    Active* find(const Item& item) {
        for (auto& entry : state_.active)
            if (batchItemIndex(entry.shown.item) == batchItemIndex(item)) return &entry;
        return nullptr;
    }
    // Changes the item's entry and delivers; nothing for an item not in flight.
    template <class F>
    void change(const Item& item, F apply) {
        std::lock_guard lock(mutex_);
        Active* entry = find(item);
        if (!entry) return;
        apply(*entry);
        deliver();
    }
    void deliver() {
        if (onSnapshot_) onSnapshot_(state_.snapshot());
    }

    std::shared_ptr<Source> source_;
    SnapshotHandler onSnapshot_;
    Now now_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace QuarloCore
