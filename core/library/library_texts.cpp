// Text objects of a video folder written under an optional condition, and poster thumbnails.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "library/library.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace QuarloCore {

namespace {

bool isConflictFor(const std::exception_ptr& error, const std::string& key) {
    const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(error);
    return conflict && conflict->key == key;
}

} // namespace

Async<std::optional<std::string>> Library::writeText(std::string text, std::string name, std::string key,
                                                     std::optional<WriteCondition> condition) const {
    const auto bucket = destination.bucket;
    const Bytes body(text.begin(), text.end());
    const ObjectHeaders headers = ObjectHeaders::forMediaFile(name);
    std::optional<std::string> etag;
    std::exception_ptr failure;
    try {
        etag = co_await retrying([&] { return bucket->putObject(key, RequestBody(body), headers, condition); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return etag;
    if (!isConflictFor(failure, key)) std::rethrow_exception(failure);
    // A refused retry of a write that landed: the bucket already holds these bytes.
    const auto stored = co_await retrying([&] { return bucket->getObject(key); });
    if (stored && *stored == body) co_return std::nullopt;
    throw QuarloError::conflict(key);
}

Async<std::optional<Bytes>> Library::posterData(LibraryVideo video) const {
    const auto key = video.posterKey();
    if (!key) co_return std::nullopt;
    const auto bucket = destination.bucket;
    auto data = co_await retrying([&] { return bucket->getObject(*key); });
    co_return data;
}

Async<std::optional<Bytes>> Library::posterThumbnail(LibraryVideo video, int maxPixelSize) const {
    std::optional<LibraryCache::ThumbnailSlot> slot;
    const auto* record = video.metadata();
    if (cache && cache->thumbnailFolder() && record && record->poster &&
        Poster::isGeneratedName(record->poster->name)) {
        const std::string fileName = LibraryCache::thumbnailName(video.key(record->poster->name), *destination.bucket) +
                                     "-" + std::to_string(maxPixelSize) + ".jpg";
        slot = cache->thumbnailSlot(fileName);
    }
    if (slot) {
        std::optional<Bytes> stored;
        try {
            stored = readFile(slot->file);
        } catch (...) {
            // No thumbnail yet.
        }
        if (stored) co_return stored;
    }
    auto poster = co_await posterData(video);
    if (!poster) co_return std::nullopt;
    auto thumbnail = Poster::jpegThumbnail(*poster, maxPixelSize);
    if (!thumbnail) co_return poster;
    if (slot) slot->store(*thumbnail);
    co_return thumbnail;
}

} // namespace QuarloCore
