// Moving a published video to a new folder: its record written there, every other object
// copied in the bucket stage by stage (the master playlist last), then the old folder deleted.
#include "library/library.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "library/naming.h"
#include "platform/task_group.h"

namespace QuarloCore {

namespace {

bool isPlaylistName(std::string_view name) { return name.ends_with(".m3u8") || name.ends_with(".mpd"); }

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

} // namespace

std::array<std::vector<Library::ObjectCopy>, 3> Library::copyStages(const std::vector<ObjectCopy>& copies,
                                                                    const LibraryVideo& video) {
    std::array<std::vector<ObjectCopy>, 3> stages;
    const std::string master = video.hlsKey();
    for (const auto& copy : copies) {
        const std::string_view name =
            copy.source.size() >= video.prefix.size() ? std::string_view(copy.source).substr(video.prefix.size()) : "";
        if (copy.source == master) stages[2].push_back(copy);
        else if (isPlaylistName(name)) stages[1].push_back(copy);
        else stages[0].push_back(copy);
    }
    return stages;
}

Async<void> Library::copyObject(ObjectCopy copy) const {
    const auto bucket = destination.bucket;
    co_await retrying([&] { return bucket->copyObject(copy.source, copy.target); });
}

Async<VideoMove> Library::move(LibraryVideo video, std::string name, VideoDetails details) const {
    if (!Naming::isValidFolderName(name)) throw QuarloError::config(curlyQuoted(name) + " is not a canonical folder name");
    const auto bucket = destination.bucket;
    const auto fresh = co_await readVideo(video.folder);
    VideoMetadata record = requireChangeable(fresh);
    if (!fresh.isComplete) throw QuarloError::metadata("cannot move " + curlyQuoted(fresh.folder) + ": it is not playable");

    const std::string newPrefix = destination.folderPrefix(name);
    const bool taken = co_await retrying([&] { return bucket->prefixExists(newPrefix); });
    if (taken) throw QuarloError::config("the folder " + curlyQuoted(name) + " exists already");

    record.details = detailsToStore(record.details, video, details);
    record.updated = VideoMetadata::timestampNow();
    const LibraryVideo moved(name, newPrefix, LibraryVideo::MetadataFile::valid(record), true);

    const auto keys = co_await retrying([&] { return bucket->listKeys(fresh.prefix); });
    std::vector<ObjectCopy> copies;
    for (const auto& key : keys) {
        if (key == fresh.metadataKey()) continue;
        copies.emplace_back(key, newPrefix + key.substr(fresh.prefix.size()));
    }

    std::exception_ptr failure;
    try {
        co_await checkCancellation();
        co_await writeMetadata(record, moved);
        const std::size_t limit = static_cast<std::size_t>(std::max(1, options.concurrency));
        for (const auto& stage : copyStages(copies, fresh)) {
            co_await runSpawned<bool>(
                limit, stage.size(),
                [&](std::size_t i) -> Async<bool> {
                    co_await copyObject(stage[i]);
                    co_return true;
                },
                [](std::size_t, bool&&) {});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The half-made folder is removed even when the move was cancelled.
        std::vector<std::string> written;
        written.reserve(copies.size() + 1);
        for (const auto& copy : copies) written.push_back(copy.target);
        written.push_back(moved.metadataKey());
        co_await uncancellable(discardKeys(std::move(written), moved));
        rethrowTranslated(failure);
    }

    std::exception_ptr oldFolderFailure;
    try {
        co_await deleteKeys(keys, fresh);
    } catch (...) {
        oldFolderFailure = std::current_exception();
    }
    co_return VideoMove{moved, oldFolderFailure};
}

} // namespace QuarloCore
