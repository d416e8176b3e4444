#include "library/library.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/task_group.h"
#include "platform/url_error.h"
#include "platform/unicode.h"

namespace QuarloCore {

Async<LibraryVideo> Library::readVideo(std::string folder) const {
    co_await checkCancellation();
    const std::string prefix = destination.folderPrefix(folder);
    if (pendingSwitches) co_await pendingSwitches->finishUnfinished(*this, prefix);
    const auto bucket = destination.bucket;
    RecordFile record;
    bool isComplete = false;
    std::exception_ptr recordFailure;
    // The record and the playlist's existence are read at the same time.
    std::exception_ptr failure;
    try {
        co_await runSpawned<bool>(
            2, 2,
            [&](std::size_t i) -> Async<bool> {
                if (i == 1) co_return co_await retrying([&] { return bucket->objectExists(prefix + "master.m3u8"); });
                try {
                    record = co_await readRecordFile(prefix + VideoMetadata::fileName);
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
    co_return LibraryVideo(std::move(folder), prefix,
                           record.oversized ? LibraryVideo::MetadataFile::oversized()
                                            : LibraryVideo::MetadataFile::fromBytes(bytes),
                           isComplete);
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
    if (const auto* record = file.metadata()) return *record;
    if (const auto* unreadable = std::get_if<LibraryVideo::MetadataFile::Unreadable>(&file.value))
        throw QuarloError::metadata("cannot change \u201C" + video.folder + "\u201D: " + unreadable->reason);
    if (!video.isComplete)
        throw QuarloError::metadata("\u201C" + video.folder + "\u201D has no video: it has no " +
                                    VideoMetadata::fileName + " and no playlist");
    const auto now = VideoMetadata::timestampNow();
    return VideoMetadata(VideoDetails(trimWhitespaceAndNewlines(video.folder), std::nullopt, std::nullopt,
                                      VideoVisibility::public_),
                         std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
}

Async<void> Library::writeMetadata(VideoMetadata metadata, LibraryVideo video) const {
    const Bytes body = metadata.jsonData();
    const auto bucket = destination.bucket;
    const std::string key = video.metadataKey();
    co_await retrying([&]() -> Async<void> {
        co_await bucket->putObject(key, RequestBody(body), ObjectHeaders::noCacheJSON());
    });
}

} // namespace QuarloCore
