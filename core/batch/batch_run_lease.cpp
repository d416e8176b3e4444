#include "batch/batch_run_lease.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "foundation/upload_journal.h"
#include "platform/crypto.h"

#include <exception>
#include <optional>
#include <utility>

namespace QuarloCore {

namespace {

// The most refused writes one acquisition takes before it gives up.
constexpr int maxAcquireConflicts = 2;

bool isConflict(const std::exception_ptr& error) { return quarloErrorCase<QuarloError::Conflict>(error).has_value(); }

// A new record of this run, updated now to the whole second (the file keeps no fraction).
BatchRunRecord newRecord(std::string id, BatchRunKind kind, std::string computerName, const LeaseClock& clock) {
    return BatchRunRecord{std::move(id), kind, std::move(computerName),
                          std::chrono::floor<std::chrono::seconds>(clock.now())};
}

Async<std::optional<TaggedObject>> readTagged(const Library& library, const LeaseClock& clock) {
    auto bucket = library.destination.bucket;
    co_return co_await withRetries(
        library.retryPolicy(), [&]() { return bucket->getTaggedObject(BatchRunRecord::key()); }, {}, clock.sleep);
}

// The record in the object, or none when it does not decode.
std::optional<BatchRunRecord> decodedOrNone(const Bytes& data) {
    try {
        return BatchRunRecord::decode(data);
    } catch (const QuarloError&) {
        return std::nullopt;
    }
}

Async<void> renewing(BatchRunLease lease, ContinuousClock::duration interval) {
    for (;;) {
        co_await lease.clock.sleep(interval);
        std::exception_ptr failure;
        try {
            co_await lease.renewOnce();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        if (quarloErrorCase<QuarloError::BatchRunLost>(failure)) std::rethrow_exception(failure);
        if (isCancellation(failure) || co_await isCancelled()) throw CancellationError();
        logUploadError("The record of the batch run did not update: " + UploadJournal::describe(failure));
    }
}

} // namespace

LeaseClock LeaseClock::system() {
    return LeaseClock{[] { return std::chrono::system_clock::now(); },
                      [](ContinuousClock::duration duration) { return QuarloCore::sleep(duration); }};
}

Async<BatchRunLease> BatchRunLease::acquire(BatchRunKind kind, std::string computerName, Library library,
                                            LeaseClock clock) {
    const std::string id = randomUUID();
    for (int conflicts = 0;; ++conflicts) {
        const auto tagged = co_await readTagged(library, clock);
        BatchRunRecord record = newRecord(id, kind, computerName, clock);
        WriteCondition condition = WriteCondition::absent();
        if (tagged) {
            BatchRunRecord found = BatchRunRecord::decode(tagged->data);
            // An earlier write of this acquisition arrived although its answer was lost.
            if (found.id == id) co_return BatchRunLease{library, std::move(found), tagged->etag, clock};
            if (found.isFresh(clock.now())) throw QuarloError::batchRunInProgress(found.kind, found.computerName);
            condition = WriteCondition::unchanged(tagged->etag);
        }
        std::exception_ptr failure;
        try {
            std::string etag = co_await write(record, condition, library, clock);
            co_return BatchRunLease{library, std::move(record), std::move(etag), clock};
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isConflict(failure)) std::rethrow_exception(failure);
        if (conflicts == maxAcquireConflicts) throw QuarloError::conflict(BatchRunRecord::key());
    }
}

Async<std::string> BatchRunLease::write(BatchRunRecord record, WriteCondition condition, Library library,
                                        LeaseClock clock) {
    const Bytes body = record.jsonData();
    auto bucket = library.destination.bucket;
    // putObject turns a refused condition into QuarloError::conflict, which is not transient,
    // and a rejected digest into QuarloError::integrity, which is.
    const auto etag = co_await withRetries(
        library.retryPolicy(),
        [&]() { return bucket->putObject(BatchRunRecord::key(), RequestBody(body), BatchRunRecord::objectHeaders(), condition); },
        {}, clock.sleep);
    co_return etag.value_or("");
}

Async<void> BatchRunLease::renew(ContinuousClock::duration interval) const { return renewing(*this, interval); }

Async<void> BatchRunLease::renewOnce() {
    BatchRunRecord renewed = newRecord(record.id, record.kind, record.computerName, clock);
    std::exception_ptr failure;
    try {
        std::string newETag = co_await write(renewed, WriteCondition::unchanged(etag), library, clock);
        record = std::move(renewed);
        etag = std::move(newETag);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isConflict(failure)) std::rethrow_exception(failure);
    const auto tagged = co_await readTagged(library, clock);
    if (!tagged) throw QuarloError::batchRunLost();
    const auto found = decodedOrNone(tagged->data);
    if (!found || found->id != record.id) throw QuarloError::batchRunLost();
    // Our own record under a new ETag (an earlier answer was lost): write under that next time.
    etag = tagged->etag;
}

Async<void> BatchRunLease::release(Library library, std::string id, LeaseClock clock) {
    std::exception_ptr failure;
    try {
        auto bucket = library.destination.bucket;
        const auto data = co_await withRetries(
            library.retryPolicy(), [&]() { return bucket->getObject(BatchRunRecord::key()); }, {}, clock.sleep);
        if (!data) co_return;
        const auto found = decodedOrNone(*data);
        if (!found || found->id != id) co_return;
        co_await withRetries(
            library.retryPolicy(),
            [&]() -> Async<void> {
                co_await bucket->send({.method = "DELETE", .key = BatchRunRecord::key()});
            },
            {}, clock.sleep);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logUploadError("The record of the batch run was not deleted: " + UploadJournal::describe(failure));
}

} // namespace QuarloCore
