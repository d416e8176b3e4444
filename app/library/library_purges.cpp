// Cache purges after changes: the token of a purge scope, and the purges of a batch that
// replaces videos in place, run one folder after another and summed up when the batch ends.
#include "foundation/error_description.h"
#include "library/library_model.h"

#include <QMetaObject>

#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

namespace {

const char* const noSetupTokenText =
    "The R2 API Token of this computer cannot purge the cache, and this computer has no Cloudflare Account API Token. "
    "Set up this computer again to get a new R2 API Token.";
const char* const cancelledText = "The authentication was cancelled.";
const char* const noSettingsText = "Quarlo cannot read the settings of the site.";

bool isDailyTokenRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CachePurgeError& purgeError) {
        return std::holds_alternative<CachePurgeError::DailyTokenCannotPurge>(purgeError.value());
    } catch (...) {
        return false;
    }
}

} // namespace

LibraryModel::Purge LibraryModel::folderPurge(std::string prefix, BucketAccess access) const {
    return [service = service_, prefix = std::move(prefix), access = std::move(access)](
               std::optional<SetupToken> token) { return service->purgeFolder(prefix, access, std::move(token)); };
}

LibraryModel::Purge LibraryModel::posterPurge(LibraryEntry entry, BucketAccess access) const {
    return [service = service_, entry = std::move(entry), access = std::move(access)](std::optional<SetupToken> token) {
        return service->purgePoster(entry, access, std::move(token));
    };
}

void LibraryModel::runPurge(PurgeScope scope, Purge purge, std::function<void(std::optional<std::string>)> done) {
    if (const auto* unavailable = std::get_if<PurgeToken::Unavailable>(&scope->value)) {
        done(unavailable->reason);
        return;
    }
    if (const auto* setup = std::get_if<PurgeToken::Setup>(&scope->value)) {
        runCore<void>(purge(setup->token), [done = std::move(done)](Outcome<void> outcome) {
            done(outcome.succeeded() ? std::nullopt : std::optional(errorDescription(outcome.error)));
        });
        return;
    }
    auto attempt = purge(std::nullopt);
    runCore<void>(std::move(attempt), [this, scope, purge = std::move(purge),
                                       done = std::move(done)](Outcome<void> outcome) mutable {
        if (outcome.succeeded()) {
            done(std::nullopt);
        } else if (isDailyTokenRefusal(outcome.error)) {
            purgeToken([this, scope, purge = std::move(purge), done = std::move(done)](PurgeToken token) mutable {
                *scope = std::move(token);
                runPurge(scope, std::move(purge), std::move(done));
            });
        } else {
            done(errorDescription(outcome.error));
        }
    });
}

void LibraryModel::purgeToken(std::function<void(PurgeToken)> done) {
    // The store lives as long as its read, also when the model goes first.
    runCoreTask([store = tokenStore_] { return store->readToken(SetupTokenPurpose::purgeCache); },
                [done = std::move(done)](Outcome<std::optional<SetupToken>> outcome) {
                    if (outcome.succeeded())
                        done(*outcome.value ? PurgeToken::setup(std::move(**outcome.value))
                                            : PurgeToken::unavailable(noSetupTokenText));
                    else if (outcome.cancelled())
                        done(PurgeToken::unavailable(cancelledText));
                    else
                        done(PurgeToken::unavailable(errorDescription(outcome.error)));
                });
}

void LibraryModel::batchReplacementsChanged(const std::set<std::string>& folders) {
    std::set<std::string> current;
    for (const auto& folder : folders) current.insert(folder + "/");
    auto changes = changes_;
    for (auto prefix = batchReplacements_.begin(); prefix != batchReplacements_.end();) {
        if (current.contains(*prefix)) {
            ++prefix;
            continue;
        }
        if (const auto found = changes.find(*prefix); found != changes.end() && found->second == Change::replacingVideo)
            changes.erase(found);
        prefix = batchReplacements_.erase(prefix);
    }
    for (const auto& prefix : current) {
        if (batchReplacements_.contains(prefix) || changes.contains(prefix)) continue;
        changes[prefix] = Change::replacingVideo;
        batchReplacements_.insert(prefix);
        hadBatchReplacements_ = true;
    }
    setChanges(std::move(changes));
    if (folders.empty() && hadBatchReplacements_) {
        hadBatchReplacements_ = false;
        if (isVisible_)
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
    }
}

void LibraryModel::batchDidReplace(const std::vector<std::string>& folders) {
    std::optional<BucketAccess> access;
    try {
        access = access_();
    } catch (...) {
        for (std::size_t i = 0; i < folders.size(); ++i) batchPurgeFailures_.push_back(noSettingsText);
        return;
    }
    std::vector<std::string> prefixes;
    for (const auto& folder : folders) prefixes.push_back(folder + "/");
    enqueueBatchWork([this, prefixes = std::move(prefixes), access = std::move(*access)](std::function<void()> next) {
        purgeBatchFolders(prefixes, 0, access, std::move(next));
    });
}

void LibraryModel::purgeBatchFolders(std::vector<std::string> prefixes, std::size_t index, BucketAccess access,
                                     std::function<void()> done) {
    if (index >= prefixes.size()) {
        done();
        return;
    }
    auto scope = std::make_shared<PurgeToken>(batchPurgeToken_);
    auto purge = folderPurge(prefixes[index], access);
    runPurge(scope, std::move(purge),
             [this, scope, prefixes = std::move(prefixes), index, access = std::move(access),
              done = std::move(done)](std::optional<std::string> failure) mutable {
                 batchPurgeToken_ = *scope;
                 if (failure) batchPurgeFailures_.push_back(std::move(*failure));
                 purgeBatchFolders(std::move(prefixes), index + 1, std::move(access), std::move(done));
             });
}

void LibraryModel::batchDidEnd() {
    enqueueBatchWork([this](std::function<void()> next) {
        const auto failures = std::exchange(batchPurgeFailures_, {});
        batchPurgeToken_ = PurgeToken::daily();
        if (!failures.empty()) {
            const auto count = failures.size();
            std::string title =
                count == 1 ? "The Old Files of 1 Re-imported Video Can Stay in the Cache"
                           : "The Old Files of " + std::to_string(count) + " Re-imported Videos Can Stay in the Cache";
            showProblem(std::move(title),
                        "The pages show the new videos in a few minutes. But Cloudflare can keep copies of the old "
                        "files for some time, and a person who knows their addresses can still download them. " +
                            failures.front());
        }
        next();
    });
}

void LibraryModel::enqueueBatchWork(std::function<void(std::function<void()>)> work) {
    batchPurgeQueue_.push_back(std::move(work));
    if (++batchPurgesQueued_ == 1) runNextBatchWork();
}

void LibraryModel::runNextBatchWork() {
    auto work = std::move(batchPurgeQueue_.front());
    batchPurgeQueue_.pop_front();
    work([this] {
        if (--batchPurgesQueued_ > 0) runNextBatchWork();
    });
}

} // namespace Quarlo
