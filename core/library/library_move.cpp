// Moving a published video to a new folder: its record written there, every other object
// copied in the bucket stage by stage (the master playlist last); then the old record says that
// the video moved, on the ETag of the record whose changes the new folder carries, the old root
// manifests are closed on the ETags of the texts the new folder holds, and the old folder is
// deleted.
#include "foundation/bucket.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "library/manifest_switch.h"
#include "library/naming.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "platform/task_group.h"
#include "platform/tasks.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace QuarloCore {

namespace {

bool isPlaylistName(std::string_view name) { return name.ends_with(".m3u8") || name.ends_with(".mpd"); }

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// A reference of a manifest as a key: relative to the folder of `base` (a key); none for an
// absolute address or one that leaves the video's folder.
std::optional<std::string> resolvedKey(std::string_view reference, std::string_view base, std::string_view prefix) {
    if (reference.empty() || reference.find("://") != std::string_view::npos || reference.starts_with('/'))
        return std::nullopt;
    const auto query = reference.find_first_of("?#");
    if (query != std::string_view::npos) reference = reference.substr(0, query);
    const auto slash = base.rfind('/');
    std::string key = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    key += reference;
    if (!key.starts_with(prefix) || key.find("..") != std::string::npos) return std::nullopt;
    return key;
}

// The URIs of a playlist: its URI lines and the URI attributes of its tags.
std::vector<std::string> playlistReferences(std::string_view text) {
    std::vector<std::string> references;
    for (const auto& line : playlistLines(text)) {
        if (line.empty()) continue;
        if (!line.starts_with('#')) {
            references.push_back(line);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto attributes = playlistAttributes(std::string_view(line).substr(colon + 1));
        if (const auto uri = attributes.find("URI"); uri != attributes.end()) references.push_back(uri->second);
    }
    return references;
}

// The media a DASH manifest names, relative to the folder: initialization segments, segment
// files and base addresses. Throws QuarloError::manifest for a manifest that does not read.
std::vector<std::string> mpdReferences(std::string_view text) {
    pugi::xml_document document;
    const auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw QuarloError::manifest(std::string("MPD XML: ") + parsed.description());
    std::vector<std::string> references;
    for (const pugi::xml_node node : descendantElements(document)) {
        const std::string_view name = node.name();
        if (name == "Initialization")
            references.emplace_back(node.attribute("sourceURL").value());
        else if (name == "SegmentURL")
            references.emplace_back(node.attribute("media").value());
        else if (name == "BaseURL")
            references.emplace_back(node.text().get());
    }
    return references;
}

bool isNotFound(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status && status->code == 404;
}

// The objects of a move, copied stage by stage; the root manifests are written as `manifests`
// holds them (by their old keys), so that they name what was copied. An object that is gone
// (a poster another computer's change replaced, old media a replacement deleted) is left out:
// the record or manifests that named it have changed, and the move carries them. Returns the
// sources copied.
Async<std::set<std::string>> copyInStages(const Library& library, const std::vector<Library::ObjectCopy>& copies,
                                          const std::map<std::string, std::string>& manifests,
                                          const LibraryVideo& from) {
    const std::size_t limit = static_cast<std::size_t>(std::max(1, library.options.concurrency));
    std::set<std::string> copied;
    for (const auto& stage : Library::copyStages(copies, from)) {
        co_await runSpawned<bool>(
            limit, stage.size(),
            [&](std::size_t i) -> Async<bool> {
                const auto manifest = manifests.find(stage[i].source);
                if (manifest != manifests.end()) {
                    const std::string fileName = manifest->first.substr(from.prefix.size());
                    co_await library.writeText(manifest->second, fileName, stage[i].target, std::nullopt);
                    co_return true;
                }
                std::exception_ptr failure;
                try {
                    co_await library.copyObject(stage[i]);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && !isNotFound(failure)) std::rethrow_exception(failure);
                co_return !failure;
            },
            [&](std::size_t i, bool&& done) {
                if (done) copied.insert(stage[i].source);
            });
    }
    co_return copied;
}

// The poster files a record names in a folder.
std::set<std::string> posterKeys(const VideoMetadata& record, const LibraryVideo& folder) {
    if (!record.poster) return {};
    return {folder.key(record.poster->name), folder.key("poster.jpg")};
}

// What a move has put in its new folder, by the keys of the old one.
struct MoveState {
    std::string name; // the new folder
    std::string newPrefix;
    LibraryVideo from;                            // the old folder as first read
    std::map<std::string, std::string> manifests; // the root manifests as written in the new folder
    std::set<std::string> copied;                 // the old keys copied or written
    std::set<std::string> attempted;              // and those that may have been
    VideoMetadata carried;                        // the old record whose changes the new one holds
    std::vector<std::string> markedWriteIDs;      // the write ids of the old record the mark was written over
    bool isCarried(const VideoMetadata& record) const {
        VideoMetadata unchangedAt = record;
        unchangedAt.updated = carried.updated;
        return unchangedAt == carried;
    }
    std::string target(const std::string& key) const { return newPrefix + key.substr(from.prefix.size()); }
};

// Copies what the old folder's manifests name now and the new folder lacks, and every playlist
// they name (a playlist may have been written again in place), then the root manifests.
Async<void> carryFiles(const Library& library, MoveState& state, const Library::NamedFiles& named) {
    const auto bucket = library.destination.bucket;
    const auto keys = co_await library.retrying([&] { return bucket->listKeys(state.from.prefix); });
    const std::set<std::string> present(keys.begin(), keys.end());
    std::vector<Library::ObjectCopy> copies;
    for (const auto& key : named.keys) {
        if (!present.contains(key) || key == state.from.metadataKey()) continue;
        if (state.copied.contains(key) && !isPlaylistName(key) && !named.manifests.contains(key)) continue;
        copies.emplace_back(key, state.target(key));
    }
    for (const auto& copy : copies) state.attempted.insert(copy.source);
    const auto copied = co_await copyInStages(library, copies, named.manifests, state.from);
    state.copied.insert(copied.begin(), copied.end());
    state.manifests = named.manifests;
}

// Writes the new folder's "poster.jpg" from the poster file its record names.
Async<void> writePosterAliasFrom(const Library& library, const LibraryVideo& folder, const PosterFile& poster) {
    const auto bucket = library.destination.bucket;
    const auto data = co_await library.retrying([&] { return bucket->getObject(folder.key(poster.name)); });
    if (!data) co_return;
    co_await library.retrying([&]() -> Async<void> {
        co_await bucket->putObject(folder.key("poster.jpg"), RequestBody(*data), ObjectHeaders::posterJPEG());
    });
}

// Brings into the new folder what was saved in the old one since the state's last carry: the
// files its manifests name now, its poster file and the fields of its record, each written
// over the new record as stored (where another computer may have saved too).
Async<LibraryVideo> carryChanges(const Library& library, MoveState& state, const LibraryVideo& now,
                                 const VideoMetadata& current) {
    const std::optional<Library::NamedFiles> named = co_await library.namedFiles(now);
    if (!named) throw QuarloError::metadata("cannot move " + curlyQuoted(state.from.folder) + ": it is not playable");
    if (named->manifests != state.manifests || current.poster != state.carried.poster)
        co_await carryFiles(library, state, *named);
    const VideoMetadata read = state.carried;
    LibraryVideo moved =
        co_await library.rewriteMetadata(state.name, [&](const LibraryVideo& stored) -> std::optional<VideoMetadata> {
            VideoMetadata merged = Library::requireChangeable(stored);
            merged = withChangedMembers(merged, read, current, &VideoMetadata::poster, &VideoMetadata::duration,
                                        &VideoMetadata::size, &VideoMetadata::created, &VideoMetadata::audio,
                                        &VideoMetadata::unknownAudioLoudness);
            merged.details = VideoDetails::withChanges(merged.details, read.details, current.details);
            merged.updated = VideoMetadata::timestampNow();
            return merged;
        });
    state.carried = current;
    co_return moved;
}

// Throws the refusal of a folder whose record says it is ending.
void refuseEnded(const LibraryVideo& video, std::string_view doing) {
    if (const VideoMetadata* record = video.metadata(); record && record->end)
        throw record->end->refusal(video.folder, doing);
}

bool isConflictOn(const std::exception_ptr& error, const std::string& key) {
    const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(error);
    return conflict && conflict->key == key;
}

// How the old record reads: the folder with it.
struct OldRecord {
    LibraryVideo video;
    bool saysMovedTo(const std::string& name) const {
        const VideoMetadata* record = video.metadata();
        return record && record->end && record->end->movedTo() && *record->end->movedTo() == name;
    }
};

OldRecord oldRecordOf(const LibraryVideo& from, const Library::RecordFile& file) {
    std::optional<std::span<const std::uint8_t>> bytes;
    if (file.object) bytes = std::span<const std::uint8_t>(file.object->data);
    return OldRecord{LibraryVideo(
        from.folder, from.prefix,
        file.oversized ? LibraryVideo::MetadataFile::oversized() : LibraryVideo::MetadataFile::fromBytes(bytes), true)};
}

// The rounds that end the old record's life: each writes it, saying where the video moved, on
// the ETag of a record whose changes the new folder holds, with the write ids of the saves
// before it, so that a save whose answer was lost finds its write there. A record that holds
// changes the new folder lacks is carried first and a new round begins; a record that says
// another computer moved or deleted the video ends the move. Returns the new folder as its
// record was last written.
Async<LibraryVideo> endOldRecord(const Library& library, MoveState& state, LibraryVideo moved) {
    const std::string key = state.from.metadataKey();
    const ObjectRewrite mark{library.destination.bucket, key, ObjectHeaders::noCacheJSON(), library.retryPolicy(),
                             std::string(Library::recordWriteIDsMember)};
    for (int round = 0;; ++round) {
        co_await checkCancellation();
        if (round == ObjectRewrite::maxWrites) throw Library::recordConflictError(state.from.folder);
        Library::RecordFile file;
        std::optional<OldRecord> uncarried; // the record as read, when it holds changes to carry first
        std::exception_ptr failure;
        try {
            // Once sent, the mark's outcome is learnt whatever the caller does.
            co_await uncancellable(mark.run(
                [&]() -> Async<std::optional<TaggedObject>> {
                    file = co_await library.readRecordFile(key);
                    co_return file.object;
                },
                [&](const std::optional<TaggedObject>&) -> std::optional<Bytes> {
                    if (!file.object && !file.oversized) {
                        // A folder that plays without a record gets the mark as its record, written
                        // only while it has none: a save that comes later is refused by it, and
                        // one that landed before is carried in the next round.
                        if (!std::holds_alternative<LibraryVideo::MetadataFile::Missing>(state.from.metadataFile.value))
                            throw QuarloError::metadata("cannot move " + curlyQuoted(state.from.folder) + ": its " +
                                                        VideoMetadata::fileName + " was deleted");
                        state.markedWriteIDs.clear();
                        VideoMetadata ending = state.carried;
                        ending.end = FolderEnd::moved(state.name);
                        return ending.jsonData();
                    }
                    OldRecord old = oldRecordOf(state.from, file);
                    state.markedWriteIDs =
                        file.object
                            ? ObjectRewrite::writeIDs(file.object->data, std::string(Library::recordWriteIDsMember))
                            : std::vector<std::string>{};
                    if (old.saysMovedTo(state.name)) return std::nullopt; // an earlier write landed
                    refuseEnded(old.video, "move");
                    const VideoMetadata current = Library::requireChangeable(old.video);
                    if (!state.isCarried(current)) {
                        uncarried = std::move(old);
                        throw QuarloError::conflict(key);
                    }
                    VideoMetadata ending = current;
                    ending.end = FolderEnd::moved(state.name);
                    return ending.jsonData();
                }));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return moved;
        if (!uncarried) {
            if (ObjectRewrite::isExhausted(failure, key)) throw Library::recordConflictError(state.from.folder);
            std::rethrow_exception(failure);
        }
        moved = co_await carryChanges(library, state, uncarried->video, *uncarried->video.metadata());
    }
}

// Writes the write ids of the marked old record into the new folder's record, after its own, on
// the ETag read: the saves they name were carried, and one whose answer was lost finds its write
// there once the old folder is gone.
Async<void> keepCarriedWriteIDs(const Library& library, const MoveState& state) {
    const std::string member(Library::recordWriteIDsMember);
    const ObjectRewrite keep{library.destination.bucket, state.newPrefix + VideoMetadata::fileName,
                             ObjectHeaders::noCacheJSON(), library.retryPolicy()};
    co_await keep.run([&](const std::optional<TaggedObject>& stored) -> std::optional<Bytes> {
        if (!stored) return std::nullopt;
        std::vector<std::string> ids = ObjectRewrite::writeIDs(stored->data, member);
        bool added = false;
        for (const auto& id : state.markedWriteIDs)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
                added = true;
            }
        if (!added) return std::nullopt;
        return ObjectRewrite::withWriteIDs(stored->data, ids, member, true);
    });
}

// A root manifest of the old folder written over by the move: its text as the new folder
// holds it, and the text that took its place.
struct ClosedManifest {
    std::string text;
    std::string closing;
};

// `text` with a comment line at its end: a manifest that plays as before under another ETag.
std::string closingText(const std::string& key, const std::string& text) {
    std::string closing = text;
    if (!closing.empty() && closing.back() != '\n') closing += '\n';
    closing += key.ends_with(".mpd") ? "<!-- moved -->\n" : "# moved\n";
    return closing;
}

// Whether the root manifests read play different media: a switch between its two writes.
bool isHalfSwitched(const std::map<std::string, std::string>& texts, const LibraryVideo& folder) {
    const auto master = texts.find(folder.hlsKey());
    const auto mpd = texts.find(folder.dashKey());
    if (master == texts.end() || mpd == texts.end()) return false;
    try {
        return !playSameMedia(master->second, mpd->second);
    } catch (...) {
        return false; // a manifest of its own kind: not one a switch wrote
    }
}

// How long the closing of a master playlist waits for the switch whose DASH manifest is there.
constexpr int halfSwitchedWaits = 10;
constexpr auto halfSwitchedWait = std::chrono::milliseconds(200);

// After the old record says where the video moved, no save of it lands any more, but a change
// of manifests that read them before may still. Each root manifest is written over on the ETag
// of the text the new folder holds, the DASH manifest first as a switch writes them, with a
// text that plays as before: a switch that comes later is refused on both, and one that landed
// before is carried into the new folder first. The master playlist of a switch whose DASH
// manifest is there is waited for a while, never closed under it. Nothing written in the old
// folder after this is lost with it.
Async<void> closeManifests(const Library& library, MoveState& state) {
    const auto bucket = library.destination.bucket;
    const LibraryVideo carried(state.from.folder, state.from.prefix, LibraryVideo::MetadataFile::valid(state.carried),
                               true);
    std::map<std::string, ClosedManifest> closed;
    // A manifest read as this move's closing text is read as the text it closed.
    const auto opened = [&](const std::string& key, std::string text) {
        const auto found = closed.find(key);
        return found != closed.end() && found->second.closing == text ? found->second.text : text;
    };
    const std::string keys[] = {state.from.dashKey(), state.from.hlsKey()};
    int waits = 0;
    for (int round = 0;; ++round) {
        co_await checkCancellation();
        if (round == 2 * ObjectRewrite::maxWrites)
            throw QuarloError::metadata("other computers kept changing the playlists of " +
                                        curlyQuoted(state.from.folder) + " while Quarlo moved it");
        std::map<std::string, TaggedObject> read;
        std::map<std::string, std::string> texts;
        for (const std::string& key : keys) {
            auto object = co_await library.retrying([&] { return bucket->getTaggedObject(key); });
            if (!object) continue;
            texts.emplace(key, opened(key, decodeUTF8Lossy(object->data)));
            read.emplace(key, std::move(*object));
        }
        if (texts != state.manifests) {
            std::optional<Library::NamedFiles> named = co_await library.namedFiles(carried);
            if (!named)
                throw QuarloError::metadata("cannot move " + curlyQuoted(state.from.folder) + ": it is not playable");
            for (auto& [key, text] : named->manifests) text = opened(key, std::move(text));
            co_await carryFiles(library, state, *named);
            continue;
        }
        bool refused = false;
        bool waiting = false;
        for (const std::string& key : keys) {
            const auto object = read.find(key);
            if (object == read.end()) continue;
            if (key == state.from.hlsKey() && isHalfSwitched(texts, state.from)) {
                // A switch that does not come has stopped (another computer's, most often): its
                // master is left open in the old folder, and the folder kept, for it to be finished.
                if (waits == halfSwitchedWaits)
                    throw QuarloError::metadata(
                        "a replacement of its media is not finished; its files are kept there until then");
                waiting = true;
                break;
            }
            const std::string& text = texts.at(key);
            const std::string closing = closingText(key, text);
            if (decodeUTF8Lossy(object->second.data) == closing) continue;
            std::exception_ptr failure;
            try {
                co_await library.writeText(closing, key.substr(state.from.prefix.size()), key,
                                           WriteCondition::unchanged(object->second.etag));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && !isConflictOn(failure, key)) std::rethrow_exception(failure);
            if (failure) {
                refused = true;
                break;
            }
            closed[key] = ClosedManifest{text, closing};
        }
        if (waiting) {
            ++waits;
            --round;
            co_await sleep(halfSwitchedWait);
            continue;
        }
        if (!refused) co_return;
    }
}

} // namespace

std::array<std::vector<Library::ObjectCopy>, 3> Library::copyStages(const std::vector<ObjectCopy>& copies,
                                                                    const LibraryVideo& video) {
    std::array<std::vector<ObjectCopy>, 3> stages;
    const std::string master = video.hlsKey();
    for (const auto& copy : copies) {
        const std::string_view name =
            copy.source.size() >= video.prefix.size() ? std::string_view(copy.source).substr(video.prefix.size()) : "";
        if (copy.source == master)
            stages[2].push_back(copy);
        else if (isPlaylistName(name))
            stages[1].push_back(copy);
        else
            stages[0].push_back(copy);
    }
    return stages;
}

Async<void> Library::copyObject(ObjectCopy copy) const {
    const auto bucket = destination.bucket;
    co_await retrying([&] { return bucket->copyObject(copy.source, copy.target); });
}

Async<std::optional<Library::NamedFiles>> Library::namedFiles(LibraryVideo video) const {
    const auto bucket = destination.bucket;
    const auto master = co_await retrying([&] { return bucket->getObject(video.hlsKey()); });
    if (!master) co_return std::nullopt;
    const auto mpd = co_await retrying([&] { return bucket->getObject(video.dashKey()); });
    NamedFiles named;
    named.manifests.emplace(video.hlsKey(), decodeUTF8Lossy(*master));
    if (mpd) named.manifests.emplace(video.dashKey(), decodeUTF8Lossy(*mpd));
    named.keys.insert(video.hlsKey());
    if (mpd) named.keys.insert(video.dashKey());
    if (const VideoMetadata* record = video.metadata(); record && record->poster) {
        named.keys.insert(video.key(record->poster->name));
        named.keys.insert(video.key("poster.jpg"));
    }
    for (const auto& reference : playlistReferences(named.manifests.at(video.hlsKey()))) {
        const auto playlist = resolvedKey(reference, video.hlsKey(), video.prefix);
        if (!playlist || !named.keys.insert(*playlist).second) continue;
        const auto text = co_await retrying([&] { return bucket->getObject(*playlist); });
        if (!text) continue;
        for (const auto& file : playlistReferences(decodeUTF8Lossy(*text)))
            if (const auto key = resolvedKey(file, *playlist, video.prefix)) named.keys.insert(*key);
    }
    if (mpd)
        for (const auto& reference : mpdReferences(named.manifests.at(video.dashKey())))
            if (const auto key = resolvedKey(reference, video.dashKey(), video.prefix)) named.keys.insert(*key);
    co_return named;
}

Async<VideoMove> Library::move(LibraryVideo video, std::string name, VideoDetails details) const {
    if (!Naming::isValidFolderName(name))
        throw QuarloError::config(curlyQuoted(name) + " is not a canonical folder name");
    const auto bucket = destination.bucket;
    const auto fresh = co_await readVideo(video.folder);
    refuseEnded(fresh, "move");
    co_await refuseMovedAway(video, fresh, "move");
    const VideoMetadata record = requireChangeable(fresh);
    if (!fresh.isComplete)
        throw QuarloError::metadata("cannot move " + curlyQuoted(fresh.folder) + ": it is not playable");

    const std::string newPrefix = destination.folderPrefix(name);
    const bool taken = co_await retrying([&] { return bucket->prefixExists(newPrefix); });
    if (taken) throw QuarloError::config("the folder " + curlyQuoted(name) + " exists already");

    VideoMetadata target = record;
    target.details = detailsToStore(record.details, video, details);
    target.updated = VideoMetadata::timestampNow();
    LibraryVideo moved(name, newPrefix, LibraryVideo::MetadataFile::valid(target), true);

    // What moves is what the manifests name as they are read now, with the record's poster files:
    // another computer's replacement may be uploading files that nothing names yet.
    const std::optional<NamedFiles> named = co_await namedFiles(fresh);
    if (!named) throw QuarloError::metadata("cannot move " + curlyQuoted(fresh.folder) + ": it is not playable");

    // A replacement of this computer stopped in the folder was finished by the read above; one
    // whose finish failed is finished again in the new folder before the old one goes, where
    // its new files, which nothing names yet, are still there to be copied.
    const bool stoppedSwitch = pendingSwitches && pendingSwitches->hasStopped(bucket->location(), fresh.prefix);

    const auto keys = co_await retrying([&] { return bucket->listKeys(fresh.prefix); });
    MoveState state{name, newPrefix, fresh, named->manifests, {}, {}, record};
    std::vector<ObjectCopy> copies;
    for (const auto& key : keys) {
        if (key == fresh.metadataKey() || !named->keys.contains(key)) continue;
        copies.emplace_back(key, state.target(key));
        state.attempted.insert(key);
    }

    std::exception_ptr failure;
    bool claimed = false; // the new folder's record is this move's
    try {
        co_await checkCancellation();
        // The record is written only where there is none: another move to the same name since
        // the check above finds its record there.
        const ObjectRewrite claim{bucket, moved.metadataKey(), ObjectHeaders::noCacheJSON(), retryPolicy()};
        co_await claim.run([&](const std::optional<TaggedObject>& stored) -> std::optional<Bytes> {
            if (stored) throw QuarloError::config("the folder " + curlyQuoted(name) + " exists already");
            return target.jsonData();
        });
        claimed = true;
        state.copied = co_await copyInStages(*this, copies, state.manifests, fresh);
        moved = co_await endOldRecord(*this, state, moved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The half-made folder is removed even when the move was cancelled; a folder whose
        // record another move wrote is not this move's.
        if (claimed) {
            std::vector<std::string> written;
            written.reserve(state.attempted.size() + 1);
            for (const auto& key : state.attempted) written.push_back(state.target(key));
            written.push_back(moved.metadataKey());
            co_await uncancellable(discardKeys(std::move(written), moved));
        }
        rethrowTranslated(failure);
    }

    // What landed in the old folder before its manifests were closed is in the new folder; a
    // folder whose manifests could not be closed is left, as something may land there still.
    // A folder whose record could not take the carried saves' write ids is left too: its mark
    // holds them.
    std::exception_ptr oldFolderFailure;
    try {
        co_await uncancellable(keepCarriedWriteIDs(*this, state));
        co_await uncancellable(closeManifests(*this, state));
    } catch (...) {
        oldFolderFailure = std::current_exception();
    }

    if (!oldFolderFailure && stoppedSwitch) {
        co_await uncancellable(pendingSwitches->finishUnfinished(*this, fresh.prefix));
        if (pendingSwitches->hasStopped(bucket->location(), fresh.prefix))
            oldFolderFailure = std::make_exception_ptr(QuarloError::metadata(
                "it holds the new files of an interrupted replacement that Quarlo could not finish yet"));
    }

    // The new folder's "poster.jpg" shows the poster its record names: the old folder's may have
    // been written by a poster change whose record was then refused. What the move copied that
    // the new folder's manifests and record no longer name (the old media of a replacement, an
    // earlier poster) goes. A failure leaves them as they are.
    try {
        if (const auto& poster = moved.metadata()->poster)
            co_await uncancellable(writePosterAliasFrom(*this, moved, *poster));
        const std::optional<NamedFiles> kept = co_await uncancellable(namedFiles(moved));
        std::vector<std::string> unnamed;
        for (const auto& key : state.copied) {
            const std::string copy = state.target(key);
            if (kept && !kept->keys.contains(copy) && !posterKeys(*moved.metadata(), moved).contains(copy))
                unnamed.push_back(copy);
        }
        co_await uncancellable(discardKeys(std::move(unnamed), moved));
    } catch (...) {
        // Left for a later clean-up of the folder.
    }

    // The old folder is this move's since its record said so.
    if (!oldFolderFailure) {
        try {
            co_await uncancellable(deleteFolder(fresh));
        } catch (...) {
            oldFolderFailure = std::current_exception();
        }
    }
    co_return VideoMove{moved, oldFolderFailure};
}

} // namespace QuarloCore
