// The full read of a library: the listing in parallel key ranges, the records taken from the
// cache when their entity tags are unchanged and fetched otherwise.
#include "foundation/bucket.h"
#include "library/library.h"
#include "library/naming.h"
#include "library/pending_poster.h"
#include "platform/log.h"
#include "platform/task_group.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace QuarloCore {

namespace {

// One folder as the listing shows it.
struct ListedFolder {
    std::string name;
    bool isComplete = false;
    std::optional<ListedObject> metadataFile;
};

// The entity tag without the double quotes at its two ends.
std::string unquoted(std::string_view tag) {
    while (tag.starts_with('"')) tag.remove_prefix(1);
    while (tag.ends_with('"')) tag.remove_suffix(1);
    return std::string(tag);
}

// Folds the listed keys of one page into the folders by name.
void addListedObjects(const std::vector<ListedObject>& objects, const std::string& prefix,
                      std::unordered_map<std::string, ListedFolder>& folders) {
    for (const auto& object : objects) {
        if (!object.key.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(object.key).substr(prefix.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0) continue;
        const std::string name(rest.substr(0, slash));
        auto found = folders.find(name);
        if (found == folders.end()) {
            if (!Naming::isValidFolderName(name)) continue;
            found = folders.emplace(name, ListedFolder{name, false, std::nullopt}).first;
        }
        const std::string_view file = rest.substr(slash + 1);
        if (file == VideoMetadata::fileName)
            found->second.metadataFile = object;
        else if (file == "master.m3u8")
            found->second.isComplete = true;
    }
}

// Where the listing splits: one range per 50 cached folders, at most 8 and at most readConcurrency.
std::vector<std::string> splitKeys(const std::map<std::string, LibraryFolderRecord>& cached, const std::string& prefix,
                                   int readConcurrency) {
    std::vector<std::string> names;
    names.reserve(cached.size());
    for (const auto& [name, record] : cached) names.push_back(name);
    const auto n = static_cast<std::int64_t>(names.size());
    const std::int64_t k = std::min<std::int64_t>({readConcurrency, 8, n / 50});
    std::vector<std::string> keys;
    if (k < 2) return keys;
    for (std::int64_t i = 1; i < k; ++i) keys.push_back(prefix + names[static_cast<std::size_t>(i * n / k)] + "/");
    return keys;
}

Async<LibraryFolderRecord> fetchRecord(Library library, ListedFolder folder) {
    const std::string key = library.destination.folderPrefix(folder.name) + VideoMetadata::fileName;
    auto file = co_await library.readRecordFile(key);
    LibraryFolderRecord record{folder.name, folder.isComplete, std::nullopt};
    record.oversizedMetadata = file.oversized;
    if (file.object)
        record.metadata = LibraryFolderRecord::MetadataCopy{unquoted(file.object->etag), std::move(file.object->data)};
    co_return record;
}

// Fetches the records, at most readConcurrency at a time, collecting them on the calling task in
// order of completion.
Async<std::vector<LibraryFolderRecord>> fetchRecords(const Library& library, const std::vector<ListedFolder>& folders,
                                                     const Library::ProgressHandler& onProgress) {
    std::vector<LibraryFolderRecord> records;
    if (folders.empty()) co_return records;
    const auto total = static_cast<std::int64_t>(folders.size());
    if (onProgress) onProgress(LibraryReadProgress::reading(0, total));
    const auto limit = static_cast<std::size_t>(std::max(1, library.options.readConcurrency));
    co_await runSpawned<LibraryFolderRecord>(
        limit, folders.size(), [&](std::size_t i) { return fetchRecord(library, folders[i]); },
        [&](std::size_t, LibraryFolderRecord&& record) {
            records.push_back(std::move(record));
            if (onProgress) onProgress(LibraryReadProgress::reading(static_cast<std::int64_t>(records.size()), total));
        });
    co_return records;
}

double secondsBetween(ContinuousClock::time_point from, ContinuousClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

Async<std::vector<LibraryVideo>> Library::read(ProgressHandler onProgress) const {
    co_await checkCancellation();
    if (pendingSwitches) co_await pendingSwitches->finishUnfinished(*this);
    if (pendingPosters) co_await pendingPosters->finishUnfinished(*this);
    const auto start = ContinuousClock::now();
    const auto bucket = destination.bucket;
    const std::string prefix = destination.prefix;

    LibraryCache::CachedRecords cached;
    if (cache) cached = cache->cachedRecords(*bucket, prefix);
    const auto split = splitKeys(cached.records, prefix, options.readConcurrency);

    std::unordered_map<std::string, ListedFolder> listed;
    std::int64_t pages = 0;
    co_await bucket->listRanges(prefix, split, retryPolicy(), [&](const std::vector<ListedObject>& objects) {
        ++pages;
        addListedObjects(objects, prefix, listed);
        if (onProgress) onProgress(LibraryReadProgress::listing(static_cast<std::int64_t>(listed.size())));
    });
    const auto listingEnd = ContinuousClock::now();

    std::vector<LibraryFolderRecord> records;
    std::vector<ListedFolder> toFetch;
    records.reserve(listed.size());
    for (auto& [name, folder] : listed) {
        if (!folder.metadataFile) {
            records.push_back(LibraryFolderRecord{name, folder.isComplete, std::nullopt});
            continue;
        }
        const auto found = cached.records.find(name);
        if (folder.metadataFile->etag && found != cached.records.end() && found->second.metadata &&
            found->second.metadata->tag == unquoted(*folder.metadataFile->etag)) {
            records.push_back(LibraryFolderRecord{name, folder.isComplete, found->second.metadata});
            continue;
        }
        toFetch.push_back(std::move(folder));
    }
    auto fetched = co_await fetchRecords(*this, toFetch, onProgress);
    std::move(fetched.begin(), fetched.end(), std::back_inserter(records));
    std::sort(records.begin(), records.end(),
              [](const LibraryFolderRecord& a, const LibraryFolderRecord& b) { return a.folder < b.folder; });

    if (cache) cache->store(records, *bucket, prefix, cached.generation);

    char line[256];
    std::snprintf(line, sizeof line,
                  "Read %ld folders: %ld list pages in %ld ranges in %.*f s, %ld video.json files in %.*f s",
                  static_cast<long>(records.size()), static_cast<long>(pages), static_cast<long>(split.size() + 1), 1,
                  secondsBetween(start, listingEnd), static_cast<long>(toFetch.size()), 1,
                  secondsBetween(listingEnd, ContinuousClock::now()));
    Log::notice("library", line);

    std::vector<LibraryVideo> videos;
    videos.reserve(records.size());
    for (auto& record : records) {
        std::optional<std::span<const std::uint8_t>> bytes;
        if (record.metadata) bytes = std::span<const std::uint8_t>(record.metadata->data);
        LibraryVideo::RecordWriteID writeID;
        videos.emplace_back(record.folder, destination.folderPrefix(record.folder),
                            record.oversizedMetadata ? LibraryVideo::MetadataFile::oversized()
                                                     : LibraryVideo::MetadataFile::fromBytes(bytes, writeID),
                            record.isComplete);
        videos.back().recordWriteID = std::move(writeID);
    }
    if (cache) cache->sweepThumbnails(videos, *bucket);
    co_return videos;
}

} // namespace QuarloCore
