#include "library/library_model.h"

#include "common/decoded_image.h"
#include "foundation/error_description.h"
#include "platform/crypto.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

namespace {

std::string refusalDescription(const LibraryModel::ChangeRefusal::Case& value) {
    if (const auto* unavailable = std::get_if<LibraryModel::ChangeRefusal::Unavailable>(&value))
        return "Quarlo cannot change “" + unavailable->title +
               "” now. Close its edit window, and wait until its current change ends. Then try again.";
    return "Refresh the library, then try again.";
}

} // namespace

LibraryModel::ChangeRefusal::ChangeRefusal(Case value)
    : case_(std::move(value)), description_(refusalDescription(case_)) {}

void LibraryModel::RefreshRun::cancel() {
    cancelled_ = true;
    read_.cancel();
}

LibraryModel::LibraryModel(std::shared_ptr<LibraryService> service, std::shared_ptr<SetupTokenStore> tokenStore,
                           std::function<BucketAccess()> access, std::function<void()> videosDidChange, QObject* parent)
    : QObject(parent), service_(std::move(service)), tokenStore_(std::move(tokenStore)), access_(std::move(access)),
      videosDidChange_(std::move(videosDidChange)) {}

LibraryModel::~LibraryModel() {
    *alive_ = false;
    refreshRelay_.reset();
    for (const auto& [id, handle] : running_) handle.cancel();
}

// --- Observed state ---

void LibraryModel::setListing(std::optional<Listing> listing) {
    if (listing_ == listing) return;
    // A poster that gave nothing is asked for again once the library is read again (a refresh
    // forgets them as it starts) or read with another access, not at each listing of the same
    // read: the cached list, then the fresh one.
    if (!listing || !listing_ || listing->access != listing_->access) failedThumbnails_.clear();
    listing_ = std::move(listing);
    Q_EMIT listingChanged();
}

void LibraryModel::setListingEntries(std::vector<LibraryEntry> entries) {
    if (!listing_ || listing_->entries == entries) return;
    listing_->entries = std::move(entries);
    // An edit, a move or a delete changes the entries it touches; a changed poster has a key of
    // its own, so what the others' posters gave stays known.
    Q_EMIT listingChanged();
}

void LibraryModel::setRefreshProgress(std::optional<LibraryReadProgress> progress) {
    if (refreshProgress_ == progress) return;
    refreshProgress_ = std::move(progress);
    Q_EMIT refreshProgressChanged();
}

void LibraryModel::setRefreshFailure(std::optional<std::string> failure) {
    if (refreshFailure_ == failure) return;
    refreshFailure_ = std::move(failure);
    Q_EMIT refreshFailureChanged();
}

void LibraryModel::setChange(const std::string& prefix, Change change) {
    const auto found = changes_.find(prefix);
    if (found != changes_.end() && found->second == change) return;
    changes_[prefix] = change;
    Q_EMIT changesChanged();
}

void LibraryModel::removeChange(const std::string& prefix) {
    if (changes_.erase(prefix) > 0) Q_EMIT changesChanged();
}

void LibraryModel::setChanges(std::map<std::string, Change> changes) {
    if (changes_ == changes) return;
    changes_ = std::move(changes);
    Q_EMIT changesChanged();
}

void LibraryModel::setBulkChange(std::optional<BulkChange> change) {
    if (bulkChange_ == change) return;
    bulkChange_ = std::move(change);
    Q_EMIT bulkChangeChanged();
}

void LibraryModel::setExport(std::optional<Export> value) {
    if (export_ == value) return;
    export_ = std::move(value);
    Q_EMIT exportChanged();
}

void LibraryModel::setExportProgress(std::optional<LibraryReadProgress> progress) {
    if (exportProgress_ == progress) return;
    exportProgress_ = std::move(progress);
    Q_EMIT exportProgressChanged();
}

void LibraryModel::setWindowHasSheet(bool hasSheet) {
    if (windowHasSheet_ == hasSheet) return;
    windowHasSheet_ = hasSheet;
    Q_EMIT windowHasSheetChanged();
}

void LibraryModel::setProblem(std::optional<Problem> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    Q_EMIT problemChanged();
}

void LibraryModel::showProblem(std::string title, std::string message) {
    setProblem(Problem::make(std::move(title), std::move(message)));
}

void LibraryModel::setVisible(bool visible) {
    if (isVisible_ == visible) return;
    isVisible_ = visible;
    Q_EMIT isVisibleChanged();
}

// --- Listing and refresh ---

std::shared_ptr<LibraryModel::RefreshRun> LibraryModel::refresh(std::function<void()> done) {
    auto run = std::make_shared<RefreshRun>();
    const std::int64_t generation = ++refreshGeneration_;
    failedThumbnails_.clear(); // posters that gave nothing are asked for again
    std::optional<BucketAccess> access;
    try {
        access = access_();
    } catch (...) {
        setListing(std::nullopt);
        stopRelay();
        setRefreshFailure(errorDescription(std::current_exception()));
        if (done) done();
        return run;
    }
    auto progress = startRelay();
    if (listing_ && listing_->access == *access) {
        read(generation, std::move(*access), std::move(progress), run, std::move(done));
        return run;
    }
    runCore<std::optional<std::vector<LibraryEntry>>>(
        service_->cachedLibrary(*access),
        [this, generation, access = *access, progress = std::move(progress), run,
         done = std::move(done)](Outcome<std::optional<std::vector<LibraryEntry>>> outcome) mutable {
            if (outcome.succeeded() && *outcome.value) {
                if (generation != refreshGeneration_) {
                    if (done) done();
                    return;
                }
                clearThumbnails();
                setListing(Listing{access, std::move(**outcome.value)});
            }
            read(generation, std::move(access), std::move(progress), std::move(run), std::move(done));
        });
    return run;
}

void LibraryModel::read(std::int64_t generation, BucketAccess access, std::function<void(LibraryReadProgress)> progress,
                        std::shared_ptr<RefreshRun> run, std::function<void()> done) {
    auto* slot = run.get();
    slot->read_ = runCore<std::vector<LibraryEntry>>(
        service_->readLibrary(access, std::move(progress)),
        [this, generation, access, run, done = std::move(done)](Outcome<std::vector<LibraryEntry>> outcome) {
            if (generation == refreshGeneration_) {
                stopRelay();
                if (!run->cancelled_ && !outcome.cancelled()) {
                    const bool sameAccess = listing_ && listing_->access == access;
                    if (outcome.succeeded()) {
                        if (!sameAccess) clearThumbnails();
                        setListing(Listing{access, std::move(*outcome.value)});
                        setRefreshFailure(std::nullopt);
                    } else {
                        if (!sameAccess) setListing(std::nullopt);
                        setRefreshFailure(errorDescription(outcome.error));
                    }
                }
            }
            if (done) done();
        });
    if (slot->cancelled_) slot->read_.cancel();
}

std::function<void(LibraryReadProgress)> LibraryModel::startRelay() {
    setRefreshProgress(LibraryReadProgress::listing(0));
    // The earlier relay, if any, is stopped as it goes.
    refreshRelay_ = std::make_unique<MainThreadRelay<LibraryReadProgress>>(
        MainThreadRelay<LibraryReadProgress>::Keep::newest,
        [this](LibraryReadProgress value) { setRefreshProgress(std::move(value)); });
    return refreshRelay_->sender();
}

void LibraryModel::stopRelay() {
    refreshRelay_.reset();
    setRefreshProgress(std::nullopt);
}

void LibraryModel::reload() {
    ++refreshGeneration_;
    setListing(std::nullopt);
    stopRelay();
    setRefreshFailure(std::nullopt);
    clearThumbnails();
    if (isVisible_)
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
}

bool LibraryModel::isIdle(const LibraryEntry& entry) const {
    return !changes_.contains(entry.prefix) && !editedVideos_.contains(entry.prefix);
}

bool LibraryModel::canChange(const LibraryEntry& entry) const {
    const auto& file = entry.metadataFile.value;
    if (std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(file)) return false;
    if (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(file) && !entry.isComplete) return false;
    return isIdle(entry);
}

void LibraryModel::beginEditing(const LibraryEntry& entry) {
    if (editedVideos_.insert(entry.prefix).second) Q_EMIT editedVideosChanged();
}

void LibraryModel::endEditing(const LibraryEntry& entry) {
    if (editedVideos_.erase(entry.prefix) > 0) Q_EMIT editedVideosChanged();
}

std::optional<VideoLinks> LibraryModel::links(const LibraryEntry& entry) const {
    if (!listing_) return std::nullopt;
    return VideoLinks::make(listing_->access.site, entry.prefix, entry.hlsKey, entry.dashKey);
}

void LibraryModel::knownEntries(const BucketAccess& access,
                                std::function<void(std::optional<std::vector<LibraryEntry>>)> done) {
    if (listing_ && listing_->access == access) {
        done(listing_->entries);
        return;
    }
    runCore<std::optional<std::vector<LibraryEntry>>>(
        knownEntries(access), [done = std::move(done)](Outcome<std::optional<std::vector<LibraryEntry>>> outcome) {
            done(outcome.succeeded() ? std::move(*outcome.value) : std::nullopt);
        });
}

namespace {

Async<std::optional<std::vector<LibraryEntry>>> listedEntries(std::vector<LibraryEntry> entries) { co_return entries; }

Async<std::optional<std::vector<LibraryEntry>>> cachedEntries(std::shared_ptr<LibraryService> service,
                                                              BucketAccess access) {
    try {
        co_return co_await service->cachedLibrary(access);
    } catch (const QuarloCore::CancellationError&) {
        throw;
    } catch (...) {}
    co_return std::nullopt;
}

} // namespace

Async<std::optional<std::vector<LibraryEntry>>> LibraryModel::knownEntries(const BucketAccess& access) {
    if (listing_ && listing_->access == access) return listedEntries(listing_->entries);
    return cachedEntries(service_, access);
}

// --- Listing upkeep after a change ---

void LibraryModel::placeMovedEntry(std::vector<LibraryEntry>& entries, const LibraryEntry& old,
                                   const LibraryEntry& moved) {
    std::erase_if(
        entries, [&](const LibraryEntry& entry) { return entry.prefix == old.prefix || entry.prefix == moved.prefix; });
    const auto after = std::find_if(entries.begin(), entries.end(),
                                    [&](const LibraryEntry& entry) { return entry.folder > moved.folder; });
    entries.insert(after, moved);
}

void LibraryModel::applyMovedEntry(const LibraryEntry& old, const LibraryEntry& moved,
                                   std::optional<PosterImage> poster, const BucketAccess& access,
                                   std::function<void()> done) {
    if (!listing_ || listing_->access != access) {
        if (done) done();
        return;
    }
    std::optional<KeptThumbnail> oldThumbnail;
    if (const auto oldKey = thumbnailKey(old)) {
        oldThumbnail = thumbnails_.take(*oldKey);
    }
    auto finish = [this, old, moved, access, done = std::move(done)] {
        if (listing_ && listing_->access == access) {
            auto entries = listing_->entries;
            placeMovedEntry(entries, old, moved);
            setListingEntries(std::move(entries));
        }
        if (done) done();
    };
    const auto newKey = thumbnailKey(moved);
    if (!newKey) {
        finish();
        return;
    }
    if (poster && newKey->ends_with(poster->name)) {
        runCore<std::optional<QImage>>(
            decodedImage(poster->jpeg, thumbnailPixelSize, false),
            [this, key = *newKey, access, finish = std::move(finish)](Outcome<std::optional<QImage>> outcome) mutable {
                if (listing_ && listing_->access == access) {
                    std::optional<KeptThumbnail> kept;
                    if (outcome.succeeded() && *outcome.value) kept = KeptThumbnail{std::move(**outcome.value), false};
                    storeThumbnail(key, std::move(kept));
                }
                finish();
            });
        return;
    }
    storeThumbnail(*newKey, std::move(oldThumbnail));
    finish();
}

void LibraryModel::endChange(const LibraryEntry& entry) { removeChange(entry.prefix); }

} // namespace Quarlo
