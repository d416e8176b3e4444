#include "publishing/replacement_run.h"

#include "library/library.h"
#include "platform/tasks.h"
#include "publishing/built_folder.h"

namespace QuarloCore {

namespace {

// Records the switch as not begun, so that its new files are all that goes; a failure is logged.
void keepForCleanUp(const PendingSwitchRecord& record, PendingSwitch pending) noexcept {
    pending.uploading = true;
    try {
        record.add(std::move(pending));
    } catch (const std::exception& error) {
        logUploadError(std::string("the new files cannot be recorded for deletion: ") + error.what());
    }
}

} // namespace

Async<SwitchedUpload> uploadAndSwitch(const Publisher& publisher, std::vector<std::vector<UploadFile>> groups,
                                      CurrentManifests current, ReplacementManifests manifests, ManifestChange change,
                                      PendingSwitch pending, std::shared_ptr<UploadJournal> journal,
                                      PublishProgressHandler progress) {
    std::vector<std::string> keys;
    SwitchedUpload result;
    for (const auto& group : groups)
        for (const auto& file : group) {
            keys.push_back(file.key);
            result.bytes += fileSize(file.url);
        }
    result.fileCount = keys.size();

    const UploadOptions& options = publisher.settings().uploadOptions;
    const std::uint64_t limit = publisher.settings().limiter ? publisher.settings().limiter->bytesPerSecond() : 0;
    const std::string started = "replacement started: " + std::to_string(result.fileCount) + " files, " +
                                std::to_string(result.bytes) + " bytes, " + std::to_string(options.concurrency) +
                                " requests at a time, parts of " + std::to_string(options.partSize) + " bytes, " +
                                "limit " + std::to_string(limit) + " bytes/s";
    logUploadNotice(started);
    journal->record(started);

    const Library library(publisher.settings().destination, options);
    const auto& record = publisher.settings().pendingSwitches;
    // Taken before the switch consumes `current`.
    const BucketLocation bucket = library.destination.bucket->location();
    const std::string prefix = current.video.prefix;
    bool recorded = false;
    std::exception_ptr failure;
    try {
        if (record) {
            // Recorded before the first file goes up, so that the next start deletes the files of
            // a run stopped while they upload, and finishes a run stopped between the switches.
            pending.bucket = bucket;
            pending.folder = current.video.folder;
            pending.prefix = prefix;
            pending.master = manifests.master;
            pending.mpd = manifests.mpd;
            pending.oldMasterETag = current.master.etag;
            pending.oldMPDETag = current.mpd ? std::optional<std::string>(current.mpd->etag) : std::nullopt;
            pending.files.clear();
            for (const auto& key : keys) pending.files.push_back(key.substr(prefix.size()));
            pending.uploading = true;
            record->add(pending);
            recorded = true;
        }
        const UploadedFiles sent = co_await publisher.uploadFiles(std::move(groups), result.bytes, journal, progress);
        result.rate = sent.rate;
        co_await checkCancellation();
        if (record) {
            pending.uploading = false;
            record->add(pending);
        }
        // Once begun, the switch ends (or puts the old manifests back) whatever the caller does.
        co_await uncancellable(
            library.switchManifests(std::move(current), std::move(manifests.master), std::move(manifests.mpd), change));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return result;

    journal->stopped(failure);
    // After a failed restore either manifest may name the new files: they stay.
    if (!isManifestRestoreFailure(failure)) {
        // The old manifests are in place: there is nothing to finish.
        const bool deleted = co_await uncancellable(publisher.deleteObjects(std::move(keys)));
        if (!deleted) {
            const std::string text = "the cleanup did not delete every file";
            logUploadError(text);
            journal->record(text);
        }
        if (recorded) {
            // The files left are deleted at the next start.
            if (deleted)
                record->remove(bucket, prefix);
            else
                keepForCleanUp(*record, std::move(pending));
        }
    }
    std::rethrow_exception(failure);
}

void endPendingSwitch(const Publisher& publisher, const LibraryVideo& video) {
    if (const auto& record = publisher.settings().pendingSwitches)
        record->remove(publisher.settings().destination.bucket->location(), video.prefix);
}

} // namespace QuarloCore
