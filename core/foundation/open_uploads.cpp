#include "foundation/open_uploads.h"

#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "foundation/upload_journal.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

namespace {

// The record's uploads; a file that cannot be read throws. A file that reads as no record is
// renamed beside it, so that the uploads it may list are not lost to the next write, and the
// log names it; the record then holds none.
std::vector<RecordedUpload> readRecord(const std::filesystem::path& file) {
    std::vector<RecordedUpload> uploads;
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return uploads;
    const std::string text = readTextFile(file);
    try {
        const json::value document = parseJson(text);
        for (const json::value& entry : document.at("uploads").as_array()) {
            const json::object& object = entry.as_object();
            RecordedUpload upload;
            upload.bucket.accountID = json::value_to<std::string>(object.at("account"));
            upload.bucket.bucket = json::value_to<std::string>(object.at("bucket"));
            upload.upload.key = json::value_to<std::string>(object.at("key"));
            upload.upload.uploadID = json::value_to<std::string>(object.at("uploadID"));
            upload.processID = object.at("process").to_number<std::int64_t>();
            upload.processStart = object.at("processStart").to_number<std::uint64_t>();
            uploads.push_back(std::move(upload));
        }
    } catch (const std::exception& error) {
        const std::filesystem::path aside = file.string() + ".unreadable-" + randomUUID();
        std::filesystem::rename(file, aside); // a failure throws: nothing is written over the file
        logUploadError("the record of open uploads " + file.string() + " cannot be read: " + error.what() +
                       "; it is kept as " + aside.string() + " and its uploads are not aborted");
        uploads.clear();
    }
    return uploads;
}

void writeRecord(const std::filesystem::path& file, const std::vector<RecordedUpload>& uploads) {
    json::array entries;
    for (const RecordedUpload& upload : uploads)
        entries.push_back(json::object{{"account", upload.bucket.accountID},
                                       {"bucket", upload.bucket.bucket},
                                       {"key", upload.upload.key},
                                       {"uploadID", upload.upload.uploadID},
                                       {"process", upload.processID},
                                       {"processStart", upload.processStart}});
    writeFileAtomically(file, std::string_view(writeJson(json::object{{"uploads", std::move(entries)}})));
}

// Reads, changes and writes the record under its lock; failures are logged.
void change(const std::filesystem::path& file, const std::function<void(std::vector<RecordedUpload>&)>& edit) noexcept {
    try {
        const RecordFileLock lock(file, "the upload record");
        std::vector<RecordedUpload> uploads = readRecord(file);
        edit(uploads);
        writeRecord(file, uploads);
    } catch (const std::exception& error) {
        logUploadError("the record of open uploads " + file.string() + " cannot be written: " + error.what());
    }
}

bool sameUpload(const RecordedUpload& recorded, const MultipartUpload& upload) {
    return recorded.upload.uploadID == upload.uploadID && recorded.upload.key == upload.key;
}

bool isNoSuchUploadError(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status && status->code == 404;
}

} // namespace

OpenUploadRecord::OpenUploadRecord(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::uint64_t> OpenUploadRecord::processStartTime(std::int64_t processID) {
    if (processID <= 0) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(processID) + "/stat");
    if (!stat) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces and parentheses: fields count from the last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After the name: state (3) … starttime (22).
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field)) return std::nullopt;
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

void OpenUploadRecord::add(const BucketLocation& bucket, const MultipartUpload& upload) const noexcept {
    const std::int64_t self = ::getpid();
    const std::uint64_t started = processStartTime(self).value_or(0);
    change(file_, [&](std::vector<RecordedUpload>& uploads) {
        std::erase_if(uploads, [&](const RecordedUpload& recorded) { return sameUpload(recorded, upload); });
        uploads.push_back(RecordedUpload{bucket, upload, self, started});
    });
}

void OpenUploadRecord::remove(const MultipartUpload& upload) const noexcept {
    change(file_, [&](std::vector<RecordedUpload>& uploads) {
        std::erase_if(uploads, [&](const RecordedUpload& recorded) { return sameUpload(recorded, upload); });
    });
}

std::vector<RecordedUpload> OpenUploadRecord::uploads() const {
    try {
        const RecordFileLock lock(file_, "the upload record");
        return readRecord(file_);
    } catch (const std::exception&) {
        return {};
    }
}

Async<void> OpenUploadRecord::abortUnfinished(std::shared_ptr<Bucket> bucket) const {
    const BucketLocation& location = bucket->location();
    std::vector<RecordedUpload> ended;
    for (RecordedUpload& recorded : uploads()) {
        if (recorded.bucket != location) continue;
        // A process that still runs (this one, or another window's of this computer) owns its uploads.
        if (processStartTime(recorded.processID) == std::optional<std::uint64_t>(recorded.processStart)) continue;
        ended.push_back(std::move(recorded));
    }
    for (const RecordedUpload& recorded : ended) {
        std::exception_ptr failure;
        try {
            co_await bucket->abortMultipart(recorded.upload);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !isNoSuchUploadError(failure)) {
            logUploadError("the unfinished upload " + recorded.upload.uploadID + " of " + recorded.upload.key +
                           " cannot be aborted now");
            continue;
        }
        logUploadNotice("aborted the unfinished upload " + recorded.upload.uploadID + " of " + recorded.upload.key +
                        " of a run that ended");
        remove(recorded.upload);
    }
}

} // namespace QuarloCore
