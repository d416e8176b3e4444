#include "library/manifest_switch.h"

#include "foundation/bucket.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "media/published_subtitle.h"
#include "platform/errors.h"

#include <set>

namespace QuarloCore {

namespace {

constexpr const char* masterName = "master.m3u8";
constexpr const char* mpdName = "manifest.mpd";

std::string quoted(std::string_view folder) { return "\u201C" + std::string(folder) + "\u201D"; }

std::string restoreFailureText(std::string_view folder, ManifestChange change) {
    const std::string start = "Quarlo could not finish the change of " + quoted(folder) + ". ";
    switch (change) {
    case ManifestChange::video:
        return start + "Some browsers can play the new video and others " +
               "the old video. Try again to replace the video.";
    case ManifestChange::audio:
        return start + "Some browsers can play the new audio and others " +
               "the old audio. Try again to re-import the audio.";
    case ManifestChange::subtitles: break;
    }
    return start + "Some browsers can show the new subtitles and others " +
           "the old subtitles. Try again to change the subtitles.";
}

bool isConflict(const std::exception_ptr& error) { return quarloErrorCase<QuarloError::Conflict>(error).has_value(); }

// The replacement subfolder a media reference begins with, added to `folders`; a reference
// relative to the folder's root (or to an enclosing BaseURL) adds none.
void addFolderOf(std::string_view reference, std::set<std::string>& folders) {
    const std::size_t slash = reference.find('/');
    if (slash != std::string_view::npos && isReplacementFolderName(reference.substr(0, slash)))
        folders.emplace(reference.substr(0, slash));
}

// The replacement subfolders the media of a master playlist lie in; those of its subtitle
// tracks only when `withSubtitles`.
std::set<std::string> masterFolders(std::string_view master, bool withSubtitles) {
    std::set<std::string> folders;
    forEachPlaylistLine(master, [&](std::string_view line) {
        if (!line.starts_with("#")) {
            addFolderOf(line, folders);
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const auto attributes = playlistAttributes(line.substr(colon + 1));
        const auto uri = attributes.find("URI");
        if (uri == attributes.end()) return;
        const auto type = attributes.find("TYPE");
        if (!withSubtitles && type != attributes.end() && type->second == "SUBTITLES") return;
        addFolderOf(uri->second, folders);
    });
    return folders;
}

bool inTextSet(pugi::xml_node node) {
    for (; node; node = node.parent())
        if (std::string_view(node.name()) == "AdaptationSet" &&
            std::string_view(node.attribute("contentType").value()) == "text")
            return true;
    return false;
}

// The same for a DASH manifest, whose text AdaptationSets are its subtitle tracks.
std::set<std::string> mpdFolders(std::string_view mpd, bool withSubtitles) {
    const MPDDocument document = parseMPDPeriod(mpd);
    std::set<std::string> folders;
    for (pugi::xml_node node : descendantElements(document.document->document_element())) {
        if (!withSubtitles && inTextSet(node)) continue;
        const std::string_view name = node.name();
        if (name == "BaseURL") addFolderOf(node.text().get(), folders);
        for (const char* attribute : {"sourceURL", "media", "initialization"})
            if (name == "Initialization" || name == "SegmentURL" || name == "SegmentTemplate")
                addFolderOf(node.attribute(attribute).value(), folders);
    }
    return folders;
}

// Whether the manifest `now`, which another computer wrote over this switch's text `written`,
// names a subfolder that `written` named and the manifest read before the switch (`old`) did
// not: the other computer built on this switch's manifest, so its new files are in use.
bool namesWhatTheSwitchAdded(std::string_view name, std::string_view now, const std::optional<TaggedObject>& old,
                             std::string_view written) {
    const auto folders = [&](std::string_view text) {
        return name == masterName ? masterFolders(text, true) : mpdFolders(text, true);
    };
    const std::set<std::string> before = old ? folders(decodeUTF8Lossy(old->data)) : std::set<std::string>{};
    const std::set<std::string> named = folders(now);
    for (const std::string& folder : folders(written))
        if (!before.contains(folder) && named.contains(folder)) return true;
    return false;
}

// Puts the text read (`old`; none: the folder had no such manifest) back at `key` where this
// switch's text `written` still lies: on the ETag of this switch's own write, or, when its
// outcome is unknown, on the ETag of the stored object that holds `written`. A manifest that
// another computer wrote since is left as it is; when it names what this switch added, the
// old manifest is not back, and this throws as a failed restore. Throws only
// ManifestRestoreFailure.
Async<void> restore(const Library& library, std::string key, std::string name, std::optional<TaggedObject> old,
                    std::string written, std::optional<std::string> writtenETag, std::string folder,
                    ManifestChange change) {
    const auto bucket = library.destination.bucket;
    const auto read = [&] { return library.retrying([&] { return bucket->getTaggedObject(key); }); };
    bool restored = false;
    try {
        std::optional<std::string> etag = std::move(writtenETag);
        std::optional<TaggedObject> theirs; // another computer's manifest, found in place of this one's
        // No condition deletes: the manifest the folder did not have is read again just before.
        if (!etag || !old) {
            std::optional<TaggedObject> stored = co_await read();
            const Bytes bytes(written.begin(), written.end());
            if (!stored || (etag ? stored->etag != *etag : stored->data != bytes)) {
                etag.reset();
                theirs = std::move(stored);
            } else {
                etag = stored->etag;
            }
        }
        if (etag && old) {
            std::exception_ptr refused;
            try {
                co_await library.writeText(decodeUTF8Lossy(old->data), name, key, WriteCondition::unchanged(*etag));
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused && !isConflict(refused)) std::rethrow_exception(refused);
            if (refused) theirs = co_await read();
        } else if (etag) {
            co_await library.retrying([&]() -> Async<void> { co_await bucket->deleteObject(key); });
        }
        restored = !theirs || !namesWhatTheSwitchAdded(name, decodeUTF8Lossy(theirs->data), old, written);
    } catch (...) {}
    if (!restored) throw ManifestRestoreFailure(folder, change);
}

} // namespace

ManifestRestoreFailure::ManifestRestoreFailure(std::string folder, ManifestChange change)
    : folder(std::move(folder)), change(change), description_(restoreFailureText(this->folder, change)) {}

QuarloError manifestConflictError(std::string_view folder, ManifestChange change) {
    const std::string start = "A different computer changed " + quoted(folder) + " while Quarlo ";
    switch (change) {
    case ManifestChange::video:
        return QuarloError::metadata(start + "prepared the new video, so the video did not change. " +
                                     "Try again to replace the video as it is now.");
    case ManifestChange::audio:
        return QuarloError::metadata(start + "prepared the new audio, so the audio did not change. " +
                                     "Try again to re-import the audio as it is now.");
    case ManifestChange::subtitles: break;
    }
    return QuarloError::metadata(start + "saved the subtitles, so the subtitles did not change. " +
                                 "Try again to change the subtitles.");
}

bool isManifestRestoreFailure(const std::exception_ptr& error) { return errorAs<ManifestRestoreFailure>(error); }

bool playSameMedia(std::string_view master, std::string_view mpd) {
    return masterFolders(master, false) == mpdFolders(mpd, false);
}

bool masterPlaysSubfolder(std::string_view master, std::string_view subfolder) {
    return masterFolders(master, true).contains(std::string(subfolder));
}

Async<void> Library::switchManifests(CurrentManifests current, std::string master, std::optional<std::string> mpd,
                                     ManifestChange change) const {
    const std::string& prefix = current.video.prefix;
    const std::string& folder = current.video.folder;
    const std::string masterKey = prefix + masterName;
    const std::string mpdKey = prefix + mpdName;
    // The master playlist is restored only after a failed write of it, whose ETag is unknown.
    const auto restoreMaster = [&] {
        return restore(*this, masterKey, masterName, current.master, master, std::nullopt, folder, change);
    };
    // This switch's DASH manifest: the ETag of its write, when the write answered one.
    std::optional<std::string> mpdETag;
    const auto restoreMPD = [&] { return restore(*this, mpdKey, mpdName, current.mpd, *mpd, mpdETag, folder, change); };

    if (mpd) {
        const std::optional<WriteCondition> condition =
            current.mpd ? WriteCondition::unchanged(current.mpd->etag) : WriteCondition::absent();
        std::exception_ptr failure;
        try {
            mpdETag = co_await writeText(*mpd, mpdName, mpdKey, condition);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isConflict(failure)) throw manifestConflictError(folder, change);
            // The write may have landed although it failed.
            co_await restoreMPD();
            std::rethrow_exception(failure);
        }
    }

    std::exception_ptr failure;
    try {
        const std::optional<WriteCondition> condition = WriteCondition::unchanged(current.master.etag);
        co_await writeText(master, masterName, masterKey, condition);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (isConflict(failure)) {
        if (mpd) co_await restoreMPD();
        throw manifestConflictError(folder, change);
    }
    co_await restoreMaster();
    if (mpd) co_await restoreMPD();
    std::rethrow_exception(failure);
}

} // namespace QuarloCore
