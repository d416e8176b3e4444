// Saving an edit of one video: the subtitle change, then the details in place or a move to a
// new link, with the purges of what the change made stale and notices of what remains.
#include "common/decoded_image.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "library/library_model.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

namespace {

// A localized text with the display title in place of %1, followed by `tail`.
std::string localized(const char* text, const std::string& title, const std::string& tail = {}) {
    return tr(text).arg(QString::fromStdString(title)).toStdString() + tail;
}

std::string localized(const char* text) { return modelText(text); }

bool isRefusedForSave(const LibraryEntry& entry) {
    const auto& file = entry.metadataFile.value;
    return std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(file) ||
           (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(file) && !entry.isComplete);
}

} // namespace

void LibraryModel::saveEdit(VideoDetails details, std::optional<PosterImage> poster, LibrarySubtitleChange subtitles,
                            LibraryEntry entry, std::function<void(std::vector<LibrarySubtitle>)> onSubtitlesSaved,
                            std::function<void(std::exception_ptr)> done) {
    if (!listing_) {
        done(std::make_exception_ptr(ChangeRefusal::noList()));
        return;
    }
    BucketAccess access = listing_->access;
    // The open edit window is the caller, so only the file and a running change refuse.
    if (isRefusedForSave(entry) || changes_.contains(entry.prefix)) {
        done(std::make_exception_ptr(ChangeRefusal::unavailable(entry)));
        return;
    }
    auto scope = newPurgeScope();
    auto write = [this, details = std::move(details), poster = std::move(poster), entry, access,
                  scope](std::function<void(std::exception_ptr)> done) mutable {
        if (entry.needsNewLink(details))
            saveWithNewLink(std::move(details), std::move(poster), std::move(entry), std::move(access), scope,
                            std::move(done));
        else
            saveDetails(std::move(details), std::move(poster), std::move(entry), std::move(access), scope,
                        std::move(done));
    };
    if (subtitles.isEmpty()) {
        write(std::move(done));
        return;
    }
    applySubtitleChange(std::move(subtitles), entry, access, scope,
                        [write = std::move(write), onSubtitlesSaved = std::move(onSubtitlesSaved),
                         done = std::move(done)](Outcome<std::vector<LibrarySubtitle>> outcome) mutable {
                            if (!outcome.succeeded()) {
                                done(outcome.error); // nothing else of the save runs
                                return;
                            }
                            if (onSubtitlesSaved) onSubtitlesSaved(std::move(*outcome.value));
                            write(std::move(done));
                        });
}

void LibraryModel::applySubtitleChange(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access,
                                       PurgeScope scope,
                                       std::function<void(Outcome<std::vector<LibrarySubtitle>>)> done) {
    setChange(entry.prefix, Change::saving);
    using Result = std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>;
    runCore<Result>(service_->changeSubtitles(std::move(change), entry, access),
                    [this, entry, access, scope, done = std::move(done)](Outcome<Result> outcome) mutable {
                        if (!outcome.succeeded()) {
                            endChange(entry);
                            done({outcome.error, std::nullopt});
                            return;
                        }
                        auto [tracks, oldFiles] = std::move(*outcome.value);
                        runPurge(scope, folderPurge(entry.prefix, access),
                                 [this, entry, tracks = std::move(tracks), oldFiles = std::move(oldFiles),
                                  done = std::move(done)](std::optional<std::string> failure) mutable {
                                     const auto title = entry.displayTitle();
                                     if (failure)
                                         showProblem(
                                             localized("The Old Subtitles of “%1” Can Stay in the Cache", title),
                                             localized("The player stops using them in a few minutes. But Cloudflare "
                                                       "can keep a copy of each file for some time, and a person who "
                                                       "knows its address can still download it. ") +
                                                 *failure);
                                     if (oldFiles)
                                         showProblem(localized("The Old Subtitles of “%1” Stay in the Bucket", title),
                                                     localized("The player no longer uses them. But a person who "
                                                               "knows their addresses can still download them. A new "
                                                               "file for the video removes them. (") +
                                                         *oldFiles + ")");
                                     endChange(entry);
                                     done({nullptr, std::move(tracks)});
                                 });
                    });
}

void LibraryModel::saveDetails(VideoDetails details, std::optional<PosterImage> poster, LibraryEntry entry,
                               BucketAccess access, PurgeScope scope, std::function<void(std::exception_ptr)> done) {
    setChange(entry.prefix, Change::saving);
    runCore<LibraryEntry>(
        service_->updateVideo(entry, std::move(details), poster, access),
        [this, poster, entry, access, scope, done = std::move(done)](Outcome<LibraryEntry> outcome) mutable {
            if (!outcome.succeeded()) {
                endChange(entry);
                done(outcome.error);
                return;
            }
            LibraryEntry updated = std::move(*outcome.value);
            if (videosDidChange_) videosDidChange_();
            auto finish = [this, poster, entry, updated, access, done = std::move(done)]() mutable {
                updatePosterThumbnail(entry, updated, poster, access,
                                      [this, entry, updated, access, done = std::move(done)] {
                                          updateListedEntry(entry, updated, access);
                                          endChange(entry);
                                          done(nullptr);
                                      });
            };
            if (poster)
                purgeOldPoster(updated, access, scope, std::move(finish));
            else
                finish();
        });
}

void LibraryModel::saveWithNewLink(VideoDetails details, std::optional<PosterImage> poster, LibraryEntry entry,
                                   BucketAccess access, PurgeScope scope,
                                   std::function<void(std::exception_ptr)> done) {
    setChange(entry.prefix, Change::movingToNewLink);
    moveVideo(entry, std::move(details), std::move(poster), access, scope,
              [this, entry, done = std::move(done)](Outcome<MoveOutcome> outcome) {
                  endChange(entry);
                  if (!outcome.succeeded()) {
                      done(outcome.error);
                      return;
                  }
                  const auto& moved = *outcome.value;
                  const auto title = moved.moved.displayTitle();
                  if (moved.oldFolderProblem) {
                      showProblem(localized("“%1” Has a New Link, but Its Old Folder Remains", title),
                                  localized("Quarlo could not delete all of the old folder “%1”. Delete it in the "
                                            "library, so that its old link cannot work. (",
                                            entry.folder, *moved.oldFolderProblem + ")"));
                      refreshLater();
                  } else if (moved.purgeFailure) {
                      setProblem(oldFilesProblem(title, *moved.purgeFailure));
                  }
                  done(nullptr);
              });
}

void LibraryModel::moveVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                             BucketAccess access, PurgeScope scope, std::function<void(Outcome<MoveOutcome>)> done) {
    runCore<MovedVideo>(
        service_->moveToNewLink(entry, std::move(details), poster, access),
        [this, entry, poster, access, scope, done = std::move(done)](Outcome<MovedVideo> outcome) mutable {
            if (!outcome.succeeded()) {
                done({outcome.error, std::nullopt});
                return;
            }
            MovedVideo moved = std::move(*outcome.value);
            if (videosDidChange_) videosDidChange_();
            const LibraryEntry newEntry = moved.entry;
            applyMovedEntry(
                entry, newEntry, std::move(poster), access,
                [this, entry, access, scope, moved = std::move(moved), done = std::move(done)]() mutable {
                    // The new folder has new addresses: only the old one is purged.
                    runPurge(
                        scope, folderPurge(entry.prefix, access),
                        [moved = std::move(moved), done = std::move(done)](std::optional<std::string> failure) mutable {
                            done({nullptr, MoveOutcome{std::move(moved.entry), std::move(moved.oldFolderProblem),
                                                       std::move(failure)}});
                        });
                });
        });
}

void LibraryModel::purgeOldPoster(LibraryEntry entry, BucketAccess access, PurgeScope scope,
                                  std::function<void()> done) {
    auto purge = posterPurge(entry, std::move(access));
    runPurge(std::move(scope), std::move(purge),
             [this, entry, done = std::move(done)](std::optional<std::string> failure) {
                 if (failure)
                     showProblem(localized("The Old Poster of “%1” Can Stay in the Cache", entry.displayTitle()),
                                 localized("The page of the video shows the new poster. But a site that uses the "
                                           "poster.jpg address of the video can show the old poster for up to one "
                                           "day. ") +
                                     *failure);
                 done();
             });
}

void LibraryModel::updatePosterThumbnail(const LibraryEntry& old, const LibraryEntry& updated,
                                         std::optional<PosterImage> poster, const BucketAccess& access,
                                         std::function<void()> done) {
    const auto newKey = thumbnailKey(updated);
    const auto oldKey = thumbnailKey(old);
    if (!newKey || oldKey == newKey) {
        done();
        return;
    }
    if (oldKey) thumbnails_.erase(*oldKey);
    if (!poster || !newKey->ends_with(poster->name)) {
        done(); // the list loads it when it shows the video
        return;
    }
    runCore<std::optional<QImage>>(
        decodedImage(poster->jpeg, thumbnailPixelSize, false),
        [this, key = *newKey, access, done = std::move(done)](Outcome<std::optional<QImage>> outcome) {
            if (outcome.succeeded() && *outcome.value && listing_ && listing_->access == access)
                thumbnails_.put(key, KeptThumbnail{std::move(**outcome.value), false});
            done();
        });
}

void LibraryModel::updateListedEntry(const LibraryEntry& old, const LibraryEntry& updated, const BucketAccess& access) {
    if (!listing_ || listing_->access != access) return;
    auto entries = listing_->entries;
    if (updated.prefix != old.prefix) {
        placeMovedEntry(entries, old, updated);
    } else {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const LibraryEntry& listed) { return listed.prefix == updated.prefix; });
        if (found == entries.end()) return;
        *found = updated;
    }
    setListingEntries(std::move(entries));
}

LibraryModel::Problem LibraryModel::oldFilesProblem(const std::string& title, const std::string& failure) {
    return Problem::make(localized("The Old Files of “%1” Can Stay in the Cache", title),
                         localized("The old link stops working in a few minutes. But Cloudflare can keep copies of "
                                   "the video files for some time, and a person who knows their addresses can still "
                                   "download them. ") +
                             failure);
}

void LibraryModel::refreshLater() {
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

} // namespace Quarlo
