#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/retry.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "publishing/publisher.h"

namespace QuarloCore {

namespace {

void noteCleanup(UploadJournal& journal, const std::string& text) {
    logUploadError(text);
    journal.record(text);
}

} // namespace

Async<void> Publisher::cleanUpFailedUpload(std::exception_ptr error, std::vector<std::vector<UploadFile>> list,
                                           std::shared_ptr<BuiltFolder> folder, std::optional<ClaimedFolder> claimed,
                                           std::shared_ptr<UploadJournal> journal) const {
    journal->stopped(error);
    // Before a claim nothing of this upload is in the bucket, and the folder is another's.
    if (!claimed) {
        folder->setLeftovers(std::nullopt);
        co_return;
    }
    const std::string claimKey = claimed->prefix + VideoMetadata::fileName;
    std::vector<std::string> keys;
    for (const auto& group : list)
        for (const auto& file : group)
            if (file.key != claimKey) keys.push_back(file.key);
    const std::string left = std::to_string(keys.size() + 1) + " files of the upload under " + claimed->prefix;
    const std::optional<bool> held = co_await uncancellable(stillClaimed(*claimed, *folder));
    const UploadLeftovers leftovers{settings_.destination.bucket->location(), claimed->prefix, claimed->name};
    if (!held) {
        // Most likely still this upload's: a later upload of the build may write over it.
        noteCleanup(*journal, "the cleanup left the " + left + ": its video.json could not be read");
        folder->setLeftovers(leftovers);
        co_return;
    }
    if (!*held) {
        noteCleanup(*journal, "the cleanup left the " + left + ": its video.json is no longer this upload's");
        folder->setLeftovers(std::nullopt);
        co_return;
    }
    // The claim goes last, so that no other publish can claim the folder while its files go.
    bool deleted = co_await uncancellable(deleteObjects(std::move(keys)));
    if (deleted) deleted = co_await uncancellable(deleteObjects({claimKey}));
    if (deleted) {
        folder->setLeftovers(std::nullopt);
        co_return;
    }
    noteCleanup(*journal, "the cleanup did not delete every file; it left some of the " + left);
    folder->setLeftovers(leftovers);
}

Async<std::optional<bool>> Publisher::stillClaimed(const ClaimedFolder& claimed, const BuiltFolder& folder) const {
    const std::string key = claimed.prefix + VideoMetadata::fileName;
    std::optional<TaggedObject> stored;
    std::exception_ptr failure;
    try {
        stored = co_await withRetries(settings_.uploadOptions.retryPolicy(),
                                      [&] { return settings_.destination.bucket->getTaggedObject(key); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logToStandardError("cleanup read of " + key + " failed: " + errorDescription(failure));
        co_return std::nullopt;
    }
    if (!stored) co_return false;
    if (!claimed.etag.empty() && stored->etag == claimed.etag) co_return true;
    if (stored->data == claimed.claim) co_return true;
    // The upload's own complete record replaced the claim.
    try {
        co_return stored->data == readFile(folder.directory / VideoMetadata::fileName);
    } catch (const std::exception&) {
        co_return false; // without the built record to compare, the folder counts as another's
    }
}

Async<bool> Publisher::deleteObjects(std::vector<std::string> keys) const {
    if (keys.empty()) co_return true;
    const RetryPolicy policy = settings_.uploadOptions.retryPolicy();
    for (int attempt = 0;; ++attempt) {
        std::vector<DeleteFailure> failures;
        std::exception_ptr error;
        try {
            failures = co_await settings_.destination.bucket->deleteObjects(keys);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            for (const auto& failure : failures)
                logToStandardError("cleanup delete of " + failure.key + " failed: " + failure.code + " " +
                                   failure.message);
            co_return failures.empty();
        }
        if (!isTransient(error) || attempt >= policy.maxRetries) {
            logToStandardError("cleanup delete failed: " + errorDescription(error));
            co_return false;
        }
        std::exception_ptr waitError;
        try {
            co_await sleep(retryWait(policy, attempt, error));
        } catch (...) {
            waitError = std::current_exception();
        }
        if (waitError) {
            logToStandardError("cleanup delete failed: " + errorDescription(waitError));
            co_return false;
        }
    }
}

Async<std::string> Publisher::reuploadFolderName(std::shared_ptr<BuiltFolder> folder, std::string wanted) const {
    co_await checkCancellation();
    if (auto leftover = folder->leftoverFolder(settings_.destination)) co_return *leftover;
    std::set<std::string> taken;
    co_return co_await freeFolderName(std::move(wanted), std::move(taken), settings_.destination);
}

} // namespace QuarloCore
