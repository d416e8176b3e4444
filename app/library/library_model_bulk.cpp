// Bulk changes of the library: the visibility or the deletion of several videos, one after
// another in one purge scope, summed up in one report.
#include "foundation/error_description.h"
#include "library/bulk_change_report.h"
#include "library/library_model.h"
#include "platform/unicode.h"

#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

// One bulk run: its candidates, where it stands and what went wrong so far.
struct LibraryModel::BulkRun {
    std::vector<LibraryEntry> candidates;
    std::size_t next = 0;
    std::optional<BucketAccess> access; // the listing's at the start
    PurgeScope scope;
    BulkChangeReport report;
    BulkItemChange change;
    std::function<void()> done;
};

void LibraryModel::setVisibility(Visibility target, const std::vector<LibraryEntry>& entries,
                                 std::function<void()> done) {
    if (bulkChange_ || !listing_) {
        if (done) done();
        return;
    }
    startBulkRun(
        BulkChange::Action::setVisibility(target), entriesNeedingVisibility(entries, target), std::move(done),
        [this, target](BulkRun& run, const LibraryEntry& candidate, std::function<void()> next) {
            performVisibilityChange(
                candidate, target, *run.access, run.scope,
                [&run, candidate, next = std::move(next)](Outcome<std::optional<MoveOutcome>> outcome) {
                    if (!outcome.succeeded()) {
                        run.report.failures.push_back({candidate.displayTitle(), errorDescription(outcome.error)});
                    } else if (const auto& moved = *outcome.value) {
                        const auto title = moved->moved.displayTitle();
                        if (moved->oldFolderProblem)
                            run.report.remainingFolders.push_back({title, candidate.folder, *moved->oldFolderProblem});
                        if (moved->purgeFailure) run.report.cacheFailures.push_back({title, *moved->purgeFailure});
                    }
                    next();
                });
        });
}

void LibraryModel::deleteVideos(const std::vector<LibraryEntry>& entries, std::function<void()> done) {
    if (bulkChange_ || !listing_) {
        if (done) done();
        return;
    }
    startBulkRun(
        BulkChange::Action::deleteVideos(), deletableEntries(entries), std::move(done),
        [this](BulkRun& run, const LibraryEntry& candidate, std::function<void()> next) {
            performDelete(
                candidate, *run.access, run.scope,
                [&run, candidate, next = std::move(next)](Outcome<std::optional<std::string>> outcome) {
                    if (!outcome.succeeded())
                        run.report.failures.push_back({candidate.displayTitle(), errorDescription(outcome.error)});
                    else if (*outcome.value)
                        run.report.cacheFailures.push_back({candidate.displayTitle(), **outcome.value});
                    next();
                });
        });
}

void LibraryModel::startBulkRun(BulkChange::Action action, std::vector<LibraryEntry> candidates,
                                std::function<void()> done, BulkItemChange change) {
    if (candidates.empty()) { // nothing to do, and nothing to say
        if (done) done();
        return;
    }
    auto run = std::make_shared<BulkRun>();
    run->access = listing_->access;
    run->scope = newPurgeScope();
    run->report.action = action;
    run->report.count = static_cast<std::int64_t>(candidates.size());
    run->change = std::move(change);
    run->done = std::move(done);
    beginBulkChange(std::move(action), candidates);
    run->candidates = std::move(candidates);
    runBulkItem(std::move(run));
}

void LibraryModel::beginBulkChange(BulkChange::Action action, const std::vector<LibraryEntry>& candidates) {
    setBulkChange(BulkChange{std::move(action), static_cast<std::int64_t>(candidates.size()), 0});
    for (const auto& candidate : candidates) setChange(candidate.prefix, Change::waiting);
}

void LibraryModel::runBulkItem(std::shared_ptr<BulkRun> run) {
    if (run->next < run->candidates.size()) {
        const LibraryEntry candidate = run->candidates[run->next++];
        // The run keeps itself alive through its continuation.
        run->change(*run, candidate, [this, run, candidate] {
            finishBulkItem(candidate);
            runBulkItem(run);
        });
        return;
    }
    setBulkChange(std::nullopt);
    const bool isDelete = std::holds_alternative<BulkChange::Delete>(run->report.action.value);
    // Old folders that remain, and folders that failed to delete, show in the list again.
    if (isDelete ? !run->report.failures.empty() : !run->report.remainingFolders.empty()) refreshLater();
    if (auto problem = run->report.problem()) setProblem(std::move(*problem));
    if (run->done) run->done();
}

void LibraryModel::finishBulkItem(const LibraryEntry& entry) {
    endChange(entry);
    if (bulkChange_) {
        auto change = *bulkChange_;
        ++change.finished;
        setBulkChange(std::move(change));
    }
}

void LibraryModel::performVisibilityChange(LibraryEntry entry, Visibility target, BucketAccess access, PurgeScope scope,
                                           std::function<void(Outcome<std::optional<MoveOutcome>>)> done) {
    setChange(entry.prefix, entry.needsNewLink(target) ? Change::movingToNewLink : Change::saving);
    runCore<LibraryEntry>(
        service_->readEntry(entry, access),
        [this, entry, target, access, scope, done = std::move(done)](Outcome<LibraryEntry> read) mutable {
            if (!read.succeeded()) {
                endChange(entry);
                done({read.error, std::nullopt});
                return;
            }
            LibraryEntry current = std::move(*read.value);
            const auto* record = current.metadataFile.record();
            auto details = record ? VideoDetails::make(record->details.title(), record->details.reference(),
                                                       record->details.description(), target)
                                  : VideoDetails::make(QuarloCore::trimWhitespaceAndNewlines(current.folder),
                                                       std::nullopt, std::nullopt, target);
            if (current.needsNewLink(details)) {
                setChange(current.prefix, Change::movingToNewLink);
                moveVideo(current, std::move(details), std::nullopt, access, scope,
                          [this, entry, current, done = std::move(done)](Outcome<MoveOutcome> outcome) {
                              removeChange(current.prefix);
                              endChange(entry);
                              if (outcome.succeeded())
                                  done({nullptr, std::optional<MoveOutcome>(std::move(*outcome.value))});
                              else
                                  done({outcome.error, std::nullopt});
                          });
                return;
            }
            std::optional<Visibility> visibility; // none: unreadable, which always differs
            if (record)
                visibility = record->details.visibility();
            else if (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(current.metadataFile.value))
                visibility = Visibility::public_;
            auto finish = [this, entry, current, access](LibraryEntry updated) {
                if (updated != current && videosDidChange_) videosDidChange_();
                updateListedEntry(current, updated, access);
                endChange(entry);
            };
            if (visibility == target) { // changed elsewhere since the list was read
                finish(current);
                done({nullptr, std::optional<MoveOutcome>()});
                return;
            }
            runCore<LibraryEntry>(service_->updateVideo(current, std::move(details), std::nullopt, access),
                                  [this, entry, finish = std::move(finish),
                                   done = std::move(done)](Outcome<LibraryEntry> outcome) mutable {
                                      if (!outcome.succeeded()) {
                                          endChange(entry);
                                          done({outcome.error, std::nullopt});
                                          return;
                                      }
                                      finish(std::move(*outcome.value));
                                      done({nullptr, std::optional<MoveOutcome>()});
                                  });
        });
}

} // namespace Quarlo
