// The lease of one batch run on the batch-run record: acquired before the run, renewed beside
// it, released after it. Exclusion between computers rests on the bucket's conditional writes.
#pragma once

#include "batch/batch_run_record.h"
#include "foundation/bucket_types.h"
#include "library/library.h"
#include "platform/async.h"

#include <functional>
#include <string>

namespace QuarloCore {

// Where the lease takes its times from: the wall clock for the record's "updated", and sleeps
// on the continuous clock for renewal intervals and retry waits. Tests give their own.
struct LeaseClock {
    std::function<Timestamp()> now;
    std::function<Async<void>(ContinuousClock::duration)> sleep;

    // The system's wall clock and cancellable continuous sleeps.
    static LeaseClock system();
};

struct BatchRunLease {
    Library library;        // the lease uses destination.bucket and options' retry settings
    BatchRunRecord record;  // as this run last wrote or read it
    std::string etag;       // the next renewal writes on condition that the object still has it
    LeaseClock clock = LeaseClock::system();

    // Takes the site for a new run: creates the record when there is none, replaces a stale
    // one. Throws QuarloError::batchRunInProgress for a live record of another run,
    // QuarloError::conflict after three refused writes, the record's decoding errors, and
    // storage failures that remain after the retries.
    static Async<BatchRunLease> acquire(BatchRunKind kind, std::string computerName, Library library,
                                        LeaseClock clock = LeaseClock::system());

    // Renews a copy of the lease every `interval` until cancelled (CancellationError) or lost
    // (QuarloError::batchRunLost); it never returns normally. Other failures are logged.
    Async<void> renew(ContinuousClock::duration interval) const;

    // One renewal. A refused write whose object still holds this run's id adopts its ETag;
    // any other refused write throws QuarloError::batchRunLost.
    Async<void> renewOnce();

    // Deletes the record when it still belongs to the run `id`; never throws, logs failures.
    static Async<void> release(Library library, std::string id, LeaseClock clock = LeaseClock::system());

    // Puts the record under the condition, retrying transient failures; the answer's ETag, or
    // "" without one. A refused condition throws QuarloError::conflict at once.
    static Async<std::string> write(BatchRunRecord record, WriteCondition condition, Library library,
                                    LeaseClock clock = LeaseClock::system());
};

} // namespace QuarloCore
