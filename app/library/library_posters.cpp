// Poster thumbnails of the library: kept for the list on screen, one load per poster at a time.
#include "library/library_model.h"

#include "common/decoded_image.h"

#include <utility>

namespace Quarlo {

struct LibraryModel::ThumbnailLoad {
    std::vector<std::function<void(std::optional<QImage>)>> waiters;
};

std::optional<std::string> LibraryModel::thumbnailKey(const LibraryEntry& entry) {
    const auto* record = entry.metadataFile.record();
    if (!record || !record->poster) return std::nullopt;
    return entry.prefix + record->poster->name;
}

std::optional<QImage> LibraryModel::storedThumbnail(const std::string& key) const {
    if (const QImage* kept = thumbnails_.find(key)) return *kept;
    return std::nullopt;
}

void LibraryModel::clearThumbnails() {
    thumbnails_.clear();
    thumbnailLoads_.clear();
}

void LibraryModel::storeThumbnail(const std::string& key, std::optional<QImage> image) {
    if (image) thumbnails_.put(key, std::move(*image));
    else thumbnails_.erase(key);
}

void LibraryModel::thumbnail(const LibraryEntry& entry, std::function<void(std::optional<QImage>)> done) {
    const auto key = thumbnailKey(entry);
    if (!key || !listing_) {
        done(std::nullopt);
        return;
    }
    const BucketAccess access = listing_->access;
    if (const QImage* kept = thumbnails_.find(*key)) {
        done(*kept);
        return;
    }
    if (const auto loading = thumbnailLoads_.find(*key); loading != thumbnailLoads_.end()) {
        loading->second->waiters.push_back(std::move(done));
        return;
    }
    auto load = std::make_shared<ThumbnailLoad>();
    thumbnailLoads_.emplace(*key, load);
    runCoreTask(
        [service = service_, entry, access]() -> Async<std::optional<QImage>> {
            std::optional<Bytes> data;
            bool failed = false;
            try {
                data = co_await service->posterThumbnail(entry, thumbnailPixelSize, access);
            } catch (...) {
                failed = true;  // shown as the placeholder; the next query tries again
            }
            if (failed || !data) co_return std::nullopt;
            co_return co_await decodedImage(std::move(*data), thumbnailPixelSize, false);
        },
        [this, key = *key, load, access, done = std::move(done)](Outcome<std::optional<QImage>> outcome) {
            std::optional<QImage> image;
            if (outcome.succeeded()) image = std::move(*outcome.value);
            // A reload may have dropped this load and a newer one taken its key.
            if (const auto found = thumbnailLoads_.find(key); found != thumbnailLoads_.end() && found->second == load)
                thumbnailLoads_.erase(found);
            if (image && listing_ && listing_->access == access) thumbnails_.put(key, *image);
            done(image);
            for (const auto& waiter : load->waiters) waiter(image);
        });
}

} // namespace Quarlo
