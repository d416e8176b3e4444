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
BatchRunRecord newRecord(std::string id, BatchRunKind kind, std::string computerName, const LeaseClock& clock,
                         std::optional<std::string> holder) {
    return BatchRunRecord{
        std::move(id),    kind, std::move(computerName), std::chrono::floor<std::chrono::seconds>(clock.now()), false,
        std::move(holder)};
}

Async<std::optional<BatchRunRecord::Read>> readRecord(const Library& library, const LeaseClock& clock) {
    auto bucket = library.destination.bucket;
    co_return co_await withRetries(
        library.retryPolicy(), [&]() { return BatchRunRecord::read(bucket); }, {}, clock.sleep);
}

// The record in the object, or none when it does not decode.
std::optional<BatchRunRecord> decodedOrNone(const Bytes& data) {
    try {
        return BatchRunRecord::decode(data);
    } catch (const QuarloError&) {
        return std::nullopt;
    }
}

// Renews by `renewOnce` every interval until the lease is lost or the task is cancelled.
Async<void> renewing(const LeaseClock& clock, ContinuousClock::duration interval,
                     const std::function<Async<void>()>& renewOnce) {
    for (;;) {
        co_await clock.sleep(interval);
        std::exception_ptr failure;
        try {
            co_await renewOnce();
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
                      [](ContinuousClock::duration duration) { return QuarloCore::sleep(duration); },
                      [] { return ContinuousClock::now(); }, BatchRunSightings::shared()};
}

Async<BatchRunLease> BatchRunLease::acquire(BatchRunKind kind, std::string computerName, Library library,
                                            LeaseClock clock, std::optional<FolderClaimMark> holder) {
    const std::optional<std::string> holderText = holder ? std::optional<std::string>(holder->text()) : std::nullopt;
    const std::string id = randomUUID();
    const std::string site = BatchRunRecord::site(*library.destination.bucket);
    for (int conflicts = 0;; ++conflicts) {
        // Before the read: a record of this acquisition found by it was written after this.
        const auto sent = clock.continuousNow();
        const auto read = co_await readRecord(library, clock);
        BatchRunRecord record = newRecord(id, kind, computerName, clock, holderText);
        WriteCondition condition = WriteCondition::absent();
        if (read) {
            BatchRunRecord found = BatchRunRecord::decode(read->object.data);
            // An earlier write of this acquisition arrived although its answer was lost.
            if (found.id == id) co_return BatchRunLease{library, std::move(found), read->object.etag, clock, sent};
            if (!found.isStale(*read, site, *clock.sightings, sent))
                throw QuarloError::batchRunInProgress(found.kind, found.computerName);
            condition = WriteCondition::unchanged(read->object.etag);
        }
        std::exception_ptr failure;
        try {
            std::string etag = co_await write(record, condition, library, clock);
            co_return BatchRunLease{library, std::move(record), std::move(etag), clock, sent};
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
        [&]() {
            return bucket->putObject(BatchRunRecord::key(), RequestBody(body), BatchRunRecord::objectHeaders(),
                                     condition);
        },
        {}, clock.sleep);
    co_return etag.value_or("");
}

Async<void> BatchRunLease::renew(ContinuousClock::duration interval) const {
    auto lease = std::make_shared<BatchRunLease>(*this);
    co_await renewing(lease->clock, interval, [lease] { return lease->renewOnce(); });
}

Async<void> BatchRunLease::renewOnce() {
    BatchRunRecord renewed = newRecord(record.id, record.kind, record.computerName, clock, record.holder);
    const auto sent = clock.continuousNow();
    std::exception_ptr failure;
    try {
        std::string newETag = co_await write(renewed, WriteCondition::unchanged(etag), library, clock);
        record = std::move(renewed);
        etag = std::move(newETag);
        this->renewed = sent;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isConflict(failure)) std::rethrow_exception(failure);
    const auto read = co_await readRecord(library, clock);
    if (!read) throw QuarloError::batchRunLost();
    const auto found = decodedOrNone(read->object.data);
    if (!found || found->id != record.id || found->released) throw QuarloError::batchRunLost();
    // Our own record under a new ETag (an earlier answer was lost): write under that next time.
    etag = read->object.etag;
}

Async<void> BatchRunLease::release(Library library, std::string id, LeaseClock clock) {
    std::exception_ptr failure;
    try {
        // A refused write means the record changed after it was read: read it again.
        for (int conflicts = 0;; ++conflicts) {
            const auto read = co_await readRecord(library, clock);
            if (!read) co_return;
            const auto found = decodedOrNone(read->object.data);
            if (!found || found->id != id || found->released) co_return;
            std::exception_ptr refused;
            try {
                co_await write(found->releasedRecord(), WriteCondition::unchanged(read->object.etag), library, clock);
                co_return;
            } catch (...) {
                refused = std::current_exception();
            }
            if (!isConflict(refused) || conflicts == maxAcquireConflicts) std::rethrow_exception(refused);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logUploadError("The record of the batch run was not deleted: " + UploadJournal::describe(failure));
}

BatchRunLeaseGuard::BatchRunLeaseGuard(BatchRunLease lease) : lease_(std::move(lease)) {}

BatchRunLease BatchRunLeaseGuard::lease() const {
    std::lock_guard lock(mutex_);
    return lease_;
}

bool BatchRunLeaseGuard::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

bool BatchRunLeaseGuard::due() const { return lease_.clock.continuousNow() - lease_.renewed > writeWindow; }

Async<void> BatchRunLeaseGuard::renew(ContinuousClock::duration interval) {
    const LeaseClock clock = lease().clock;
    co_await renewing(clock, interval, [this] { return renewNow(false); });
}

Async<void> BatchRunLeaseGuard::beforeWrite() {
    {
        std::lock_guard lock(mutex_);
        if (lost_) throw QuarloError::batchRunLost();
        if (!due()) co_return;
    }
    co_await renewNow(true);
}

Async<void> BatchRunLeaseGuard::renewNow(bool onlyWhenDue) {
    co_await turn_.async_send(boost::system::error_code{}, asio::use_awaitable);
    struct Turn {
        BatchRunLeaseGuard& guard;
        ~Turn() {
            guard.turn_.try_receive([](boost::system::error_code) {});
        }
    } turn{*this};
    BatchRunLease lease;
    {
        std::lock_guard lock(mutex_);
        if (lost_) throw QuarloError::batchRunLost();
        if (onlyWhenDue && !due()) co_return;
        lease = lease_;
    }
    std::exception_ptr failure;
    try {
        co_await lease.renewOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (!failure) {
        lease_ = std::move(lease);
        co_return;
    }
    if (quarloErrorCase<QuarloError::BatchRunLost>(failure)) lost_ = true;
    std::rethrow_exception(failure);
}

std::shared_ptr<Bucket> BatchRunLeaseGuard::guardedBucket(const std::shared_ptr<BatchRunLeaseGuard>& guard,
                                                          const Bucket& bucket) {
    return bucket.gated([guard](const BucketRequest&) { return guard->beforeWrite(); });
}

} // namespace QuarloCore
