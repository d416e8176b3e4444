#include "library/manifest_switch.h"

#include "foundation/bucket.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "platform/errors.h"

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

// Puts the text read (`old`; none: the folder had no such manifest) back at `key` where this
// switch's text `written` still lies: on the ETag of this switch's own write, or, when its
// outcome is unknown, on the ETag of the stored object that holds `written`. A manifest that
// another computer wrote since is left as it is. Throws only ManifestRestoreFailure.
Async<void> restore(const Library& library, std::string key, std::string name, std::optional<TaggedObject> old,
                    std::string written, std::optional<std::string> writtenETag, std::string folder,
                    ManifestChange change) {
    const auto bucket = library.destination.bucket;
    bool restored = false;
    try {
        std::optional<std::string> etag = std::move(writtenETag);
        // No condition deletes: the manifest the folder did not have is read again just before.
        if (!etag || !old) {
            const auto stored = co_await library.retrying([&] { return bucket->getTaggedObject(key); });
            const Bytes bytes(written.begin(), written.end());
            if (!stored || (etag ? stored->etag != *etag : stored->data != bytes))
                etag.reset();
            else
                etag = stored->etag;
        }
        if (etag && old) {
            std::exception_ptr refused;
            try {
                co_await library.writeText(decodeUTF8Lossy(old->data), name, key, WriteCondition::unchanged(*etag));
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused && !isConflict(refused)) std::rethrow_exception(refused);
        } else if (etag) {
            co_await library.retrying([&]() -> Async<void> { co_await bucket->deleteObject(key); });
        }
        restored = true;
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
