#include "library/catalog.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "library/home_lists.h"
#include "library/library.h"
#include "platform/unicode.h"

#include <algorithm>

namespace QuarloCore {

namespace {

// Rebuilds after a refused write before the refusal is the rebuild's failure.
constexpr int maxCatalogRefusals = 5;

void sortByFolder(std::vector<Catalog::Entry>& entries) {
    // Unicode scalar order of the canonical composed forms, which is the byte order of their UTF-8.
    std::stable_sort(entries.begin(), entries.end(), [](const Catalog::Entry& a, const Catalog::Entry& b) {
        return canonicallyLess(a.folder, b.folder);
    });
}

} // namespace

Catalog::Entry Catalog::Entry::forVideo(const LibraryVideo& video, VideoVisibility visibility) {
    Entry entry;
    entry.folder = video.folder;
    entry.title = video.title();
    if (const auto* record = video.metadata()) {
        entry.description = record->details.description;
        if (record->poster) entry.poster = record->poster->name;
        entry.duration = record->duration;
        entry.size = record->size;
        entry.created = record->created;
        entry.updated = record->updated;
    }
    entry.visibility = visibility;
    return entry;
}

json::value Catalog::Entry::toJson() const {
    json::object object{{"folder", folder}, {"title", title}, {"visibility", toString(visibility)}};
    if (description) object["description"] = *description;
    if (poster) object["poster"] = *poster;
    if (duration) object["duration"] = *duration;
    if (size) {
        object["width"] = size->width;
        object["height"] = size->height;
    }
    if (created) object["created"] = iso8601Style().format(*created);
    if (updated) object["updated"] = iso8601Style().format(*updated);
    return object;
}

Catalog Catalog::forVideos(const std::vector<LibraryVideo>& videos) {
    std::vector<Entry> entries;
    for (const auto& video : videos) {
        if (!video.isComplete || video.metadataFile.isUnreadable()) continue;
        const auto* record = video.metadata();
        if (record && record->end) continue; // moved elsewhere, or going
        entries.push_back(Entry::forVideo(video, record ? record->details.visibility : VideoVisibility::public_));
    }
    return withEntries(std::move(entries));
}

Catalog Catalog::withEntries(std::vector<Entry> entries) {
    sortByFolder(entries);
    return Catalog{std::move(entries)};
}

const ObjectHeaders& Catalog::objectHeaders() {
    static const ObjectHeaders headers{"application/json", "no-cache", {}};
    return headers;
}

const std::string& Catalog::key() { return SiteFolder::catalog(); }

Bytes Catalog::jsonData() const {
    json::array videos;
    videos.reserve(entries.size());
    for (const auto& entry : entries) videos.push_back(entry.toJson());
    const std::string text =
        writeJson(json::object{{"version", version}, {"videos", std::move(videos)}}, JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

Async<void> Catalog::write(std::shared_ptr<Bucket> bucket) const {
    co_await bucket->putObject(key(), RequestBody(jsonData()), objectHeaders());
}

Async<Catalog> Library::writeCatalog() const {
    const auto bucket = destination.bucket;
    for (int refusals = 0;; ++refusals) {
        // The catalogue this rebuild replaces, taken before the library is read: a write on it
        // never lands over a catalogue derived from a later read.
        const auto etag = co_await retrying([&] { return bucket->objectETag(Catalog::key()); });
        const auto videos = co_await read([](const LibraryReadProgress&) {});
        const Catalog catalog = Catalog::forVideos(videos);
        const WriteCondition condition = etag ? WriteCondition::unchanged(*etag) : WriteCondition::absent();
        std::exception_ptr failure;
        std::optional<std::string> written;
        try {
            written = co_await retrying([&]() -> Async<std::optional<std::string>> {
                // Encoded again for every attempt.
                co_return co_await bucket->putObject(Catalog::key(), RequestBody(catalog.jsonData()),
                                                     Catalog::objectHeaders(), condition);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // The home page's lists beside it name the catalogue by the ETag its write was answered
            // with; without one the page Worker derives them itself.
            if (written) co_await HomeLists::write(bucket, catalog, *written, retryPolicy());
            co_return catalog;
        }
        // Another computer wrote the catalogue meanwhile (or an earlier attempt of this one landed
        // although its answer was lost): read the library again and derive it again.
        const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(failure);
        if (!conflict || refusals == maxCatalogRefusals) std::rethrow_exception(failure);
    }
}

} // namespace QuarloCore
