// The multipart uploads this computer opened in a site's bucket and has not yet completed or
// aborted, kept in a small local file of the site, so that those of a run that died (a crash,
// a kill) are aborted when uploads start again.
#pragma once

#include "foundation/bucket.h"
#include "foundation/bucket_types.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QuarloCore {

// One recorded upload and the process that opened it.
struct RecordedUpload {
    BucketLocation bucket;
    MultipartUpload upload;
    std::int64_t processID = 0;
    std::uint64_t processStart = 0; // the process's start time in clock ticks since boot
    bool operator==(const RecordedUpload&) const = default;
};

class OpenUploadRecord {
public:
    static constexpr const char* fileName = "open-uploads.json";

    // The record in `file` (its folder is made when needed). Several records of one file, in
    // one process or several, may be used at once.
    explicit OpenUploadRecord(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Adds or removes an upload of this process. A failure to read or write the file is
    // logged and otherwise ignored: the upload goes on.
    void add(const BucketLocation& bucket, const MultipartUpload& upload) const noexcept;
    void remove(const MultipartUpload& upload) const noexcept;

    // Every recorded upload; a file that cannot be read reads as none. A file that is no record
    // is kept aside, renamed to "open-uploads.json.unreadable-<UUID>" beside it, and the log
    // names it; the record then holds none.
    std::vector<RecordedUpload> uploads() const;

    // Aborts the recorded uploads of `bucket` whose process has ended and takes them out of the
    // record; an upload the bucket no longer knows is taken out too, one that cannot be
    // aborted now stays for the next time. Throws only CancellationError.
    Async<void> abortUnfinished(std::shared_ptr<Bucket> bucket) const;

    // The start time of a running process in clock ticks since boot; none when no process has
    // the id.
    static std::optional<std::uint64_t> processStartTime(std::int64_t processID);

private:
    std::filesystem::path file_;
};

} // namespace QuarloCore
