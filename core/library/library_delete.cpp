// Deleting a published video folder: its record first says so, then the folder goes in four
// stages, the master playlist first, the record last.
#include "foundation/bucket.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "library/library.h"

namespace QuarloCore {

namespace {

bool isPlaylistName(std::string_view name) { return name.ends_with(".m3u8") || name.ends_with(".mpd"); }

std::string_view nameInFolder(std::string_view key, std::string_view prefix) {
    return key.size() >= prefix.size() ? key.substr(prefix.size()) : std::string_view();
}

// Deletes the keys of one stage in batches, one request at a time; a failed request starts the
// stage again under the retry rule. Returns the keys the bucket refused.
Async<std::vector<DeleteFailure>> deleteStage(const Library& library, const std::vector<std::string>& keys) {
    const auto bucket = library.destination.bucket;
    co_return co_await library.retrying([&] { return bucket->deleteObjects(keys); });
}

// Writes into the folder's record, on the ETag read, that the folder is being deleted: a save
// that read the record before is refused from then on, and one that landed before goes with the
// folder. A folder without a readable record, or whose record says it is ending already, is
// left as it is.
Async<void> markDeleted(const Library& library, const LibraryVideo& video) {
    const std::string key = video.metadataKey();
    const ObjectRewrite rewrite{library.destination.bucket, key, ObjectHeaders::noCacheJSON(), library.retryPolicy(),
                                std::string(Library::recordWriteIDsMember)};
    std::exception_ptr failure;
    try {
        co_await rewrite.run(
            [&]() -> Async<std::optional<TaggedObject>> {
                Library::RecordFile file = co_await library.readRecordFile(key);
                co_return std::move(file.object);
            },
            [&](const std::optional<TaggedObject>& stored) -> std::optional<Bytes> {
                if (!stored) return std::nullopt;
                const auto file = LibraryVideo::MetadataFile::fromBytes(std::span<const std::uint8_t>(stored->data));
                const VideoMetadata* record = file.metadata();
                if (!record || record->end) return std::nullopt;
                VideoMetadata ending = *record;
                ending.end = FolderEnd::deleted();
                return ending.jsonData();
            });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ObjectRewrite::isExhausted(failure, key)) throw Library::recordConflictError(video.folder);
        std::rethrow_exception(failure);
    }
}

} // namespace

std::array<std::vector<std::string>, 4> Library::deletionStages(const std::vector<std::string>& keys,
                                                                const LibraryVideo& video) {
    std::array<std::vector<std::string>, 4> stages;
    const std::string master = video.hlsKey();
    const std::string record = video.metadataKey();
    for (const auto& key : keys) {
        if (key == master)
            stages[0].push_back(key);
        else if (isPlaylistName(nameInFolder(key, video.prefix)))
            stages[1].push_back(key);
        else if (key != record)
            stages[2].push_back(key);
        else
            stages[3].push_back(key);
    }
    return stages;
}

Async<void> Library::deleteVideo(LibraryVideo video) const {
    co_await markDeleted(*this, video);
    co_await deleteFolder(std::move(video));
}

Async<void> Library::deleteFolder(LibraryVideo video) const {
    const auto bucket = destination.bucket;
    // A file that a save wrote before its record was refused (a new poster) may come after the
    // listing: the folder is listed once more.
    for (int pass = 0; pass < 2; ++pass) {
        auto keys = co_await retrying([&] { return bucket->listKeys(video.prefix); });
        if (keys.empty()) break;
        co_await deleteKeys(std::move(keys), video);
    }
}

Async<void> Library::deleteKeys(std::vector<std::string> keys, LibraryVideo video) const {
    for (const auto& stage : deletionStages(keys, video)) {
        if (stage.empty()) continue;
        auto failures = co_await deleteStage(*this, stage);
        if (!failures.empty()) throw QuarloError::notDeleted(std::move(failures));
    }
}

Async<void> Library::discardKeys(std::vector<std::string> keys, LibraryVideo video) const {
    for (const auto& stage : deletionStages(keys, video)) {
        if (stage.empty()) continue;
        try {
            co_await deleteStage(*this, stage);
        } catch (...) {
            // The stage is abandoned; the next one is still tried.
        }
    }
}

} // namespace QuarloCore
