#include "library/old_files.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "foundation/request_body.h"
#include "foundation/site_folder.h"
#include "library/library.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

#include <boost/json.hpp>

#include <cmath>
#include <map>

namespace QuarloCore {

namespace {

constexpr std::string_view what = "the record of old files";

// The files of a set, relative to its folder, with their ETags (null when none was listed).
std::vector<ListedObject> filesOf(const json::array& entries) {
    std::vector<ListedObject> files;
    for (const json::value& value : entries) {
        const json::object& file = value.as_object();
        ListedObject listed;
        listed.key = json::value_to<std::string>(file.at("key"));
        if (const auto* etag = file.if_contains("etag"); etag && !etag->is_null())
            listed.etag = json::value_to<std::string>(*etag);
        files.push_back(std::move(listed));
    }
    return files;
}

json::array filesJson(const std::vector<ListedObject>& files) {
    json::array entries;
    for (const ListedObject& listed : files)
        entries.push_back(json::object{{"key", listed.key},
                                       {"etag", listed.etag ? json::value(*listed.etag) : json::value(nullptr)}});
    return entries;
}

std::vector<RetiredFiles> readRecord(const std::filesystem::path& file) {
    std::vector<RetiredFiles> sets;
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return sets;
    try {
        const json::value document = parseJson(readTextFile(file));
        for (const json::value& entry : document.at("sets").as_array()) {
            const json::object& object = entry.as_object();
            RetiredFiles retired;
            retired.bucket.accountID = json::value_to<std::string>(object.at("account"));
            retired.bucket.bucket = json::value_to<std::string>(object.at("bucket"));
            retired.folder = json::value_to<std::string>(object.at("folder"));
            retired.prefix = json::value_to<std::string>(object.at("prefix"));
            const auto deleteAfter = iso8601Style().parse(json::value_to<std::string>(object.at("deleteAfter")));
            if (!deleteAfter) throw std::runtime_error("a time of deletion does not read");
            retired.deleteAfter = *deleteAfter;
            retired.files = filesOf(object.at("files").as_array());
            sets.push_back(std::move(retired));
        }
    } catch (const std::exception& error) {
        Log::error("library", std::string(what) + " " + file.string() + " cannot be read: " + error.what());
        sets.clear();
    }
    return sets;
}

void writeRecord(const std::filesystem::path& file, const std::vector<RetiredFiles>& sets) {
    json::array entries;
    for (const RetiredFiles& retired : sets) {
        entries.push_back(json::object{{"account", retired.bucket.accountID},
                                       {"bucket", retired.bucket.bucket},
                                       {"folder", retired.folder},
                                       {"prefix", retired.prefix},
                                       {"deleteAfter", iso8601Style().format(retired.deleteAfter)},
                                       {"files", filesJson(retired.files)}});
    }
    writeFileAtomically(file, std::string_view(writeJson(json::object{{"sets", std::move(entries)}})));
}

void change(const std::filesystem::path& file, const std::function<void(std::vector<RetiredFiles>&)>& edit) {
    const RecordFileLock lock(file, what);
    std::vector<RetiredFiles> sets = readRecord(file);
    edit(sets);
    writeRecord(file, sets);
}

// Deletes what is left of a set and says how many files went; none when its folder has no
// master playlist now but still holds some of the files, so that the set waits.
Async<std::optional<std::size_t>> deleteSet(const Library& library, const RetiredFiles& retired) {
    const auto bucket = library.destination.bucket;
    const std::vector<Bucket::ListPage> pages =
        co_await library.retrying([&] { return bucket->listPages(retired.prefix); });
    std::map<std::string, std::optional<std::string>> present;
    for (const auto& page : pages)
        for (const auto& object : page.objects) present.emplace(object.key, object.etag);
    std::vector<std::string> keys;
    for (const ListedObject& file : retired.files) {
        const auto found = present.find(retired.prefix + file.key);
        if (found != present.end() && found->second == file.etag) keys.push_back(found->first);
    }
    if (keys.empty()) co_return 0;

    const LibraryVideo video = co_await library.readVideo(retired.folder);
    if (video.prefix != retired.prefix) co_return 0; // another destination folder's path now
    const std::optional<Library::NamedFiles> named = co_await library.namedFiles(video);
    if (!named) co_return std::nullopt;
    std::erase_if(keys,
                  [&](const std::string& key) { return named->keys.contains(key) || key == video.metadataKey(); });
    if (keys.empty()) co_return 0;
    const std::vector<DeleteFailure> failures = co_await library.retrying([&] { return bucket->deleteObjects(keys); });
    if (!failures.empty()) throw QuarloError::notDeleted(failures);
    co_return keys.size();
}

constexpr const char* graceMetadataName = "quarlo-grace-seconds";

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// A shared set as its object holds it: the set (its bucket is the one it was read from) and its
// grace period.
json::value sharedJson(const RetiredFiles& retired, std::chrono::seconds grace) {
    return json::object{{"version", 1},
                        {"folder", retired.folder},
                        {"prefix", retired.prefix},
                        {"graceSeconds", grace.count()},
                        {"files", filesJson(retired.files)}};
}

std::pair<RetiredFiles, std::chrono::seconds> sharedSet(const Bytes& data, const BucketLocation& bucket) {
    const json::value document = parseJson(std::string(data.begin(), data.end()));
    const json::object& object = document.as_object();
    RetiredFiles retired;
    retired.bucket = bucket;
    retired.folder = json::value_to<std::string>(object.at("folder"));
    retired.prefix = json::value_to<std::string>(object.at("prefix"));
    retired.files = filesOf(object.at("files").as_array());
    return {std::move(retired), std::chrono::seconds(json::value_to<std::int64_t>(object.at("graceSeconds")))};
}

// Deletes the shared sets (of the folder with `prefix`, when given) whose grace period has
// passed by the storage's clock and whose files are gone, and their objects.
Async<void> deleteExpiredShared(const Library& library, const std::optional<std::string>& prefix) {
    const auto bucket = library.destination.bucket;
    const std::vector<std::string> keys =
        co_await library.retrying([&] { return bucket->listKeys(OldFilesRecord::sharedPrefix(prefix)); });
    for (const std::string& key : keys) {
        std::exception_ptr failure;
        try {
            const std::optional<ObjectInfo> info = co_await library.retrying([&] { return bucket->objectInfo(key); });
            if (!info || !info->lastModified || !info->answered) continue;
            // The grace period is in the object's metadata too, so that a set within it is not read.
            const auto age = *info->answered - *info->lastModified;
            if (const auto found = info->metadata.find(graceMetadataName); found != info->metadata.end()) {
                const auto seconds = parseInteger(found->second);
                if (seconds && age < std::chrono::seconds(*seconds)) continue;
            }
            const std::optional<Bytes> data = co_await library.retrying([&] { return bucket->getObject(key); });
            if (!data) continue;
            const auto [retired, grace] = sharedSet(*data, bucket->location());
            if (age < grace) continue;
            const std::optional<std::size_t> deleted = co_await deleteSet(library, retired);
            if (!deleted) continue;
            co_await library.retrying([&] { return bucket->deleteObject(key); });
            if (*deleted > 0)
                Log::notice("library", "deleted " + std::to_string(*deleted) + " old files of " + retired.prefix +
                                           " after their grace period, as the bucket's record of them asked");
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::error("library",
                       "the old files that " + key + " names cannot be deleted now: " + errorDescription(failure));
    }
}

} // namespace

std::string OldFilesRecord::sharedPrefix(const std::optional<std::string>& folderPrefix) {
    std::string prefix = SiteFolder::key("old-files/");
    if (folderPrefix) prefix += hexEncode(sha256(*folderPrefix)).substr(0, 32) + "/";
    return prefix;
}

Async<void> OldFilesRecord::share(std::shared_ptr<Bucket> bucket, const RetiredFiles& retired,
                                  std::chrono::seconds grace, RetryPolicy policy) {
    const std::string key = sharedPrefix(retired.prefix) + randomUUID() + ".json";
    const std::string text = writeJson(sharedJson(retired, grace));
    ObjectHeaders headers = ObjectHeaders::noCacheJSON();
    headers.metadata[graceMetadataName] = std::to_string(grace.count());
    std::exception_ptr failure;
    try {
        co_await withRetries(policy, [&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody::fromText(text), headers, WriteCondition::absent());
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // The key is this write's alone: an object under it is this write's, landed.
    if (isCancellation(failure) || !co_await bucket->objectExists(key)) std::rethrow_exception(failure);
}

OldFilesRecord::OldFilesRecord(std::filesystem::path file, Clock now)
    : file_(std::move(file)), now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::chrono::seconds OldFilesRecord::gracePeriod(std::optional<double> oldDurationSeconds) {
    const std::chrono::seconds day = std::chrono::hours(24);
    if (!oldDurationSeconds || !std::isfinite(*oldDurationSeconds) || *oldDurationSeconds <= 0) return day;
    // Beyond about 300 years a length is no video's.
    const double seconds = std::min(std::ceil(*oldDurationSeconds), 1e10);
    return day + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

void OldFilesRecord::add(RetiredFiles retired) const {
    change(file_, [&](std::vector<RetiredFiles>& sets) { sets.push_back(std::move(retired)); });
}

std::vector<RetiredFiles> OldFilesRecord::all() const {
    try {
        const RecordFileLock lock(file_, what);
        return readRecord(file_);
    } catch (const std::exception&) {
        return {};
    }
}

Async<void> OldFilesRecord::deleteExpired(Library library, std::optional<std::string> prefix) const {
    library.pendingSwitches = nullptr;
    const BucketLocation& location = library.destination.bucket->location();
    const Timestamp now = now_();
    for (const RetiredFiles& retired : all()) {
        if (retired.bucket != location || (prefix && retired.prefix != *prefix) || now < retired.deleteAfter) continue;
        std::optional<std::size_t> deleted;
        std::exception_ptr failure;
        try {
            deleted = co_await deleteSet(library, retired);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("library",
                       "the old files of " + retired.prefix + " cannot be deleted now: " + errorDescription(failure));
            continue;
        }
        if (!deleted) continue;
        if (*deleted > 0)
            Log::notice("library", "deleted " + std::to_string(*deleted) + " old files of " + retired.prefix +
                                       " after their grace period");
        try {
            change(file_, [&](std::vector<RetiredFiles>& sets) { std::erase(sets, retired); });
        } catch (const std::exception& error) {
            Log::error("library", std::string(what) + " " + file_.string() + " cannot be written: " + error.what());
        }
    }
    std::exception_ptr failure;
    try {
        co_await deleteExpiredShared(library, prefix);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Log::error("library", "the bucket's record of old files cannot be read now: " + errorDescription(failure));
}

} // namespace QuarloCore
