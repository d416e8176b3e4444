// Poster thumbnails of the library: kept for the list on screen at the size it shows them, one
// load per poster at a time, a few loads at once with the rows on screen first, and the loads
// of rows that left the screen dropped.
#include "common/decoded_image.h"
#include "common/gradual_release.h"
#include "common/image_threads.h"
#include "common/process_allocator.h"
#include "library/library_model.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace Quarlo {

struct LibraryModel::ThumbnailLoad {
    ThumbnailLoad(LibraryEntry entry, BucketAccess access, bool kept, QSize shown)
        : entry(std::move(entry)), access(std::move(access)), kept(kept), shown(shown) {}

    LibraryEntry entry;
    BucketAccess access;
    std::vector<std::function<void(std::optional<QImage>)>> waiters;
    bool kept = false; // a caller other than a row waits: never dropped
    QSize shown;       // what the thumbnail must cover; empty: the whole thumbnail
    bool started = false;
    bool dropped = false; // its rows left the screen: cancelled, never answered
    QuarloCore::TaskHandle task;
};

std::optional<std::string> LibraryModel::thumbnailKey(const LibraryEntry& entry) {
    const auto* record = entry.metadataFile.record();
    if (!record || !record->poster) return std::nullopt;
    return entry.prefix + record->poster->name;
}

bool LibraryModel::covers(const KeptThumbnail& kept, QSize shown) {
    if (!kept.reduced) return true;
    return !shown.isEmpty() && kept.image.width() >= shown.width() && kept.image.height() >= shown.height();
}

std::optional<QImage> LibraryModel::storedThumbnail(const std::string& key) const {
    if (const KeptThumbnail* kept = thumbnails_.find(key)) return kept->image;
    return std::nullopt;
}

bool LibraryModel::storedThumbnailCovers(const std::string& key, QSize shown) const {
    const KeptThumbnail* kept = thumbnails_.find(key);
    return kept && covers(*kept, shown);
}

void LibraryModel::releaseThumbnails() {
    setThumbnailRowsOnScreen({});
    releasePicturesGradually(thumbnails_);
    // With what the window itself held, freed over the next turns, back to the system.
    returnFreedMemorySoon();
}

void LibraryModel::clearThumbnails() {
    thumbnails_.clear();
    failedThumbnails_.clear();
    // Running loads go on and answer their callers, but keep nothing (see thumbnailLoaded);
    // those that wait are answered with none now.
    std::vector<std::shared_ptr<ThumbnailLoad>> waiting;
    for (const auto& [key, load] : thumbnailLoads_)
        if (!load->started) waiting.push_back(load);
    thumbnailLoads_.clear();
    rowThumbnailQueue_.clear();
    keptThumbnailQueue_.clear();
    for (const auto& load : waiting)
        for (const auto& waiter : load->waiters) waiter(std::nullopt);
}

void LibraryModel::storeThumbnail(const std::string& key, std::optional<KeptThumbnail> kept) {
    if (kept)
        thumbnails_.put(key, std::move(*kept));
    else
        thumbnails_.erase(key);
}

void LibraryModel::thumbnail(const LibraryEntry& entry, std::function<void(std::optional<QImage>)> done,
                             ThumbnailDemand demand, QSize shown) {
    const auto key = thumbnailKey(entry);
    if (!key || !listing_ || failedThumbnails_.contains(*key)) {
        done(std::nullopt);
        return;
    }
    if (const KeptThumbnail* kept = thumbnails_.find(*key); kept && covers(*kept, shown)) {
        done(kept->image);
        return;
    }
    const bool keep = demand == ThumbnailDemand::kept;
    if (const auto loading = thumbnailLoads_.find(*key); loading != thumbnailLoads_.end()) {
        ThumbnailLoad& joined = *loading->second;
        joined.waiters.push_back(std::move(done));
        joined.kept = joined.kept || keep;
        // One that has not started makes what each of its callers needs; a list that needs more
        // than a running one makes asks again when it has its answer.
        if (!joined.started)
            joined.shown = shown.isEmpty() || joined.shown.isEmpty() ? QSize() : joined.shown.expandedTo(shown);
        return;
    }
    auto load = std::make_shared<ThumbnailLoad>(entry, listing_->access, keep, shown);
    load->waiters.push_back(std::move(done));
    thumbnailLoads_.emplace(*key, std::move(load));
    (keep ? keptThumbnailQueue_ : rowThumbnailQueue_).push_back(*key);
    startThumbnailLoads();
}

void LibraryModel::setThumbnailRowsOnScreen(const std::vector<std::string>& keys) {
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t at = 0; at < keys.size(); ++at) place.emplace(keys[at], at);
    // Loads that only rows asked for go with their rows, running or not.
    for (auto it = thumbnailLoads_.begin(); it != thumbnailLoads_.end();) {
        const auto& load = it->second;
        if (load->kept || place.contains(it->first)) {
            ++it;
            continue;
        }
        if (load->started) {
            load->task.cancel();
            load->dropped = true;
            --runningThumbnailLoads_;
        }
        it = thumbnailLoads_.erase(it);
    }
    const auto gone = [this](const std::string& key) { return !thumbnailLoads_.contains(key); };
    std::erase_if(rowThumbnailQueue_, gone);
    std::erase_if(keptThumbnailQueue_, gone);
    // The rows on screen first, top first; the kept requests that rows asked for too follow.
    std::stable_sort(rowThumbnailQueue_.begin(), rowThumbnailQueue_.end(),
                     [&](const std::string& a, const std::string& b) {
                         const auto at = place.find(a), bt = place.find(b);
                         const std::size_t pa = at == place.end() ? keys.size() : at->second;
                         const std::size_t pb = bt == place.end() ? keys.size() : bt->second;
                         return pa < pb;
                     });
    startThumbnailLoads();
}

void LibraryModel::startThumbnailLoads() {
    while (runningThumbnailLoads_ < thumbnailLoadsAtOnce) {
        auto& queue = rowThumbnailQueue_.empty() ? keptThumbnailQueue_ : rowThumbnailQueue_;
        if (queue.empty()) return;
        const std::string key = std::move(queue.front());
        queue.pop_front();
        startThumbnailLoad(key);
    }
}

void LibraryModel::startThumbnailLoad(const std::string& key) {
    const auto found = thumbnailLoads_.find(key);
    if (found == thumbnailLoads_.end() || found->second->started) return;
    auto load = found->second;
    load->started = true;
    ++runningThumbnailLoads_;
    load->task = runCoreTask(
        [service = service_, entry = load->entry, access = load->access,
         shown = load->shown]() -> Async<std::optional<KeptThumbnail>> {
            auto data = co_await service->posterThumbnail(entry, thumbnailPixelSize, access);
            if (!data) co_return std::nullopt;
            auto image = co_await decodedImage(std::move(*data), thumbnailPixelSize, false);
            if (!image) co_return std::nullopt;
            if (shown.isEmpty()) co_return KeptThumbnail{std::move(*image), false};
            co_return co_await onImageThread([whole = std::move(*image), shown] {
                QImage covering = coveringImage(whole, shown);
                const bool reduced = covering.size() != whole.size();
                return KeptThumbnail{std::move(covering), reduced};
            });
        },
        [this, key, load](Outcome<std::optional<KeptThumbnail>> outcome) {
            thumbnailLoaded(key, load, std::move(outcome));
        });
}

void LibraryModel::thumbnailLoaded(const std::string& key, const std::shared_ptr<ThumbnailLoad>& load,
                                   Outcome<std::optional<KeptThumbnail>> outcome) {
    if (load->dropped) {
        // Its rows left before the answer came: nobody waits, but a poster known missing is
        // not asked for again when they come back.
        if (outcome.succeeded() && !*outcome.value && listing_ && listing_->access == load->access)
            failedThumbnails_.insert(key);
        return;
    }
    --runningThumbnailLoads_;
    // A load of a listing that a reload or another access replaced answers, but keeps nothing.
    const auto found = thumbnailLoads_.find(key);
    const bool current =
        found != thumbnailLoads_.end() && found->second == load && listing_ && listing_->access == load->access;
    if (found != thumbnailLoads_.end() && found->second == load) thumbnailLoads_.erase(found);
    std::optional<QImage> image;
    if (outcome.succeeded() && *outcome.value) {
        image = (*outcome.value)->image;
        if (current) thumbnails_.put(key, std::move(**outcome.value));
    }
    // Missing, not an image, or failed: shown as the placeholder and not asked for again.
    if (current && !image && !outcome.cancelled()) failedThumbnails_.insert(key);
    for (const auto& waiter : load->waiters) waiter(image);
    startThumbnailLoads();
}

} // namespace Quarlo
