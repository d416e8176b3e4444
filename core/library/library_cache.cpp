#include "library/library_cache.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/record_json.h"
#include "platform/crypto.h"
#include "platform/files.h"

#include <set>
#include <system_error>

namespace QuarloCore {

namespace fs = std::filesystem;

namespace {

void writeQuietly(const fs::path& file, std::span<const std::uint8_t> bytes) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    try {
        writeFileAtomically(file, bytes);
    } catch (...) {}
}

} // namespace

json::value StoredLibraryList::toJson() const {
    json::array folderArray;
    folderArray.reserve(folders.size());
    for (const auto& record : folders) {
        json::object object{{"folder", record.folder}, {"isComplete", record.isComplete}};
        if (record.metadata)
            object["metadata"] =
                json::object{{"tag", record.metadata->tag}, {"data", base64Encode(record.metadata->data)}};
        folderArray.push_back(std::move(object));
    }
    return json::object{{"version", version},
                        {"accountID", accountID},
                        {"bucket", bucket},
                        {"prefix", prefix},
                        {"folders", std::move(folderArray)}};
}

StoredLibraryList StoredLibraryList::fromJson(const json::value& value) {
    using namespace RecordJson;
    const auto& top = object(value, "a library list");
    StoredLibraryList list;
    list.version = static_cast<int>(integer(required(top, "version"), "version"));
    list.accountID = string(required(top, "accountID"), "accountID");
    list.bucket = string(required(top, "bucket"), "bucket");
    list.prefix = string(required(top, "prefix"), "prefix");
    const auto& folders = required(top, "folders");
    if (!folders.is_array()) throw DecodingError::typeMismatch("Expected to decode an array for the key “folders”.");
    for (const auto& element : folders.get_array()) {
        const auto& entry = object(element, "a folder");
        LibraryFolderRecord record;
        record.folder = string(required(entry, "folder"), "folder");
        record.isComplete = boolean(required(entry, "isComplete"), "isComplete");
        if (const auto* copy = member(entry, "metadata")) {
            const auto& fields = object(*copy, "a metadata copy");
            const auto& data = string(required(fields, "data"), "data");
            auto bytes = base64Decode(data);
            if (!bytes)
                throw DecodingError::dataCorrupted("The metadata copy of “" + record.folder + "” is not Base64.");
            record.metadata = LibraryFolderRecord::MetadataCopy{std::string(string(required(fields, "tag"), "tag")),
                                                                std::move(*bytes)};
        }
        list.folders.push_back(std::move(record));
    }
    return list;
}

LibraryCache::LibraryCache(std::optional<fs::path> file, std::optional<fs::path> thumbnailFolder)
    : file_(std::move(file)), thumbnailFolder_(std::move(thumbnailFolder)) {}

std::shared_ptr<LibraryCache> LibraryCache::forSite(std::string_view siteID) {
    const fs::path folder = cachesDirectory() / "sites" / fs::path(std::string(siteID));
    return std::make_shared<LibraryCache>(folder / listFileName, folder / thumbnailFolderName);
}

void LibraryCache::load() {
    if (state_.isLoaded) return;
    state_.isLoaded = true;
    if (!file_) return;
    try {
        const Bytes bytes = readFile(*file_);
        auto list = StoredLibraryList::fromJson(RecordJson::parse(asText(bytes)));
        if (list.version == StoredLibraryList::currentVersion) state_.list = std::move(list);
    } catch (...) {
        // Missing, unreadable, malformed: as if there were no list.
    }
}

void LibraryCache::save() {
    if (!file_ || !state_.list) return;
    std::string text;
    try {
        text = writeJson(state_.list->toJson());
    } catch (...) {
        return;
    }
    writeQuietly(*file_, asBytes(text));
}

bool LibraryCache::matches(const Bucket& bucket, std::string_view prefix) const {
    return state_.list && state_.list->accountID == bucket.location().accountID &&
           state_.list->bucket == bucket.location().bucket && state_.list->prefix == prefix;
}

LibraryCache::CachedRecords LibraryCache::cachedRecords(const Bucket& bucket, std::string_view prefix) {
    std::vector<LibraryFolderRecord> folders;
    {
        std::lock_guard lock(mutex_);
        load();
        if (matches(bucket, prefix)) folders = state_.list->folders;
    }
    CachedRecords result;
    for (auto& record : folders) {
        auto name = record.folder;
        result.records.try_emplace(std::move(name), std::move(record)); // the first of a name wins
    }
    std::lock_guard lock(mutex_);
    result.generation = state_.generation;
    return result;
}

void LibraryCache::store(std::vector<LibraryFolderRecord> folders, const Bucket& bucket, std::string_view prefix,
                         std::int64_t generation) {
    StoredLibraryList list{StoredLibraryList::currentVersion, bucket.location().accountID, bucket.location().bucket,
                           std::string(prefix), std::move(folders)};
    std::lock_guard lock(mutex_);
    if (state_.generation != generation) return;
    load();
    if (state_.list == list) return;
    state_.list = std::move(list);
    save();
}

std::optional<std::vector<LibraryVideo>> LibraryCache::cachedVideos(const Bucket& bucket, std::string_view prefix) {
    std::vector<LibraryFolderRecord> folders;
    {
        std::lock_guard lock(mutex_);
        load();
        if (!matches(bucket, prefix)) return std::nullopt;
        folders = state_.list->folders;
    }
    std::vector<LibraryVideo> videos;
    videos.reserve(folders.size());
    for (const auto& record : folders) {
        LibraryVideo video;
        video.folder = record.folder;
        video.prefix = std::string(prefix) + record.folder + "/";
        video.isComplete = record.isComplete;
        if (record.metadata) {
            const std::span<const std::uint8_t> bytes(record.metadata->data);
            video.metadataFile = LibraryVideo::MetadataFile::fromBytes(bytes, video.recordWriteID);
        }
        videos.push_back(std::move(video));
    }
    return videos;
}

void LibraryCache::clear() {
    std::lock_guard lock(mutex_);
    state_.isLoaded = true;
    state_.list.reset();
    ++state_.generation;
    std::error_code ignored;
    if (file_) fs::remove(*file_, ignored);
    if (thumbnailFolder_) fs::remove_all(*thumbnailFolder_, ignored);
}

std::int64_t LibraryCache::generation() const {
    std::lock_guard lock(mutex_);
    return state_.generation;
}

std::string LibraryCache::thumbnailName(std::string_view key, const Bucket& bucket) {
    const std::string text = bucket.location().accountID + "/" + bucket.location().bucket + "/" + std::string(key);
    return hexEncode(sha256(text));
}

void LibraryCache::sweepThumbnails(const std::vector<LibraryVideo>& keeping, const Bucket& bucket) const {
    if (!thumbnailFolder_) return;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator entry(*thumbnailFolder_, error), end; !error && entry != end; entry.increment(error))
        entries.push_back(entry->path());
    if (error || entries.empty()) return;
    std::set<std::string> kept;
    for (const auto& video : keeping)
        if (auto key = video.posterKey()) kept.insert(thumbnailName(*key, bucket));
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        if (kept.contains(name.substr(0, name.find('-')))) continue;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

std::optional<LibraryCache::ThumbnailSlot> LibraryCache::thumbnailSlot(std::string_view fileName) {
    if (!thumbnailFolder_) return std::nullopt;
    return ThumbnailSlot{shared_from_this(), *thumbnailFolder_ / fs::path(std::string(fileName)), generation()};
}

void LibraryCache::ThumbnailSlot::store(std::span<const std::uint8_t> bytes) const {
    if (!cache) return;
    std::lock_guard lock(cache->mutex_);
    if (cache->state_.generation != generation) return;
    writeQuietly(file, bytes);
}

} // namespace QuarloCore
