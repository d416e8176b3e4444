#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/retry.h"
#include "platform/tasks.h"
#include "publishing/publisher.h"

namespace QuarloCore {

Async<void> Publisher::cleanUpFailedUpload(std::exception_ptr error, std::vector<std::vector<UploadFile>> list,
                                           std::shared_ptr<BuiltFolder> folder, std::string folderName,
                                           std::string folderPrefix, std::shared_ptr<UploadJournal> journal) const {
    journal->stopped(error);
    std::vector<std::string> keys;
    for (const auto& group : list)
        for (const auto& file : group) keys.push_back(file.key);
    const bool deleted = co_await uncancellable(deleteObjects(std::move(keys)));
    if (deleted) {
        folder->setLeftovers(std::nullopt);
        co_return;
    }
    const std::string text = "the cleanup did not delete every file";
    logUploadError(text);
    journal->record(text);
    folder->setLeftovers(UploadLeftovers{settings_.destination.bucket->location(), folderPrefix, folderName});
}

Async<bool> Publisher::deleteObjects(std::vector<std::string> keys) const {
    if (keys.empty()) co_return true;
    const RetryPolicy policy = settings_.uploadOptions.retryPolicy();
    for (int attempt = 0;; ++attempt) {
        std::vector<DeleteFailure> failures;
        std::exception_ptr error;
        try {
            for (std::size_t start = 0; start < keys.size(); start += Bucket::deleteBatchSize) {
                const auto end = std::min(keys.size(), start + Bucket::deleteBatchSize);
                std::vector<std::string> batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                               keys.begin() + static_cast<std::ptrdiff_t>(end));
                const std::vector<DeleteFailure> refused = co_await settings_.destination.bucket->deleteBatch(std::move(batch));
                failures.insert(failures.end(), refused.begin(), refused.end());
            }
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
