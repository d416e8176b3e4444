#include "library/pending_poster.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/object_rewrite.h"
#include "foundation/open_uploads.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "library/library.h"
#include "library/local_folder_list.h"
#include "media/poster.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <unistd.h>

namespace QuarloCore {

namespace {

constexpr std::string_view what = "the record of pending poster changes";

// The changes that a task of this process runs or finishes now, by their write ids.
std::mutex runningMutex;
std::set<std::string>& running() {
    static std::set<std::string> ids;
    return ids;
}

// Takes the change for this task; false when another task of this process has it.
bool take(const std::string& writeID) {
    std::lock_guard lock(runningMutex);
    return running().insert(writeID).second;
}

void release(const std::string& writeID) {
    std::lock_guard lock(runningMutex);
    running().erase(writeID);
}

std::uint64_t thisProcessStart() {
    static const std::uint64_t start = OpenUploadRecord::processStartTime(::getpid()).value_or(0);
    return start;
}

std::vector<PendingPoster> readChanges(const std::filesystem::path& file) {
    std::vector<PendingPoster> changes;
    const bool read = LocalFolderList::read(file, "changes", what, [&](const json::object& object) {
        PendingPoster change;
        LocalFolderList::readFolder(object, change.bucket, change.folder, change.prefix);
        if (const auto* old = object.if_contains("old"); old && !old->is_null())
            change.oldName = json::value_to<std::string>(*old);
        change.newName = json::value_to<std::string>(object.at("new"));
        change.writeID = json::value_to<std::string>(object.at("writeID"));
        change.processID = object.at("process").to_number<std::int64_t>();
        change.processStart = object.at("processStart").to_number<std::uint64_t>();
        changes.push_back(std::move(change));
    });
    if (!read) changes.clear();
    return changes;
}

void editChanges(const std::filesystem::path& file, const std::function<void(std::vector<PendingPoster>&)>& edit) {
    const RecordFileLock lock(file, what);
    std::vector<PendingPoster> changes = readChanges(file);
    edit(changes);
    json::array entries;
    for (const PendingPoster& change : changes) {
        json::object entry = LocalFolderList::folderEntry(change.bucket, change.folder, change.prefix);
        entry["old"] = change.oldName ? json::value(*change.oldName) : json::value(nullptr);
        entry["new"] = change.newName;
        entry["writeID"] = change.writeID;
        entry["process"] = change.processID;
        entry["processStart"] = change.processStart;
        entries.push_back(std::move(entry));
    }
    LocalFolderList::write(file, "changes", std::move(entries));
}

// Whether a task runs the change now: in this process one that holds it, in another process
// one that still runs.
bool isRunning(const PendingPoster& change) {
    if (change.processID == ::getpid() && change.processStart == thisProcessStart()) {
        std::lock_guard lock(runningMutex);
        return running().contains(change.writeID);
    }
    return OpenUploadRecord::processStartTime(change.processID) == std::optional<std::uint64_t>(change.processStart);
}

// What the folder's record says of the change, read back now.
struct RecordState {
    std::optional<std::string> named; // the poster file the record names
    bool landed = false;              // the change's write is in the record
    bool ending = false;              // the record says the folder is going (a deletion or a move)
};

// None when the record cannot tell (a record too long or that does not read).
Async<std::optional<RecordState>> recordState(const Library& library, const PendingPoster& change) {
    const Library::RecordFile file = co_await library.readRecordFile(change.prefix + VideoMetadata::fileName);
    RecordState state;
    if (file.oversized) co_return std::nullopt;
    if (!file.object) co_return state; // the folder went (a deletion or a move came since)
    const auto record = LibraryVideo::MetadataFile::fromBytes(std::span<const std::uint8_t>(file.object->data));
    const VideoMetadata* metadata = record.metadata();
    if (!metadata) co_return std::nullopt;
    if (metadata->poster) state.named = metadata->poster->name;
    state.ending = metadata->end.has_value();
    const std::vector<std::string> ids =
        ObjectRewrite::writeIDs(file.object->data, std::string(Library::recordWriteIDsMember));
    state.landed = std::find(ids.begin(), ids.end(), change.writeID) != ids.end() || state.named == change.newName;
    co_return state;
}

// Makes "poster.jpg" show the poster the record names where it shows the change's image and
// the record names another; in a folder that is going, the change's image goes instead. A
// "poster.jpg" that another computer wrote since stays.
Async<void> restoreAlias(const Library& library, const PendingPoster& change, const RecordState& state) {
    if (state.named == change.newName) co_return;
    const auto bucket = library.destination.bucket;
    const std::string aliasKey = change.prefix + "poster.jpg";
    const auto written = co_await library.retrying([&] { return bucket->getObject(change.prefix + change.newName); });
    if (!written) co_return; // the change never came as far as "poster.jpg"
    const auto alias = co_await library.retrying([&] { return bucket->getTaggedObject(aliasKey); });
    if (!alias || alias->data != *written) co_return;
    std::optional<Bytes> shown;
    if (state.named && !state.ending)
        shown = co_await library.retrying([&] { return bucket->getObject(change.prefix + *state.named); });
    if (!shown) {
        co_await library.retrying([&] { return bucket->deleteObject(aliasKey); });
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await library.retrying([&]() -> Async<void> {
            co_await bucket->putObject(aliasKey, RequestBody(*shown), ObjectHeaders::posterJPEG(),
                                       WriteCondition::unchanged(alias->etag));
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !QuarloError::caseOf<QuarloError::Conflict>(failure)) std::rethrow_exception(failure);
}

// Completes a change whose write landed (the replaced poster file goes) or undoes one whose
// write did not (the new poster file goes), after "poster.jpg" shows what the record names. A
// file that the record names, or that a user named, stays.
Async<void> finish(const Library& library, const PendingPoster& change, const RecordState& state) {
    co_await restoreAlias(library, change, state);
    const std::optional<std::string> unnamed = state.landed ? change.oldName : std::optional(change.newName);
    if (!unnamed || unnamed == state.named || !Poster::isGeneratedName(*unnamed)) co_return;
    if (change.oldName == change.newName) co_return; // the same image again: one file
    const auto bucket = library.destination.bucket;
    co_await library.retrying([&] { return bucket->deleteObject(change.prefix + *unnamed); });
}

} // namespace

PendingPosterRecord::PendingPosterRecord(std::filesystem::path file) : file_(std::move(file)) {}

void PendingPosterRecord::add(const PendingPoster& change) const {
    editChanges(file_, [&](std::vector<PendingPoster>& changes) { changes.push_back(change); });
}

void PendingPosterRecord::remove(const PendingPoster& change) const noexcept {
    try {
        editChanges(file_, [&](std::vector<PendingPoster>& changes) { std::erase(changes, change); });
    } catch (const std::exception& error) {
        Log::error("library", std::string(what) + " " + file_.string() + " cannot be written: " + error.what());
    }
}

std::vector<PendingPoster> PendingPosterRecord::changes() const {
    // A read of the library asks each time: without a record it makes no lock file either.
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing)) return {};
    try {
        const RecordFileLock lock(file_, what);
        return readChanges(file_);
    } catch (const std::exception&) {
        return {};
    }
}

Async<void> PendingPosterRecord::finishUnfinished(Library library) const {
    library.pendingSwitches = nullptr;
    library.pendingPosters = nullptr;
    const BucketLocation& location = library.destination.bucket->location();
    for (const PendingPoster& change : changes()) {
        if (change.bucket != location || isRunning(change) || !take(change.writeID)) continue;
        struct Release {
            std::string id;
            ~Release() { release(id); }
        } released{change.writeID};
        // Another task may have finished it since the list was read.
        const std::vector<PendingPoster> now = changes();
        if (std::find(now.begin(), now.end(), change) == now.end()) continue;
        std::exception_ptr failure;
        std::optional<RecordState> state;
        try {
            state = co_await recordState(library, change);
            if (state) co_await finish(library, change, *state);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("library", "the interrupted poster change of " + change.prefix +
                                      " cannot be finished now: " + errorDescription(failure));
            continue;
        }
        if (!state)
            Log::error("library",
                       "dropped the interrupted poster change of " + change.prefix + ": its record does not read");
        else
            Log::notice("library", std::string(state->landed ? "completed" : "undid") +
                                       " the interrupted poster change of " + change.prefix);
        remove(change);
    }
}

PendingPosterRecord::Entry::Entry(std::shared_ptr<const PendingPosterRecord> record, PendingPoster change)
    : record_(std::move(record)), change_(std::move(change)) {
    change_.processID = ::getpid();
    change_.processStart = thisProcessStart();
    if (!take(change_.writeID)) throw std::logic_error("a poster change's write id is taken");
    try {
        record_->add(change_);
    } catch (...) {
        release(change_.writeID);
        throw;
    }
}

PendingPosterRecord::Entry::~Entry() {
    if (!kept_) record_->remove(change_);
    release(change_.writeID);
}

} // namespace QuarloCore
