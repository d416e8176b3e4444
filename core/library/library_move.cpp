// Moving a published video to a new folder: its record written there, every other object
// copied in the bucket stage by stage (the master playlist last), then the old folder deleted.
#include "foundation/bucket.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "library/naming.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "platform/task_group.h"

#include <pugixml.hpp>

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
    VideoMetadata record = requireChangeable(fresh);
    if (!fresh.isComplete)
        throw QuarloError::metadata("cannot move " + curlyQuoted(fresh.folder) + ": it is not playable");

    const std::string newPrefix = destination.folderPrefix(name);
    const bool taken = co_await retrying([&] { return bucket->prefixExists(newPrefix); });
    if (taken) throw QuarloError::config("the folder " + curlyQuoted(name) + " exists already");

    record.details = detailsToStore(record.details, video, details);
    record.updated = VideoMetadata::timestampNow();
    LibraryVideo moved(name, newPrefix, LibraryVideo::MetadataFile::valid(record), true);

    // What moves is what the manifests name as they are read now, with the record's poster files:
    // another computer's replacement may be uploading files that nothing names yet.
    const std::optional<NamedFiles> named = co_await namedFiles(fresh);
    if (!named) throw QuarloError::metadata("cannot move " + curlyQuoted(fresh.folder) + ": it is not playable");
    const std::map<std::string, std::string>& manifests = named->manifests;

    const auto keys = co_await retrying([&] { return bucket->listKeys(fresh.prefix); });
    std::vector<ObjectCopy> copies;
    for (const auto& key : keys) {
        if (key == fresh.metadataKey() || !named->keys.contains(key)) continue;
        copies.emplace_back(key, newPrefix + key.substr(fresh.prefix.size()));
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
            return record.jsonData();
        });
        claimed = true;
        const std::size_t limit = static_cast<std::size_t>(std::max(1, options.concurrency));
        for (const auto& stage : copyStages(copies, fresh)) {
            co_await runSpawned<bool>(
                limit, stage.size(),
                [&](std::size_t i) -> Async<bool> {
                    // The root manifests are written as they were read, so that they name
                    // what was copied.
                    const auto manifest = manifests.find(stage[i].source);
                    if (manifest == manifests.end()) {
                        co_await copyObject(stage[i]);
                    } else {
                        const std::string fileName = manifest->first.substr(fresh.prefix.size());
                        co_await writeText(manifest->second, fileName, stage[i].target, std::nullopt);
                    }
                    co_return true;
                },
                [](std::size_t, bool&&) {});
        }
        // Details another computer saved in the old folder meanwhile are kept: the new record
        // takes them, with this move's changes over them.
        const LibraryVideo now = co_await readVideo(fresh.folder);
        if (now.metadataFile != fresh.metadataFile) {
            const VideoDetails merged = detailsToStore(requireChangeable(now).details, video, details);
            moved = co_await rewriteMetadata(name, [&](const LibraryVideo& stored) -> std::optional<VideoMetadata> {
                VideoMetadata changed = requireChangeable(stored);
                if (changed.details == merged) return std::nullopt;
                changed.details = merged;
                changed.updated = VideoMetadata::timestampNow();
                return changed;
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The half-made folder is removed even when the move was cancelled; a folder whose
        // record another move wrote is not this move's.
        if (claimed) {
            std::vector<std::string> written;
            written.reserve(copies.size() + 1);
            for (const auto& copy : copies) written.push_back(copy.target);
            written.push_back(moved.metadataKey());
            co_await uncancellable(discardKeys(std::move(written), moved));
        }
        rethrowTranslated(failure);
    }

    std::exception_ptr oldFolderFailure;
    try {
        co_await deleteKeys(keys, fresh);
    } catch (...) {
        oldFolderFailure = std::current_exception();
    }
    co_return VideoMove{moved, oldFolderFailure};
}

} // namespace QuarloCore
