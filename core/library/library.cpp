#include "library/library.h"

#include "foundation/bucket.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "platform/task_group.h"
#include "platform/tasks.h"
#include "platform/unicode.h"
#include "platform/url_error.h"

#include <algorithm>

namespace QuarloCore {

namespace {

// The folder as readVideo reads it, with the record's bytes and ETag (none without one).
struct FolderRead {
    LibraryVideo video;
    std::optional<TaggedObject> record;
};

Async<FolderRead> readFolder(const Library& library, std::string folder) {
    co_await checkCancellation();
    const std::string prefix = library.destination.folderPrefix(folder);
    if (library.pendingSwitches) co_await library.pendingSwitches->finishUnfinished(library, prefix);
    const auto bucket = library.destination.bucket;
    Library::RecordFile record;
    bool isComplete = false;
    std::exception_ptr recordFailure;
    // The record and the playlist's existence are read at the same time.
    std::exception_ptr failure;
    try {
        co_await runSpawned<bool>(
            2, 2,
            [&](std::size_t i) -> Async<bool> {
                if (i == 1)
                    co_return co_await library.retrying([&] { return bucket->objectExists(prefix + "master.m3u8"); });
                try {
                    record = co_await library.readRecordFile(prefix + VideoMetadata::fileName);
                } catch (...) {
                    recordFailure = std::current_exception();
                    throw;
                }
                co_return true;
            },
            [&](std::size_t i, bool&& exists) {
                if (i == 1) isComplete = exists;
            });
    } catch (...) {
        failure = std::current_exception();
    }
    // The record's failure comes first, as it is awaited first.
    if (recordFailure && !isCancellation(recordFailure)) std::rethrow_exception(recordFailure);
    if (failure) std::rethrow_exception(failure);
    std::optional<std::span<const std::uint8_t>> bytes;
    if (record.object) bytes = std::span<const std::uint8_t>(record.object->data);
    LibraryVideo::RecordWriteID writeID;
    LibraryVideo video(std::move(folder), prefix,
                       record.oversized ? LibraryVideo::MetadataFile::oversized()
                                        : LibraryVideo::MetadataFile::fromBytes(bytes, writeID),
                       isComplete);
    video.recordWriteID = std::move(writeID);
    co_return FolderRead{std::move(video), std::move(record.object)};
}

// The folder of the destination whose record holds `writeID` among its write ids, none when
// no record does. It lists the whole destination: only for a folder that has gone, as a move
// leaves the write ids of the record it carried in the new folder's record.
Async<std::optional<std::string>> folderNameHoldingWrite(const Library& library, std::string writeID) {
    const auto bucket = library.destination.bucket;
    const std::string& prefix = library.destination.prefix;
    const std::string suffix = std::string("/") + VideoMetadata::fileName;
    const auto keys = co_await library.retrying([&] { return bucket->listKeys(prefix); });
    std::vector<std::string> folders;
    for (const auto& key : keys) {
        const std::string_view rest = std::string_view(key).substr(prefix.size());
        if (rest.ends_with(suffix) && rest.find('/') == rest.size() - suffix.size())
            folders.emplace_back(rest.substr(0, rest.size() - suffix.size()));
    }
    std::optional<std::string> found;
    co_await runSpawned<bool>(
        static_cast<std::size_t>(std::max(1, library.options.concurrency)), folders.size(),
        [&](std::size_t i) -> Async<bool> {
            const auto file =
                co_await library.readRecordFile(library.destination.folderPrefix(folders[i]) + VideoMetadata::fileName);
            if (!file.object) co_return false;
            const auto ids = ObjectRewrite::writeIDs(file.object->data, std::string(Library::recordWriteIDsMember));
            co_return std::find(ids.begin(), ids.end(), writeID) != ids.end();
        },
        [&](std::size_t i, bool&& holds) {
            if (holds && !found) found = folders[i];
        });
    co_return found;
}

// The same folder as read, for a save whose answer was lost and whose folder has gone since.
Async<std::optional<FolderRead>> folderHoldingWrite(const Library& library, std::string writeID) {
    const auto found = co_await folderNameHoldingWrite(library, std::move(writeID));
    if (!found) co_return std::nullopt;
    co_return co_await readFolder(library, *found);
}

// The most moves a save whose write was carried follows to the folder its video is in now.
constexpr int followedMoves = 4;

// For `read`, a record that holds `writeID` among its write ids and says its video moved: the
// folder the video is in now, where the move carried the write, following the moves made since
// (a few at most). None for a record not so marked, or when the moves lead to no record.
Async<std::optional<FolderRead>> folderMovedWithWrite(const Library& library, const FolderRead& read,
                                                      const std::string& writeID) {
    const VideoMetadata* record = read.video.metadata();
    if (!read.record || !record || !record->end || !record->end->movedTo()) co_return std::nullopt;
    const auto ids = ObjectRewrite::writeIDs(read.record->data, std::string(Library::recordWriteIDsMember));
    if (std::find(ids.begin(), ids.end(), writeID) == ids.end()) co_return std::nullopt;
    std::string folder = *record->end->movedTo();
    for (int moves = 0; moves < followedMoves; ++moves) {
        FolderRead next = co_await readFolder(library, folder);
        const VideoMetadata* nextRecord = next.video.metadata();
        if (!nextRecord) break;
        if (!nextRecord->end || !nextRecord->end->movedTo()) co_return next;
        folder = *nextRecord->end->movedTo();
    }
    co_return std::nullopt;
}

// After a record was written in a folder that had none: a folder read that spans a deletion
// (or a move's deletion of the old folder) sees the master playlist before the first stage and
// no record after the last, and a folder without a record has none to say that it is ending.
// When the master playlist has gone since, the folder is going: the record is removed again
// while it is still this write's, and the save is refused. Never fails otherwise.
Async<void> refuseRecordInEndingFolder(const Library& library, const LibraryVideo& video, std::string writeID) {
    const auto bucket = library.destination.bucket;
    const std::string key = video.metadataKey();
    bool playable = true;
    try {
        playable = co_await library.retrying([&] { return bucket->objectExists(video.hlsKey()); });
        if (!playable) {
            const auto file = co_await library.readRecordFile(key);
            const auto ids =
                file.object ? ObjectRewrite::writeIDs(file.object->data, std::string(Library::recordWriteIDsMember))
                            : std::vector<std::string>{};
            if (!ids.empty() && ids.back() == writeID)
                co_await library.retrying([&] { return bucket->deleteObject(key); });
        }
    } catch (...) {
        // The record stays where the removal failed; the save is refused all the same.
    }
    if (!playable) throw FolderEnd::deleted().refusal(video.folder);
}

} // namespace

Async<LibraryVideo> Library::readVideo(std::string folder) const {
    FolderRead read = co_await readFolder(*this, std::move(folder));
    co_return std::move(read.video);
}

Async<void> Library::refuseMovedAway(const LibraryVideo& read, const LibraryVideo& fresh,
                                     std::string_view doing) const {
    if (!fresh.metadataFile.isMissing() || fresh.isComplete || !read.recordWriteID.latest) co_return;
    const auto found = co_await folderNameHoldingWrite(*this, *read.recordWriteID.latest);
    if (found && *found != read.folder) throw FolderEnd::moved(*found).refusal(read.folder, doing);
}

Async<Library::RecordFile> Library::readRecordFile(std::string key) const {
    const auto bucket = destination.bucket;
    RecordFile file;
    try {
        file.object = co_await retrying([&] { return bucket->getTaggedObject(key, VideoMetadata::maxFileBytes); });
    } catch (const UrlError& error) {
        if (error.code() != UrlError::Code::dataLengthExceedsMaximum) throw;
        file.oversized = true;
    }
    co_return file;
}

VideoMetadata Library::requireChangeable(const LibraryVideo& video) {
    const auto& file = video.metadataFile;
    if (const auto* record = file.metadata()) {
        if (record->end) throw record->end->refusal(video.folder);
        return *record;
    }
    if (const auto* unreadable = std::get_if<LibraryVideo::MetadataFile::Unreadable>(&file.value))
        throw QuarloError::metadata("cannot change \u201C" + video.folder + "\u201D: " + unreadable->reason);
    if (!video.isComplete)
        throw QuarloError::metadata("\u201C" + video.folder + "\u201D has no video: it has no " +
                                    VideoMetadata::fileName + " and no playlist");
    const auto now = VideoMetadata::timestampNow();
    return VideoMetadata(
        VideoDetails(trimWhitespaceAndNewlines(video.folder), std::nullopt, std::nullopt, VideoVisibility::public_),
        std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
}

Async<LibraryVideo> Library::rewriteMetadata(std::string folder, MetadataChange change,
                                             std::optional<std::string> writeID) const {
    std::optional<LibraryVideo> stored;
    std::optional<VideoMetadata> written;
    const std::string id = writeID.value_or(ObjectRewrite::newWriteID());
    const ObjectRewrite rewrite{destination.bucket,
                                destination.folderPrefix(folder) + VideoMetadata::fileName,
                                ObjectHeaders::noCacheJSON(),
                                retryPolicy(),
                                std::string(recordWriteIDsMember),
                                true,
                                id};
    bool sent = false;      // a write went: it may have landed
    bool relocated = false; // and was found in the folder the video moved to
    bool created = false;   // the last write went where the folder had no record
    std::exception_ptr failure;
    try {
        co_await rewrite.run(
            [&]() -> Async<std::optional<TaggedObject>> {
                FolderRead read = co_await readFolder(*this, folder);
                // A folder whose record went after a write was sent may have moved with the
                // write carried: the folder whose record holds the write is the video now.
                if (sent && std::holds_alternative<LibraryVideo::MetadataFile::Missing>(read.video.metadataFile.value))
                    if (auto moved = co_await folderHoldingWrite(*this, id)) {
                        read = std::move(*moved);
                        relocated = true;
                    }
                // A record that holds the write and says the video moved: the move carried the
                // write, and the video is where it went. The marked record, which holds the
                // write, is what the rewrite reads back.
                if (sent && !relocated)
                    if (auto moved = co_await folderMovedWithWrite(*this, read, id)) {
                        stored = std::move(moved->video);
                        relocated = true;
                        co_return std::move(read.record);
                    }
                stored = std::move(read.video);
                co_return std::move(read.record);
            },
            [&](const std::optional<TaggedObject>& record) -> std::optional<Bytes> {
                written = change(*stored);
                if (!written) return std::nullopt;
                sent = true;
                created = !record;
                return written->jsonData();
            });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ObjectRewrite::isExhausted(failure, rewrite.key)) throw recordConflictError(folder);
        std::rethrow_exception(failure);
    }
    if (!written || relocated) co_return std::move(*stored);
    if (created) co_await uncancellable(refuseRecordInEndingFolder(*this, *stored, id));
    co_return LibraryVideo(stored->folder, stored->prefix, LibraryVideo::MetadataFile::valid(*written),
                           stored->isComplete);
}

QuarloError Library::recordConflictError(std::string_view folder) {
    return QuarloError::metadata("Other computers changed \u201C" + std::string(folder) +
                                 "\u201D each time Quarlo saved it, so the changes were not saved. Try again.");
}

} // namespace QuarloCore
