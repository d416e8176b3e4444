// Stores a list of local files as objects of one bucket: small files with one PUT, larger ones
// as multipart uploads, all transfers of a call in one bounded pool under the site's rate
// limit, with retries, progress, journal lines and the abort of open uploads on failure.
#pragma once

#include "foundation/bucket.h"
#include "foundation/bucket_types.h"
#include "foundation/open_uploads.h"
#include "foundation/rate_limiter.h"
#include "foundation/request_transport.h"
#include "foundation/retry.h"
#include "foundation/upload_journal.h"
#include "platform/coroutine.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

struct UploadFile {
    std::filesystem::path url;
    std::string key;
    ObjectHeaders headers;
    bool operator==(const UploadFile&) const = default;
};

struct UploadOptions {
    int concurrency = 8;                       // transfers in flight at once; below 1 counts as 1
    int readConcurrency = 32;                  // for other holders of the options; the uploader does not use it
    std::uint64_t partSize = 33'554'432;       // larger files go multipart in parts of this size; at least 1
    int maxRetries = 5;                        // retries after the first attempt of each request and step
    std::chrono::milliseconds retryDelay{500}; // the base of the backoff
    bool operator==(const UploadOptions&) const = default;

    // The retry rule of every request and step: while the failure is transient and fewer than
    // maxRetries retries were made, wait the longer of retryDelay × 2, 4, 8, 16, 16 … and the
    // failure's own suggested delay.
    RetryPolicy retryPolicy() const { return RetryPolicy{maxRetries, retryDelay}; }
};

class Uploader {
public:
    // A null limiter sends unlimited.
    Uploader(std::shared_ptr<Bucket> bucket, std::shared_ptr<RateLimiter> limiter, UploadOptions options,
             std::shared_ptr<UploadJournal> journal);

    std::shared_ptr<Bucket> bucket;
    std::shared_ptr<RateLimiter> limiter;
    UploadOptions options;
    std::shared_ptr<UploadJournal> journal;
    // Where the multipart uploads it opens are recorded until they complete or are aborted;
    // none records nothing.
    std::shared_ptr<const OpenUploadRecord> record;

    // Stores every file under its key, in no fixed order. `counter` gains the bytes handed to
    // the connection and loses those of every failed attempt. Throws the error that ended the
    // upload, after aborting the multipart uploads it opened, or CancellationError.
    Async<void> uploadAll(std::vector<UploadFile> files, std::shared_ptr<ByteCounter> counter) const;

    // The parts of one file of `size` bytes: [offset, end) ranges of partSize bytes, the last
    // one holding the rest; one range [0, size) when the file goes whole.
    struct PartRange {
        std::uint64_t lower = 0;
        std::uint64_t upper = 0;
        bool operator==(const PartRange&) const = default;
    };
    static bool goesMultipart(std::uint64_t size, std::uint64_t partSize) { return partSize < size; }
    static std::vector<PartRange> partRanges(std::uint64_t size, std::uint64_t partSize);

private:
    struct Transfer {
        struct Part {
            MultipartUpload upload;
            std::int64_t number = 0;
        };
        struct Object {};
        using Target = std::variant<Part, Object>;

        UploadFile file;
        PartRange range;
        Target target;
    };
    struct OpenMultipart {
        MultipartUpload upload;
        UploadFile file;
    };
    // What one transfer stored.
    struct Outcome {
        struct Part {
            MultipartUpload upload;
            CompletedPart part;
        };
        struct Stored {};
        std::variant<Part, Stored> value;
    };

    class Stopping;

    Async<std::vector<Transfer>> plan(const std::vector<UploadFile>& files,
                                      std::vector<OpenMultipart>& openUploads) const;
    Async<Outcome> transfer(Transfer transfer, std::shared_ptr<ByteCounter> counter,
                            std::shared_ptr<Stopping> stopping) const;
    Async<void> finish(const std::vector<OpenMultipart>& openUploads, const std::vector<Outcome>& outcomes) const;
    Async<void> completeUpload(const OpenMultipart& open, std::vector<CompletedPart> parts, int tryNumber) const;
    // The stored parts of each upload (by upload id), in ascending part-number order.
    static std::map<std::string, std::vector<CompletedPart>> partsByUpload(const std::vector<Outcome>& outcomes);
    UploadAttemptReport attemptReport(const Transfer& transfer, int attempt, const UploadAttemptMeter& meter) const;
    // Runs `operation` under the retry rules, journalling each failed try as `description`.
    Async<void> retrying(std::string description, std::function<Async<void>()> operation) const;

    static std::uint64_t fileSize(const std::filesystem::path& file);
    static Async<void> abortOpenUploads(std::shared_ptr<Bucket> bucket, std::vector<OpenMultipart> openUploads,
                                        std::shared_ptr<const OpenUploadRecord> record);
    // Aborts the other open uploads of `used`'s key that began at or after `since` (the second
    // it falls in): those a start attempt made although its answer was lost.
    Async<void> abortLostUploads(MultipartUpload used, std::chrono::system_clock::time_point since) const;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::UploadFile> {
    std::size_t operator()(const QuarloCore::UploadFile& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::UploadOptions> {
    std::size_t operator()(const QuarloCore::UploadOptions& value) const noexcept;
};
