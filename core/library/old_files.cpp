#include "library/old_files.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "library/library.h"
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
            for (const json::value& value : object.at("files").as_array()) {
                const json::object& file = value.as_object();
                ListedObject listed;
                listed.key = json::value_to<std::string>(file.at("key"));
                if (const auto* etag = file.if_contains("etag"); etag && !etag->is_null())
                    listed.etag = json::value_to<std::string>(*etag);
                retired.files.push_back(std::move(listed));
            }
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
        json::array files;
        for (const ListedObject& listed : retired.files)
            files.push_back(json::object{{"key", listed.key},
                                         {"etag", listed.etag ? json::value(*listed.etag) : json::value(nullptr)}});
        entries.push_back(json::object{{"account", retired.bucket.accountID},
                                       {"bucket", retired.bucket.bucket},
                                       {"folder", retired.folder},
                                       {"prefix", retired.prefix},
                                       {"deleteAfter", iso8601Style().format(retired.deleteAfter)},
                                       {"files", std::move(files)}});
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

} // namespace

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
}

} // namespace QuarloCore
