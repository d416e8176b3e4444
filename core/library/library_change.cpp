// Changing the details and the poster of a published video.
#include "library/library.h"

#include "foundation/bucket.h"
#include "foundation/text_reading.h"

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

} // namespace

VideoDetails Library::detailsToStore(const VideoDetails& stored, const LibraryVideo& read, const VideoDetails& edited) {
    const VideoMetadata* opened = read.metadata();
    return opened ? VideoDetails::withChanges(stored, opened->details, edited) : edited;
}

Async<LibraryVideo> Library::change(LibraryVideo video, std::optional<VideoDetails> details,
                                    std::optional<Poster> poster) const {
    const auto fresh = co_await readVideo(video.folder);
    VideoMetadata record = requireChangeable(fresh);
    const std::optional<std::string> oldPosterName =
        record.poster ? std::optional<std::string>(record.poster->name) : std::nullopt;
    const auto bucket = destination.bucket;

    if (poster) {
        // The hashed poster file, then "poster.jpg", then the record, then the old poster file.
        const std::string posterKey = fresh.key(poster->name);
        co_await retrying([&]() -> Async<void> {
            co_await bucket->putObject(posterKey, RequestBody(poster->jpeg), ObjectHeaders::immutableJPEG());
        });
        co_await writePosterAlias(*poster, fresh);
        record.poster = PosterFile(*poster);
    }
    if (details) record.details = detailsToStore(record.details, video, *details);
    record.updated = VideoMetadata::timestampNow();
    co_await writeMetadata(record, fresh);

    if (poster && oldPosterName && *oldPosterName != poster->name && Poster::isGeneratedName(*oldPosterName)) {
        // A failure leaves the old file in the folder; the change has succeeded all the same.
        co_await deleteQuietly(*this, fresh.key(*oldPosterName));
    }
    co_return LibraryVideo(fresh.folder, fresh.prefix, LibraryVideo::MetadataFile::valid(record), fresh.isComplete);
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
