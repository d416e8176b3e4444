// Changing the details and the poster of a published video.
#include "foundation/bucket.h"
#include "foundation/text_reading.h"
#include "library/library.h"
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
    std::string recordKey;
    std::string masterKey;
    std::optional<Bytes> before;     // none: the folder had no "poster.jpg"
    std::optional<std::string> etag; // of the new one, as the bucket answered
};

Async<PosterAliasWrite> replacePosterAlias(const Library& library, const Poster& poster, const LibraryVideo& video) {
    const auto bucket = library.destination.bucket;
    PosterAliasWrite write{video.key("poster.jpg"), video.metadataKey(), video.hlsKey(), std::nullopt, std::nullopt};
    const auto before = co_await library.retrying([&] { return bucket->getObject(write.key); });
    write.before = before;
    write.etag = co_await library.retrying([&]() -> Async<std::optional<std::string>> {
        co_return co_await bucket->putObject(write.key, RequestBody(poster.jpeg), ObjectHeaders::posterJPEG());
    });
    co_return write;
}

// Whether the folder's record says that the folder is ending, or the folder has neither a
// record nor a master playlist any more.
Async<bool> isEnding(const Library& library, const PosterAliasWrite& write) {
    const Library::RecordFile file = co_await library.readRecordFile(write.recordKey);
    if (!file.object && !file.oversized) {
        const auto bucket = library.destination.bucket;
        co_return !co_await library.retrying([&] { return bucket->objectExists(write.masterKey); });
    }
    if (!file.object) co_return false;
    const auto record = LibraryVideo::MetadataFile::fromBytes(std::span<const std::uint8_t>(file.object->data));
    co_return record.metadata() && record.metadata()->end;
}

// Puts the earlier "poster.jpg" back while the folder still holds the one the change wrote;
// in a folder that is going (a deletion or a move came first) the one written goes instead.
// Never fails.
Async<void> putBackPosterAlias(const Library& library, PosterAliasWrite write) {
    const auto bucket = library.destination.bucket;
    if (!write.etag) co_return;
    std::exception_ptr ignored;
    try {
        if (write.before && co_await isEnding(library, write)) write.before.reset();
        if (write.before) {
            co_await library.retrying([&]() -> Async<void> {
                co_await bucket->putObject(write.key, RequestBody(*write.before), ObjectHeaders::posterJPEG(),
                                           WriteCondition::unchanged(*write.etag));
            });
        } else {
            const auto now = co_await library.retrying([&] { return bucket->getTaggedObject(write.key); });
            if (now && now->etag == *write.etag) co_await deleteQuietly(library, write.key);
        }
    } catch (...) {
        // Another computer wrote "poster.jpg" since: its image stays.
        ignored = std::current_exception();
    }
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
    std::optional<std::string> newPosterKey;
    std::optional<std::string> oldPosterName; // of the record the change replaced
    std::exception_ptr failure;
    LibraryVideo changed;
    try {
        if (poster) {
            // The hashed poster file, then "poster.jpg", then the record, then the old poster file.
            const auto fresh = co_await readVideo(video.folder);
            const VideoMetadata record = requireChangeable(fresh);
            if (record.poster) oldPosterName = record.poster->name;
            newPosterKey = fresh.key(poster->name);
            co_await retrying([&]() -> Async<void> {
                co_await bucket->putObject(*newPosterKey, RequestBody(poster->jpeg), ObjectHeaders::immutableJPEG());
            });
            alias = co_await replacePosterAlias(*this, *poster, fresh);
        }
        changed =
            co_await rewriteMetadata(video.folder, [&](const LibraryVideo& stored) -> std::optional<VideoMetadata> {
                VideoMetadata record = requireChangeable(stored);
                oldPosterName = record.poster ? std::optional<std::string>(record.poster->name) : std::nullopt;
                if (poster) record.poster = PosterFile(*poster);
                if (details) record.details = detailsToStore(record.details, video, *details);
                record.updated = VideoMetadata::timestampNow();
                return record;
            });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No record names the new poster: "poster.jpg" is put back and the new file goes, unless
        // the record names an image of the same name.
        if (alias) co_await uncancellable(putBackPosterAlias(*this, *alias));
        if (newPosterKey && oldPosterName != poster->name) co_await uncancellable(deleteQuietly(*this, *newPosterKey));
        std::rethrow_exception(failure);
    }

    if (poster && oldPosterName && *oldPosterName != poster->name && Poster::isGeneratedName(*oldPosterName)) {
        // A failure leaves the old file in the folder; the change has succeeded all the same.
        co_await deleteQuietly(*this, changed.key(*oldPosterName));
    }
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
