// The lease of one batch run on the batch-run record: acquired before the run, renewed beside
// it, released after it. Exclusion between computers rests on the bucket's conditional writes.
#pragma once

#include "batch/batch_run_record.h"
#include "foundation/bucket_types.h"
#include "foundation/folder_claim_mark.h"
#include "library/library.h"
#include "platform/async.h"

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace QuarloCore {

// Where the lease takes its times from: the wall clock for the record's "updated", the
// continuous clock for what this computer saw of the record and for the time since the last
// renewal, and sleeps on it for renewal intervals and retry waits. Tests give their own.
struct LeaseClock {
    std::function<Timestamp()> now;
    std::function<Async<void>(ContinuousClock::duration)> sleep;
    std::function<ContinuousClock::time_point()> continuousNow;
    std::shared_ptr<BatchRunSightings> sightings;

    // The system's clocks, cancellable continuous sleeps and this process's sightings.
    static LeaseClock system();
};

struct BatchRunLease {
    Library library;       // the lease uses destination.bucket and options' retry settings
    BatchRunRecord record; // as this run last wrote or read it
    std::string etag;      // the next renewal writes on condition that the object still has it
    LeaseClock clock = LeaseClock::system();
    // On the continuous clock: when the last write of the record that landed was sent.
    ContinuousClock::time_point renewed{};

    // Takes the site for a new run: creates the record when there is none, replaces a stale
    // one (by this computer's sightings or the bucket's time of the last write, or one of a run
    // of this computer that has ended). The record names `holder`, the mark of a claim that
    // stays live while the run does. Throws
    // QuarloError::batchRunInProgress for a live record of another run, QuarloError::conflict
    // after three refused writes, the record's decoding errors, and storage failures that
    // remain after the retries.
    static Async<BatchRunLease> acquire(BatchRunKind kind, std::string computerName, Library library,
                                        LeaseClock clock = LeaseClock::system(),
                                        std::optional<FolderClaimMark> holder = std::nullopt);

    // Renews a copy of the lease every `interval` until cancelled (CancellationError) or lost
    // (QuarloError::batchRunLost); it never returns normally. Other failures are logged.
    Async<void> renew(ContinuousClock::duration interval) const;

    // One renewal. A refused write whose object still holds this run's id adopts its ETag;
    // any other refused write throws QuarloError::batchRunLost.
    Async<void> renewOnce();

    // Marks the record released when it still belongs to the run `id`, on the ETag it was read
    // with, so that a record another run wrote meanwhile stays; never throws, logs failures.
    static Async<void> release(Library library, std::string id, LeaseClock clock = LeaseClock::system());

    // Puts the record under the condition, retrying transient failures; the answer's ETag, or
    // "" without one. A refused condition throws QuarloError::conflict at once.
    static Async<std::string> write(BatchRunRecord record, WriteCondition condition, Library library,
                                    LeaseClock clock = LeaseClock::system());
};

// The lease a run holds, shared by its renewals and its writes: a write waits for a renewal
// when the last one is older than `writeWindow` (after a pause, a sleep of the computer), and
// once the lease is lost every write is refused with QuarloError::batchRunLost.
class BatchRunLeaseGuard {
public:
    // The longest a run writes on one renewal; the renewals come far more often.
    static constexpr ContinuousClock::duration writeWindow = BatchRunRecord::freshness / 2;

    explicit BatchRunLeaseGuard(BatchRunLease lease);
    BatchRunLeaseGuard(const BatchRunLeaseGuard&) = delete;
    BatchRunLeaseGuard& operator=(const BatchRunLeaseGuard&) = delete;

    BatchRunLease lease() const;
    bool lost() const;

    // Renews every `interval`, as BatchRunLease::renew does.
    Async<void> renew(ContinuousClock::duration interval);
    // Awaited before a write of the run: throws QuarloError::batchRunLost once the lease is
    // lost; renews first when the last renewal is older than writeWindow, and throws that
    // renewal's failure.
    Async<void> beforeWrite();
    // A client of the bucket whose writes wait for beforeWrite of the guard.
    static std::shared_ptr<Bucket> guardedBucket(const std::shared_ptr<BatchRunLeaseGuard>& guard,
                                                 const Bucket& bucket);

private:
    // One renewal at a time; with `onlyWhenDue`, none when another renewal made it unneeded.
    Async<void> renewNow(bool onlyWhenDue);
    bool due() const; // under mutex_

    mutable std::mutex mutex_;
    BatchRunLease lease_;
    bool lost_ = false;
    // Holds one message while a renewal runs: the next renewal waits for room.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> turn_{coreExecutor(), 1};
};

} // namespace QuarloCore
