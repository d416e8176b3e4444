// Operations on one video besides the save of an edit: a poster from an image file, the reads
// of its frames and subtitles, its deletion and the guard around a replacement of its media.
#include "common/text.h"
#include "foundation/error_description.h"
#include "library/library_model.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

namespace {

std::string titled(const char* text, const std::string& title) {
    return tr(text).arg(QString::fromStdString(title)).toStdString();
}

std::string localized(const char* text) { return modelText(text); }

} // namespace

void LibraryModel::changePosterFromFile(const LibraryEntry& entry, std::filesystem::path file,
                                        std::function<void()> done) {
    if (!done) done = [] {};
    if (!listing_ || !canChange(entry)) {
        done();
        return;
    }
    BucketAccess access = listing_->access;
    setChange(entry.prefix, Change::changingPoster);
    runCore<LibraryEntry>(service_->setPosterFromFile(entry, std::move(file), access),
                          [this, entry, access, done = std::move(done)](Outcome<LibraryEntry> outcome) mutable {
                              if (!outcome.succeeded()) {
                                  showProblem(titled("Cannot Change the Poster of “%1”", entry.displayTitle()),
                                              errorDescription(outcome.error));
                                  endChange(entry);
                                  done();
                                  return;
                              }
                              LibraryEntry updated = std::move(*outcome.value);
                              if (videosDidChange_) videosDidChange_();
                              purgeOldPoster(updated, access, newPurgeScope(),
                                             [this, entry, updated, access, done = std::move(done)] {
                                                 // The list loads the new thumbnail when it shows the video.
                                                 const auto newKey = thumbnailKey(updated);
                                                 const auto oldKey = thumbnailKey(entry);
                                                 if (newKey && oldKey && oldKey != newKey) thumbnails_.erase(*oldKey);
                                                 updateListedEntry(entry, updated, access);
                                                 endChange(entry);
                                                 done();
                                             });
                          });
}

void LibraryModel::posterFrames(const LibraryEntry& entry, std::function<void(Outcome<VideoFrames>)> done) {
    if (!listing_) {
        done({std::make_exception_ptr(ChangeRefusal::noList()), std::nullopt});
        return;
    }
    runCore<VideoFrames>(service_->posterFrames(entry, listing_->access), std::move(done));
}

void LibraryModel::posterFromImage(std::filesystem::path file, std::function<void(Outcome<PosterImage>)> done) {
    runCore<PosterImage>(service_->posterFromImage(std::move(file)), std::move(done));
}

void LibraryModel::readSubtitles(const LibraryEntry& entry,
                                 std::function<void(Outcome<std::vector<LibrarySubtitle>>)> done) {
    if (!listing_) {
        done({std::make_exception_ptr(ChangeRefusal::noList()), std::nullopt});
        return;
    }
    runCore<std::vector<LibrarySubtitle>>(service_->readSubtitles(entry, listing_->access), std::move(done));
}

void LibraryModel::deleteVideo(const LibraryEntry& entry, std::function<void()> done) {
    if (!done) done = [] {};
    // An unreadable or missing video.json does not keep a video from being deleted.
    if (!listing_ || !isIdle(entry)) {
        done();
        return;
    }
    performDelete(entry, listing_->access, newPurgeScope(),
                  [this, entry, done = std::move(done)](Outcome<std::optional<std::string>> outcome) {
                      if (!outcome.succeeded()) {
                          showProblem(titled("Cannot Delete “%1”", entry.displayTitle()),
                                      errorDescription(outcome.error));
                          refreshLater(); // part of the folder may be gone
                      } else if (*outcome.value) {
                          setProblem(oldFilesProblem(entry.displayTitle(), **outcome.value));
                      }
                      done();
                  });
}

void LibraryModel::performDelete(LibraryEntry entry, BucketAccess access, PurgeScope scope,
                                 std::function<void(Outcome<std::optional<std::string>>)> done) {
    setChange(entry.prefix, Change::deleting);
    runCore<void>(service_->deleteVideo(entry, access), [this, entry, access, scope,
                                                         done = std::move(done)](Outcome<void> outcome) mutable {
        if (videosDidChange_) videosDidChange_();
        if (!outcome.succeeded()) {
            endChange(entry);
            done({outcome.error, std::nullopt});
            return;
        }
        if (listing_ && listing_->access == access) {
            auto entries = listing_->entries;
            std::erase_if(entries, [&](const LibraryEntry& listed) { return listed.prefix == entry.prefix; });
            setListingEntries(std::move(entries));
            if (const auto key = thumbnailKey(entry)) thumbnails_.erase(*key);
        }
        if (!entry.isComplete) { // nothing of it was ever served
            endChange(entry);
            done({nullptr, std::optional<std::string>()});
            return;
        }
        runPurge(scope, folderPurge(entry.prefix, access),
                 [this, entry, done = std::move(done)](std::optional<std::string> failure) {
                     endChange(entry);
                     done({nullptr, std::move(failure)});
                 });
    });
}

bool LibraryModel::beginReplacingVideo(const LibraryEntry& entry) {
    if (!canChange(entry)) return false;
    setChange(entry.prefix, Change::replacingVideo);
    return true;
}

void LibraryModel::endReplacingVideo(const LibraryEntry& entry) {
    removeChange(entry.prefix);
    if (isVisible_) refreshLater();
}

void LibraryModel::finishReplacingVideo(const LibraryEntry& entry, const BucketAccess& access,
                                        std::function<void()> done) {
    runPurge(newPurgeScope(), folderPurge(entry.prefix, access),
             [this, entry, done = std::move(done)](std::optional<std::string> failure) {
                 if (failure)
                     showProblem(titled("The Old Video of “%1” Can Stay in the Cache", entry.displayTitle()),
                                 localized("The page shows the new video in a few minutes. But Cloudflare can keep "
                                           "copies of the old files for some time, and a person who knows their "
                                           "addresses can still download them. ") +
                                     *failure);
                 removeChange(entry.prefix);
                 if (isVisible_) refreshLater(); // the listing follows with the new details
                 if (done) done();
             });
}

std::vector<LibraryEntry> LibraryModel::entriesNeedingVisibility(const std::vector<LibraryEntry>& entries,
                                                                 Visibility target) const {
    std::vector<LibraryEntry> needing;
    for (const auto& entry : entries) {
        if (!canChange(entry)) continue;
        const auto* record = entry.metadataFile.record();
        const Visibility current = record ? record->details.visibility() : Visibility::public_;
        if (current != target) needing.push_back(entry);
    }
    return needing;
}

std::vector<LibraryEntry> LibraryModel::deletableEntries(const std::vector<LibraryEntry>& entries) const {
    std::vector<LibraryEntry> deletable;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(deletable),
                 [this](const LibraryEntry& entry) { return isIdle(entry); });
    return deletable;
}

} // namespace Quarlo
