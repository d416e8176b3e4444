#include "foundation/uploader.h"

#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "platform/task_group.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace QuarloCore {

namespace {

bool isNoSuchUpload(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status && status->code == 404 && status->body.find("NoSuchUpload") != std::string::npos;
}

} // namespace

// How the requests of one call end when the call stops. The caller's cancellation cancels every
// request at once. After a transfer failed for good, a request whose body has been handed over
// whole is left to its answer (bounded by the request's time-out), since the storage may still
// carry it out: the call then ends only when none of its requests can still store anything, and
// a clean-up that follows is not undone by a late write. Every other request is cancelled.
class Uploader::Stopping {
public:
    void transferFailed() {
        std::lock_guard lock(mutex);
        failed = true;
    }
    void callerCancelled() {
        std::vector<TaskHandle> left;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            left = std::move(answering);
        }
        for (const TaskHandle& request : left) request.cancel();
    }
    void requestCancelled(const TaskHandle& request, bool bodyHandedOver) {
        {
            std::lock_guard lock(mutex);
            if (failed && !cancelled && bodyHandedOver) {
                answering.push_back(request);
                return;
            }
        }
        request.cancel();
    }

private:
    std::mutex mutex;
    bool failed = false;
    bool cancelled = false;
    std::vector<TaskHandle> answering; // requests left to their answer
};

Uploader::Uploader(std::shared_ptr<Bucket> bucket, std::shared_ptr<RateLimiter> limiter, UploadOptions options,
                   std::shared_ptr<UploadJournal> journal)
    : bucket(std::move(bucket)), limiter(std::move(limiter)), options(std::move(options)), journal(std::move(journal)) {
}

std::vector<Uploader::PartRange> Uploader::partRanges(std::uint64_t size, std::uint64_t partSize) {
    if (partSize == 0) throw std::invalid_argument("the part size of an upload is 0");
    if (!goesMultipart(size, partSize)) return {PartRange{0, size}};
    std::vector<PartRange> ranges;
    ranges.reserve(static_cast<std::size_t>((size - 1) / partSize + 1));
    for (std::uint64_t offset = 0; offset < size;) {
        const std::uint64_t end = offset + std::min(partSize, size - offset);
        ranges.push_back({offset, end});
        offset = end;
    }
    return ranges;
}

std::uint64_t Uploader::fileSize(const std::filesystem::path& file) {
    struct stat attributes {};
    if (::stat(file.c_str(), &attributes) != 0)
        throw std::filesystem::filesystem_error("cannot read the attributes of the file", file,
                                                std::error_code(errno, std::system_category()));
    return attributes.st_size > 0 ? static_cast<std::uint64_t>(attributes.st_size) : 0;
}

Async<void> Uploader::uploadAll(std::vector<UploadFile> files, std::shared_ptr<ByteCounter> counter) const {
    const Uploader self = *this; // the call does not depend on the caller keeping the uploader
    if (files.empty()) co_return;
    std::vector<OpenMultipart> openUploads;
    std::exception_ptr failure;
    try {
        const std::vector<Transfer> transfers = co_await self.plan(files, openUploads);
        std::vector<std::optional<Outcome>> done(transfers.size());
        const std::size_t limit = static_cast<std::size_t>(std::max(self.options.concurrency, 1));
        // Named, not a temporary inside co_await: GCC 12 mishandles a temporary closure there.
        auto stopping = std::make_shared<Stopping>();
        const std::function<Async<void>(std::size_t)> transferAt = [&self, &transfers, &done, counter,
                                                                    stopping](std::size_t i) -> Async<void> {
            std::exception_ptr failure;
            try {
                done[i] = co_await self.transfer(transfers[i], counter, stopping);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) co_return;
            if (!isCancellation(failure)) stopping->transferFailed(); // before the group cancels the others
            std::rethrow_exception(failure);
        };
        co_await withCancelHandler(runBounded(limit, transfers.size(), transferAt), [stopping](const TaskHandle& all) {
            stopping->callerCancelled();
            all.cancel();
        });
        std::vector<Outcome> outcomes;
        outcomes.reserve(done.size());
        for (auto& outcome : done) outcomes.push_back(std::move(*outcome));
        co_await self.finish(openUploads, outcomes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    co_await uncancellable(abortOpenUploads(self.bucket, openUploads, self.record));
    const bool cancelled = co_await isCancelled();
    if (cancelled) throw CancellationError();
    std::rethrow_exception(failure);
}

Async<std::vector<Uploader::Transfer>> Uploader::plan(const std::vector<UploadFile>& files,
                                                      std::vector<OpenMultipart>& openUploads) const {
    std::vector<Transfer> transfers;
    for (const UploadFile& file : files) {
        const std::uint64_t size = fileSize(file.url);
        const std::vector<PartRange> ranges = partRanges(size, options.partSize);
        if (!goesMultipart(size, options.partSize)) {
            transfers.push_back({file, ranges.front(), Transfer::Object{}});
            continue;
        }
        MultipartUpload upload;
        const auto startedAt = std::chrono::system_clock::now();
        bool answerLost = false;
        const std::function<Async<void>()> start = [this, &file, &upload, &answerLost]() -> Async<void> {
            try {
                upload = co_await bucket->createMultipart(file.key, file.headers);
            } catch (const UrlError&) {
                answerLost = true; // the bucket may have started an upload all the same
                throw;
            }
        };
        co_await retrying("start of " + uploadFileLabel(file.url), start);
        openUploads.push_back({upload, file});
        if (record) record->add(bucket->location(), upload);
        if (answerLost) co_await abortLostUploads(upload, startedAt);
        std::int64_t number = 1;
        for (const PartRange& range : ranges) transfers.push_back({file, range, Transfer::Part{upload, number++}});
    }
    co_return transfers;
}

UploadAttemptReport Uploader::attemptReport(const Transfer& transfer, int attempt,
                                            const UploadAttemptMeter& meter) const {
    UploadAttemptReport report;
    report.file = uploadFileLabel(transfer.file.url);
    if (const auto* part = std::get_if<Transfer::Part>(&transfer.target)) report.part = part->number;
    report.attempt = attempt;
    report.attemptLimit = options.maxRetries + 1;
    report.bodyBytes = transfer.range.upper - transfer.range.lower;
    report.givenBytes = meter.givenBytes.value();
    report.seconds = std::chrono::duration<double>(ContinuousClock::now() - meter.started).count();
    report.transport = meter.storedTransport();
    return report;
}

Async<Uploader::Outcome> Uploader::transfer(Transfer transfer, std::shared_ptr<ByteCounter> counter,
                                            std::shared_ptr<Stopping> stopping) const {
    const auto* part = std::get_if<Transfer::Part>(&transfer.target);
    int attempts = 0;
    auto attempt = [&]() -> Async<Outcome> {
        const int number = ++attempts;
        auto meter = std::make_shared<UploadAttemptMeter>();
        RequestBody body(transfer.file.url, transfer.range.lower, transfer.range.upper, limiter,
                         [counter, meter](std::uint64_t bytes) {
                             if (counter) counter->add(static_cast<std::int64_t>(bytes));
                             meter->givenBytes.add(static_cast<std::int64_t>(bytes));
                         });
        body.onTransport = [meter](const RequestTransport& transport) { meter->storeTransport(transport); };
        auto request = [&]() -> Async<Outcome> {
            Outcome stored;
            if (part) {
                CompletedPart completed = co_await bucket->uploadPart(part->upload, part->number, std::move(body));
                stored.value = Outcome::Part{part->upload, std::move(completed)};
            } else {
                co_await bucket->putObject(transfer.file.key, std::move(body), transfer.file.headers);
                stored.value = Outcome::Stored{};
            }
            co_return stored;
        };
        const std::uint64_t bodyBytes = transfer.range.upper - transfer.range.lower;
        auto cancelRequest = [stopping, meter, bodyBytes](const TaskHandle& sending) {
            stopping->requestCancelled(sending, static_cast<std::uint64_t>(meter->givenBytes.value()) >= bodyBytes);
        };
        Outcome outcome;
        std::exception_ptr failure;
        try {
            outcome = co_await withCancelHandler<Outcome>(request(), cancelRequest);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            journal->countStoredRequest();
            const std::string text = "stored: " + attemptReport(transfer, number, *meter).description();
            logUploadNotice(text);
            journal->record(text);
            co_return outcome;
        }
        if (counter) counter->add(-static_cast<std::int64_t>(meter->givenBytes.value()));
        const UploadAttemptReport report = attemptReport(transfer, number, *meter);
        const bool cancelled = co_await isCancelled();
        if (cancelled) {
            const std::string text = "cancelled: " + report.description();
            logUploadNotice(text);
            journal->record(text);
        } else {
            journal->attemptFailed(report, failure);
        }
        std::rethrow_exception(failure);
    };
    co_return co_await withRetries(options.retryPolicy(), attempt);
}

Async<void> Uploader::retrying(std::string description, std::function<Async<void>()> operation) const {
    int attempts = 0;
    auto attempt = [&]() -> Async<void> {
        const int number = ++attempts;
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        const bool cancelled = co_await isCancelled();
        if (!cancelled) {
            journal->countFailedAttempt();
            const std::string text = "failed: " + description + ", attempt " + std::to_string(number) + " of " +
                                     std::to_string(options.maxRetries + 1) + ": " + UploadJournal::describe(failure);
            logUploadError(text);
            journal->record(text);
        }
        std::rethrow_exception(failure);
    };
    co_await withRetries(options.retryPolicy(), attempt);
}

std::map<std::string, std::vector<CompletedPart>> Uploader::partsByUpload(const std::vector<Outcome>& outcomes) {
    std::map<std::string, std::vector<CompletedPart>> grouped;
    for (const Outcome& outcome : outcomes)
        if (const auto* part = std::get_if<Outcome::Part>(&outcome.value))
            grouped[part->upload.uploadID].push_back(part->part);
    for (auto& [id, parts] : grouped)
        std::sort(parts.begin(), parts.end(),
                  [](const CompletedPart& a, const CompletedPart& b) { return a.number < b.number; });
    return grouped;
}

Async<void> Uploader::finish(const std::vector<OpenMultipart>& openUploads,
                             const std::vector<Outcome>& outcomes) const {
    const auto grouped = partsByUpload(outcomes);
    for (const OpenMultipart& open : openUploads) {
        const auto found = grouped.find(open.upload.uploadID);
        const std::vector<CompletedPart> parts = found == grouped.end() ? std::vector<CompletedPart>{} : found->second;
        int tries = 0;
        const std::function<Async<void>()> complete = [this, &open, &parts, &tries]() -> Async<void> {
            const int tryNumber = ++tries;
            co_await completeUpload(open, parts, tryNumber);
        };
        co_await retrying("finish of " + uploadFileLabel(open.file.url), complete);
        if (record) record->remove(open.upload);
    }
}

Async<void> Uploader::completeUpload(const OpenMultipart& open, std::vector<CompletedPart> parts, int tryNumber) const {
    std::exception_ptr failure;
    try {
        co_await bucket->completeMultipart(open.upload, std::move(parts));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A completion whose answer was lost may have been done by the earlier try.
    if (tryNumber >= 2 && isNoSuchUpload(failure)) {
        const auto stored = co_await bucket->objectInfo(open.file.key);
        if (stored) co_return;
    }
    std::rethrow_exception(failure);
}

Async<void> Uploader::abortLostUploads(MultipartUpload used, std::chrono::system_clock::time_point since) const {
    // The bucket gives whole seconds at times; an upload started by another run this second
    // cannot be told from ours, and an upload of the same new key by another run is unlikely.
    const auto start = std::chrono::floor<std::chrono::seconds>(since);
    try {
        const std::vector<ListedUpload> listed = co_await bucket->listMultipartUploads(used.key);
        for (const ListedUpload& open : listed) {
            if (open.upload.key != used.key || open.upload.uploadID == used.uploadID) continue;
            if (!open.initiated || *open.initiated < start) continue;
            co_await bucket->abortMultipart(open.upload);
            journal->record("aborted an upload of " + used.key +
                            " whose start was not answered: " + open.upload.uploadID);
        }
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // What is not aborted is left to the bucket's own clean-up.
    }
}

Async<void> Uploader::abortOpenUploads(std::shared_ptr<Bucket> bucket, std::vector<OpenMultipart> openUploads,
                                       std::shared_ptr<const OpenUploadRecord> record) {
    for (const OpenMultipart& open : openUploads) {
        try {
            co_await bucket->abortMultipart(open.upload);
        } catch (...) {
            // An upload that cannot be aborted stays recorded for the next start, and is left to
            // the bucket's own clean-up.
            continue;
        }
        if (record) record->remove(open.upload);
    }
}

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::UploadFile>::operator()(const QuarloCore::UploadFile& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.url.native());
    boost::hash_combine(seed, value.key);
    boost::hash_combine(seed, std::hash<QuarloCore::ObjectHeaders>{}(value.headers));
    return seed;
}

std::size_t std::hash<QuarloCore::UploadOptions>::operator()(const QuarloCore::UploadOptions& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.concurrency);
    boost::hash_combine(seed, value.readConcurrency);
    boost::hash_combine(seed, value.partSize);
    boost::hash_combine(seed, value.maxRetries);
    boost::hash_combine(seed, value.retryDelay.count());
    return seed;
}
