// Changing the details and the poster of a published video.
#include "foundation/bucket.h"
#include "foundation/object_rewrite.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "library/pending_poster.h"
#include "platform/tasks.h"

namespace QuarloCore {

namespace {

Async<void> deleteQuietly(const Library& library, std::string key) {
    const auto bucket = library.destination.bucket;
    std::exception_ptr ignored;
    try {
        co_await library.retrying([&] { return bucket->deleteObject(key); });
    } catch (...) {
        ignored = std::current_exception();
    }
}

// What a poster change wrote as "poster.jpg" and what the folder held there before.
struct PosterAliasWrite {
    std::string key;
    Bytes written;                   // the new image
    std::optional<Bytes> before;     // none: the folder had no "poster.jpg"
    bool sent = false;               // the new image was sent: it may be there
    std::optional<std::string> etag; // of the new one, when the bucket answered
};

// Reads what "poster.jpg" holds into `write`, then writes the new image over it.
Async<void> replacePosterAlias(const Library& library, PosterAliasWrite& write) {
    const auto bucket = library.destination.bucket;
    write.before = co_await library.retrying([&] { return bucket->getObject(write.key); });
    write.sent = true;
    write.etag = co_await library.retrying([&]() -> Async<std::optional<std::string>> {
        co_return co_await bucket->putObject(write.key, RequestBody(write.written), ObjectHeaders::posterJPEG());
    });
}

// Puts the earlier "poster.jpg" back while the folder still holds the one the change wrote (on
// the ETag its write answered, or, when the answer was lost, on that of the stored image when
// it is the new one); in a folder that is going (a deletion or a move came first) the one
// written goes instead. Never fails.
Async<void> putBackPosterAlias(const Library& library, PosterAliasWrite write, bool folderEnding) {
    const auto bucket = library.destination.bucket;
    if (!write.sent) co_return;
    if (folderEnding) write.before.reset();
    std::exception_ptr ignored;
    try {
        std::optional<std::string> etag = write.etag;
        if (!etag || !write.before) {
            const auto now = co_await library.retrying([&] { return bucket->getTaggedObject(write.key); });
            if (!now || (etag ? now->etag != *etag : now->data != write.written)) co_return;
            etag = now->etag;
        }
        if (write.before) {
            co_await library.retrying([&]() -> Async<void> {
                co_await bucket->putObject(write.key, RequestBody(*write.before), ObjectHeaders::posterJPEG(),
                                           WriteCondition::unchanged(*etag));
            });
        } else {
            co_await deleteQuietly(library, write.key);
        }
    } catch (...) {
        // Another computer wrote "poster.jpg" since: its image stays.
        ignored = std::current_exception();
    }
}

// The folder as a failed poster change reads it again: whether its record names the new poster,
// and whether the folder is going (its record says that it is ending, or it has neither a
// record nor a master playlist any more).
struct FolderAfterFailure {
    bool namesPoster = false;
    bool ending = false;
};

// None when the folder cannot be read.
Async<std::optional<FolderAfterFailure>> readAfterFailure(const Library& library, std::string folder,
                                                          std::string posterName) {
    std::optional<LibraryVideo> read;
    try {
        read = co_await library.readVideo(folder);
    } catch (...) {
        co_return std::nullopt;
    }
    const VideoMetadata* record = read->metadata();
    FolderAfterFailure after;
    after.namesPoster = record && record->poster && record->poster->name == posterName;
    after.ending = record ? record->end.has_value()
                          : std::holds_alternative<LibraryVideo::MetadataFile::Missing>(read->metadataFile.value) &&
                                !read->isComplete;
    co_return after;
}

// Deletes the poster file that a landed change replaced, when the system made it; a failure
// leaves it in the folder.
Async<void> deleteReplacedPoster(const Library& library, std::string prefix, std::optional<std::string> oldName,
                                 std::string newName) {
    if (oldName && *oldName != newName && Poster::isGeneratedName(*oldName))
        co_await deleteQuietly(library, prefix + *oldName);
}

} // namespace

VideoDetails Library::detailsToStore(const VideoDetails& stored, const LibraryVideo& read, const VideoDetails& edited) {
    const VideoMetadata* opened = read.metadata();
    return opened ? VideoDetails::withChanges(stored, opened->details, edited) : edited;
}

Async<LibraryVideo> Library::change(LibraryVideo video, std::optional<VideoDetails> details,
                                    std::optional<Poster> poster) const {
    const auto bucket = destination.bucket;
    std::optional<PosterAliasWrite> alias;
    std::optional<std::string> posterPrefix;  // the folder's, once the new poster file is to go up
    std::optional<std::string> oldPosterName; // of the record the change replaced
    // This computer's record of the poster change, kept before anything is written: a change
    // stopped before its end is finished by a later read of the library.
    std::optional<PendingPosterRecord::Entry> recorded;
    std::exception_ptr failure;
    LibraryVideo changed;
    std::optional<LibraryVideo> gone; // the folder as a details save found it without a video
    try {
        if (poster) {
            // The hashed poster file, then "poster.jpg", then the record, then the old poster file.
            const auto fresh = co_await readVideo(video.folder);
            co_await refuseMovedAway(video, fresh, "change");
            const VideoMetadata record = requireChangeable(fresh);
            if (record.poster) oldPosterName = record.poster->name;
            posterPrefix = fresh.prefix;
            if (pendingPosters)
                recorded.emplace(pendingPosters,
                                 PendingPoster{bucket->location(), video.folder, fresh.prefix, oldPosterName,
                                               poster->name, ObjectRewrite::newWriteID()});
            const std::string newPosterKey = fresh.key(poster->name);
            co_await retrying([&]() -> Async<void> {
                co_await bucket->putObject(newPosterKey, RequestBody(poster->jpeg), ObjectHeaders::immutableJPEG());
            });
            alias = PosterAliasWrite{fresh.key("poster.jpg"), poster->jpeg, std::nullopt, false, std::nullopt};
            co_await replacePosterAlias(*this, *alias);
        }
        changed = co_await rewriteMetadata(
            video.folder,
            [&](const LibraryVideo& stored) -> std::optional<VideoMetadata> {
                if (stored.metadataFile.isMissing() && !stored.isComplete) gone = stored;
                VideoMetadata record = requireChangeable(stored);
                oldPosterName = record.poster ? std::optional<std::string>(record.poster->name) : std::nullopt;
                if (poster) record.poster = PosterFile(*poster);
                if (details) record.details = detailsToStore(record.details, video, *details);
                record.updated = VideoMetadata::timestampNow();
                return record;
            },
            recorded ? std::optional<std::string>(recorded->change().writeID) : std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && gone && !posterPrefix) {
        // A folder another computer moved away: the refusal says where the video went.
        try {
            co_await refuseMovedAway(video, *gone, "change");
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // The record's write may have landed with its answer lost (or the change was cancelled
        // while it went): the record as it is now tells whether it names the new poster. When
        // it does, the change is done but for the old poster file; when it does not,
        // "poster.jpg" is put back and the new file deleted; when that cannot be told, both stay.
        if (posterPrefix) {
            // What the clean-up below cannot do now is left to a later read of the library.
            if (recorded) recorded->keep();
            const auto after = co_await uncancellable(readAfterFailure(*this, video.folder, poster->name));
            if (after && !after->namesPoster) {
                if (alias) co_await uncancellable(putBackPosterAlias(*this, *alias, after->ending));
                co_await uncancellable(deleteQuietly(*this, *posterPrefix + poster->name));
            } else if (after) {
                co_await uncancellable(deleteReplacedPoster(*this, *posterPrefix, oldPosterName, poster->name));
            }
        }
        std::rethrow_exception(failure);
    }

    // A failure leaves the old file in the folder; the change has succeeded all the same. A
    // cancellation that comes once the record is written does not stop it.
    if (poster) co_await uncancellable(deleteReplacedPoster(*this, changed.prefix, oldPosterName, poster->name));
    co_return changed;
}

Async<LibraryVideo> Library::change(LibraryVideo video, Poster poster) const {
    const std::optional<VideoDetails> noDetails;
    co_return co_await change(std::move(video), noDetails, std::optional<Poster>(std::move(poster)));
}

Async<void> Library::writePosterAlias(Poster poster, LibraryVideo video) const {
    const auto bucket = destination.bucket;
    const std::string key = video.key("poster.jpg");
    co_await retrying([&]() -> Async<void> {
        co_await bucket->putObject(key, RequestBody(poster.jpeg), ObjectHeaders::posterJPEG());
    });
}

Async<std::vector<PublishedSubtitle>> Library::publishedSubtitles(LibraryVideo video) const {
    const auto bucket = destination.bucket;
    const std::string key = video.hlsKey();
    const auto master = co_await retrying([&] { return bucket->getObject(key); });
    if (!master) co_return std::vector<PublishedSubtitle>{};
    co_return PublishedSubtitle::all(decodeUTF8Lossy(*master));
}

} // namespace QuarloCore
