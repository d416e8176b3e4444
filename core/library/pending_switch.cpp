#include "library/pending_switch.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/open_uploads.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "library/local_folder_list.h"
#include "media/poster.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/task_group.h"
#include "platform/tasks.h"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <unistd.h>

namespace QuarloCore {

namespace {

constexpr std::string_view what = "the record of pending switches";
constexpr const char* masterName = "master.m3u8";
constexpr const char* mpdName = "manifest.mpd";

// A switch that a task of this process is finishing: another task of it (a library read and a
// folder read at once) waits while the claim lasts.
class FinishClaim {
public:
    FinishClaim(const std::filesystem::path& file, const PendingSwitch& pending)
        : key_(file.string() + '\n' + pending.bucket.accountID + '\n' + pending.bucket.bucket + '\n' + pending.prefix) {
        std::lock_guard lock(mutex());
        held_ = claimed().insert(key_).second;
    }
    ~FinishClaim() {
        if (!held_) return;
        std::lock_guard lock(mutex());
        claimed().erase(key_);
    }
    FinishClaim(const FinishClaim&) = delete;
    FinishClaim& operator=(const FinishClaim&) = delete;
    bool held() const { return held_; }

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static std::set<std::string>& claimed() {
        static std::set<std::string> keys;
        return keys;
    }
    std::string key_;
    bool held_ = false;
};

std::optional<std::string> optionalString(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value || value->is_null()) return std::nullopt;
    return json::value_to<std::string>(*value);
}

json::value optionalValue(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

std::vector<PendingSwitch> readRecord(const std::filesystem::path& file) {
    std::vector<PendingSwitch> switches;
    const bool read = LocalFolderList::read(file, "switches", what, [&](const json::object& object) {
        PendingSwitch pending;
        LocalFolderList::readFolder(object, pending.bucket, pending.folder, pending.prefix);
        pending.kind = json::value_to<std::string>(object.at("kind")) == "audio" ? PendingSwitch::Kind::audio
                                                                                 : PendingSwitch::Kind::video;
        pending.subfolder = json::value_to<std::string>(object.at("subfolder"));
        pending.master = json::value_to<std::string>(object.at("master"));
        pending.mpd = optionalString(object, "mpd");
        pending.oldMasterETag = json::value_to<std::string>(object.at("oldMasterETag"));
        pending.oldMPDETag = optionalString(object, "oldMPDETag");
        pending.built = VideoMetadata::fromJson(object.at("record"));
        pending.hasNewPoster = object.at("hasNewPoster").as_bool();
        // Records of earlier versions name no files and were made as the switch began.
        if (const auto* files = object.if_contains("files"))
            for (const json::value& file : files->as_array())
                pending.files.push_back(json::value_to<std::string>(file));
        if (const auto* uploading = object.if_contains("uploading")) pending.uploading = uploading->as_bool();
        pending.processID = object.at("process").to_number<std::int64_t>();
        pending.processStart = object.at("processStart").to_number<std::uint64_t>();
        switches.push_back(std::move(pending));
    });
    if (!read) switches.clear();
    return switches;
}

void writeRecord(const std::filesystem::path& file, const std::vector<PendingSwitch>& switches) {
    json::array entries;
    for (const PendingSwitch& pending : switches) {
        json::array files;
        for (const std::string& file : pending.files) files.emplace_back(file);
        json::object entry = LocalFolderList::folderEntry(pending.bucket, pending.folder, pending.prefix);
        entry["kind"] = pending.kind == PendingSwitch::Kind::audio ? "audio" : "video";
        entry["subfolder"] = pending.subfolder;
        entry["master"] = pending.master;
        entry["mpd"] = optionalValue(pending.mpd);
        entry["oldMasterETag"] = pending.oldMasterETag;
        entry["oldMPDETag"] = optionalValue(pending.oldMPDETag);
        entry["record"] = pending.built.toJson();
        entry["hasNewPoster"] = pending.hasNewPoster;
        entry["files"] = std::move(files);
        entry["uploading"] = pending.uploading;
        entry["process"] = pending.processID;
        entry["processStart"] = pending.processStart;
        entries.push_back(std::move(entry));
    }
    LocalFolderList::write(file, "switches", std::move(entries));
}

void change(const std::filesystem::path& file, const std::function<void(std::vector<PendingSwitch>&)>& edit) {
    const RecordFileLock lock(file, what);
    std::vector<PendingSwitch> switches = readRecord(file);
    edit(switches);
    writeRecord(file, switches);
}

bool sameFolder(const PendingSwitch& pending, const BucketLocation& bucket, const std::string& prefix) {
    return pending.bucket == bucket && pending.prefix == prefix;
}

// The same run's switch of the same folder.
bool sameSwitch(const PendingSwitch& a, const PendingSwitch& b) {
    return sameFolder(a, b.bucket, b.prefix) && a.processID == b.processID && a.processStart == b.processStart &&
           a.oldMasterETag == b.oldMasterETag && a.subfolder == b.subfolder;
}

// A manifest as this switch may find it: the old one (by its ETag, or absent when the folder
// had none) or the new text.
bool isOldOrNew(const std::optional<TaggedObject>& object, const std::optional<std::string>& oldETag,
                const std::string& text) {
    if (!object) return !oldETag;
    return (oldETag && object->etag == *oldETag) || decodeUTF8Lossy(object->data) == text;
}

// Whether the process that recorded the switch has ended: a process that still runs (this one,
// or another window's of this computer) owns its switch.
bool hasEnded(const PendingSwitch& pending) {
    return OpenUploadRecord::processStartTime(pending.processID) != std::optional<std::uint64_t>(pending.processStart);
}

bool isConflict(const std::exception_ptr& error) {
    return QuarloError::caseOf<QuarloError::Conflict>(error) != nullptr;
}

// Whether the manifest is the one the switch found.
bool isOld(const std::optional<TaggedObject>& object, const std::optional<std::string>& oldETag) {
    return object ? oldETag && object->etag == *oldETag : !oldETag;
}

// Deletes the switch's new files that are still in the bucket.
Async<void> deleteNewFiles(const Library& library, const PendingSwitch& pending) {
    std::vector<std::string> keys;
    for (const std::string& file : pending.files) keys.push_back(pending.prefix + file);
    if (keys.empty()) co_return;
    const auto bucket = library.destination.bucket;
    const std::vector<DeleteFailure> failures = co_await library.retrying([&] { return bucket->deleteObjects(keys); });
    if (!failures.empty()) throw QuarloError::notDeleted(failures);
}

// Whether every new file of the switch is in the bucket.
Async<bool> newFilesPresent(const Library& library, const PendingSwitch& pending) {
    const auto bucket = library.destination.bucket;
    const std::string subfolderPrefix = pending.prefix + pending.subfolder + "/";
    std::optional<std::set<std::string>> listed;
    for (const std::string& file : pending.files) {
        const std::string key = pending.prefix + file;
        if (key.starts_with(subfolderPrefix)) {
            if (!listed) {
                const std::vector<std::string> keys =
                    co_await library.retrying([&] { return bucket->listKeys(subfolderPrefix); });
                listed.emplace(keys.begin(), keys.end());
            }
            if (!listed->contains(key)) co_return false;
        } else if (!co_await library.retrying([&] { return bucket->objectExists(key); })) {
            co_return false;
        }
    }
    co_return true;
}

// After the switch's DASH manifest was written only while absent and its master playlist was
// refused: a move closes no DASH manifest of a folder that had none, so the write may have
// landed after the deletion of the old folder (the move's, or another) listed it for the last
// time. In a folder that has neither record nor master playlist any more, the manifest is
// removed again while it still holds the switch's text. A failure leaves it.
Async<void> removeFromDeletedFolder(const Library& library, const PendingSwitch& pending, const std::string& key,
                                    const std::string& text) {
    const auto bucket = library.destination.bucket;
    try {
        const Library::RecordFile file = co_await library.readRecordFile(pending.prefix + VideoMetadata::fileName);
        if (file.object || file.oversized) co_return;
        if (co_await library.retrying([&] { return bucket->objectExists(pending.prefix + masterName); })) co_return;
        const auto written = co_await library.retrying([&] { return bucket->getObject(key); });
        if (written && decodeUTF8Lossy(*written) == text)
            co_await library.retrying([&] { return bucket->deleteObject(key); });
    } catch (...) {
        // Left for a later clean-up of the folder.
    }
}

enum class Finish { finished, changedElsewhere, filesMissing, folderEnded };

// Moves that follow one another before a switch is finished.
constexpr int followedMoves = 8;

// Takes the switch to the folder its video lives in now: where a move took it, as the record
// of the folder it left says. False when the video was deleted there, or moved on too often.
Async<bool> followMoves(const Library& library, PendingSwitch& pending) {
    for (int moves = 0; moves <= followedMoves; ++moves) {
        const Library::RecordFile file = co_await library.readRecordFile(pending.prefix + VideoMetadata::fileName);
        if (!file.object) co_return true;
        const auto metadata = LibraryVideo::MetadataFile::fromBytes(std::span<const std::uint8_t>(file.object->data));
        const VideoMetadata* record = metadata.metadata();
        if (!record || !record->end) co_return true;
        const std::string* movedTo = record->end->movedTo();
        if (!movedTo) co_return false;
        pending.folder = *movedTo;
        pending.prefix = library.destination.folderPrefix(*movedTo);
    }
    co_return false;
}

// Copies the switch's new files from the folder `from` that they were written in, where a
// move that took the video on did not carry them (nothing named them yet); those gone from
// there are left out.
Async<void> copyNewFiles(const Library& library, const PendingSwitch& pending, const std::string& from) {
    const std::size_t limit = static_cast<std::size_t>(std::max(1, library.options.concurrency));
    co_await runSpawned<bool>(
        limit, pending.files.size(),
        [&](std::size_t i) -> Async<bool> {
            std::exception_ptr failure;
            try {
                co_await library.copyObject({from + pending.files[i], pending.prefix + pending.files[i]});
            } catch (...) {
                failure = std::current_exception();
            }
            const auto* status = QuarloError::caseOf<QuarloError::Status>(failure);
            if (failure && !(status && status->code == 404)) std::rethrow_exception(failure);
            co_return !failure;
        },
        [](std::size_t, bool&&) {});
}

// The steps of one switch in the folder `pending` names, its new files written in the folder
// `filesAt`. None when a write was refused, or the record says the video is ending, after the
// folder was read: a move may have taken the video on meanwhile. A switch whose folder another
// computer changed since is not this one's to finish; one whose new files are not all there
// never names them. The old files go through `keeping`, whose record keeps them for their
// grace period.
Async<std::optional<Finish>> finishIn(const Library& library, const Library& keeping, const PendingSwitch& pending,
                                      std::string& filesAt) {
    const auto bucket = library.destination.bucket;
    const std::string masterKey = pending.prefix + masterName;
    const std::string mpdKey = pending.prefix + mpdName;
    const auto master = co_await library.retrying([&] { return bucket->getTaggedObject(masterKey); });
    if (!master || !isOldOrNew(master, pending.oldMasterETag, pending.master)) co_return Finish::changedElsewhere;
    bool old = isOld(master, pending.oldMasterETag);
    if (pending.mpd) {
        const auto mpd = co_await library.retrying([&] { return bucket->getTaggedObject(mpdKey); });
        if (!isOldOrNew(mpd, pending.oldMPDETag, *pending.mpd)) co_return Finish::changedElsewhere;
        old = old && isOld(mpd, pending.oldMPDETag);
    }
    bool present = co_await newFilesPresent(library, pending);
    if (!present && filesAt != pending.prefix) {
        co_await copyNewFiles(library, pending, filesAt);
        present = co_await newFilesPresent(library, pending);
    }
    if (!present) {
        // Nothing names what is left of them while the old manifests stay.
        if (old) co_await deleteNewFiles(library, pending);
        co_return Finish::filesMissing;
    }
    filesAt = pending.prefix;

    // The manifests in the order of the switch, under the old ETags: a write refused because
    // the new text is there already counts as done.
    std::exception_ptr failure;
    bool mpdCreated = false; // the DASH manifest written where the folder had none
    try {
        if (pending.mpd) {
            co_await library.writeText(*pending.mpd, mpdName, mpdKey,
                                       pending.oldMPDETag ? WriteCondition::unchanged(*pending.oldMPDETag)
                                                          : WriteCondition::absent());
            mpdCreated = !pending.oldMPDETag;
        }
        co_await library.writeText(pending.master, masterName, masterKey,
                                   WriteCondition::unchanged(pending.oldMasterETag));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isConflict(failure)) std::rethrow_exception(failure);
        if (mpdCreated) co_await uncancellable(removeFromDeletedFolder(library, pending, mpdKey, *pending.mpd));
        co_return std::nullopt;
    }

    // The old version's length, unless an earlier attempt wrote the record already.
    std::optional<double> oldDuration;
    bool ending = false;
    const LibraryVideo switched = co_await library.rewriteMetadata(pending.folder, [&](const LibraryVideo& stored) {
        ending = stored.metadata() && stored.metadata()->end && stored.metadata()->end->movedTo();
        if (ending) return std::optional<VideoMetadata>();
        const VideoMetadata record = Library::requireChangeable(stored);
        oldDuration = record.duration;
        VideoMetadata changed = record;
        pending.applyTo(changed);
        if (changed == record) return std::optional<VideoMetadata>();
        changed.updated = VideoMetadata::timestampNow();
        return std::optional<VideoMetadata>(std::move(changed));
    });
    if (ending) co_return std::nullopt;
    const VideoMetadata changed = Library::requireChangeable(switched);
    if (pending.kind == PendingSwitch::Kind::video) {
        if (pending.hasNewPoster && changed.poster)
            if (auto jpeg = co_await library.posterData(switched))
                co_await library.writePosterAlias(Poster::fromJPEG(std::move(*jpeg)), switched);
        co_await keeping.deleteOldFiles(switched, changed, pending.subfolder, oldDuration);
    } else {
        co_await keeping.deleteOldAudioFiles(switched, pending.subfolder, oldDuration);
    }
    co_return Finish::finished;
}

// One switch, in the folder its video lives in now (`pending` is taken there). A write refused
// because a move took the video on since the folder was read (the move's mark, or its closing
// writes of the old manifests) is made again in the new folder, where the move carried what
// the switch had written: the new files are copied there when it did not.
Async<Finish> finish(const Library& library, const Library& keeping, PendingSwitch& pending) {
    std::string filesAt = pending.prefix;
    for (int moves = 0; moves <= followedMoves; ++moves) {
        const std::string before = pending.prefix;
        if (!co_await followMoves(library, pending)) co_return Finish::folderEnded;
        if (moves > 0 && pending.prefix == before) co_return Finish::changedElsewhere;
        if (const auto finished = co_await finishIn(library, keeping, pending, filesAt)) co_return *finished;
    }
    co_return Finish::changedElsewhere;
}

// What became of an interrupted replacement of `pending`'s folder, met in `at`'s, for the log.
std::string outcomeText(const PendingSwitch& pending, const PendingSwitch& at, std::optional<Finish> finish) {
    const std::string& prefix = pending.prefix;
    if (!finish) return "deleted the new files of the replacement of " + prefix + " stopped while they uploaded";
    const std::string moved = at.prefix == prefix ? "" : " (moved to " + at.prefix + ")";
    switch (*finish) {
    case Finish::finished: return "finished the interrupted replacement of " + prefix + moved;
    case Finish::changedElsewhere: break;
    case Finish::filesMissing:
        return "dropped the interrupted replacement of " + prefix + moved + ": some of its new files are gone";
    case Finish::folderEnded:
        return "dropped the interrupted replacement of " + prefix + ": a different computer deleted the video";
    }
    return "dropped the interrupted replacement of " + prefix + moved +
           ": a different computer changed the folder since";
}

} // namespace

void PendingSwitch::applyTo(VideoMetadata& record) const {
    record.audio = built.audio;
    if (kind == Kind::audio) {
        record.unknownAudioLoudness.reset();
        return;
    }
    if (hasNewPoster) record.poster = built.poster;
    record.duration = built.duration;
    record.size = built.size;
}

PendingSwitchRecord::PendingSwitchRecord(std::filesystem::path file, OldFilesRecord::Clock now)
    : file_(std::move(file)), oldFiles_(file_.parent_path() / OldFilesRecord::fileName, std::move(now)) {}

void PendingSwitchRecord::add(PendingSwitch pending) const {
    pending.processID = ::getpid();
    pending.processStart = OpenUploadRecord::processStartTime(pending.processID).value_or(0);
    change(file_, [&](std::vector<PendingSwitch>& switches) {
        std::erase_if(switches, [&](const PendingSwitch& recorded) {
            return sameFolder(recorded, pending.bucket, pending.prefix);
        });
        switches.push_back(std::move(pending));
    });
}

void PendingSwitchRecord::remove(const BucketLocation& bucket, const std::string& prefix) const noexcept {
    try {
        change(file_, [&](std::vector<PendingSwitch>& switches) {
            std::erase_if(switches,
                          [&](const PendingSwitch& recorded) { return sameFolder(recorded, bucket, prefix); });
        });
    } catch (const std::exception& error) {
        Log::error("library", std::string(what) + " " + file_.string() + " cannot be written: " + error.what());
    }
}

std::vector<PendingSwitch> PendingSwitchRecord::switches() const {
    try {
        const RecordFileLock lock(file_, what);
        return readRecord(file_);
    } catch (const std::exception&) {
        return {};
    }
}

bool PendingSwitchRecord::hasStopped(const BucketLocation& bucket, const std::string& prefix) const {
    const std::vector<PendingSwitch> recorded = switches();
    return std::any_of(recorded.begin(), recorded.end(), [&](const PendingSwitch& pending) {
        return sameFolder(pending, bucket, prefix) && hasEnded(pending);
    });
}

Async<void> PendingSwitchRecord::finishUnfinished(Library library, std::optional<std::string> prefix) const {
    const Library keeping = library;
    library.pendingSwitches = nullptr; // its own reads finish nothing
    const BucketLocation& location = library.destination.bucket->location();
    for (const PendingSwitch& pending : switches()) {
        if (pending.bucket != location || (prefix && pending.prefix != *prefix)) continue;
        if (!hasEnded(pending)) continue;
        // Another task of this process finishing it is waited for: what reads after this call
        // reads the switched folder.
        std::optional<FinishClaim> claim;
        while (!claim.emplace(file_, pending).held()) {
            claim.reset();
            co_await sleep(std::chrono::milliseconds(20));
        }
        // Another task may have finished it since the list was read.
        const std::vector<PendingSwitch> now = switches();
        if (std::none_of(now.begin(), now.end(),
                         [&](const PendingSwitch& recorded) { return sameSwitch(recorded, pending); }))
            continue;
        // A switch stopped before it began: no manifest names its files.
        std::optional<Finish> finished;
        PendingSwitch at = pending;
        std::exception_ptr failure;
        try {
            if (pending.uploading)
                co_await deleteNewFiles(library, pending);
            else
                finished = co_await finish(library, keeping, at);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("library", "the interrupted replacement of " + pending.prefix +
                                      " cannot be finished now: " + errorDescription(failure));
            continue;
        }
        Log::notice("library", outcomeText(pending, at, finished));
        // Only this switch goes: a newer one of the folder stays.
        try {
            change(file_, [&](std::vector<PendingSwitch>& switches) {
                std::erase_if(switches, [&](const PendingSwitch& recorded) { return sameSwitch(recorded, pending); });
            });
        } catch (const std::exception& error) {
            Log::error("library", std::string(what) + " " + file_.string() + " cannot be written: " + error.what());
        }
    }
    co_await oldFiles_.deleteExpired(library, prefix);
}

} // namespace QuarloCore
