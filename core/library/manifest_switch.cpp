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
        return start + "Some browsers can play the new video and others " + "the old video. Try again to replace the video.";
    case ManifestChange::audio:
        return start + "Some browsers can play the new audio and others " +
               "the old audio. Try again to re-import the audio.";
    case ManifestChange::subtitles:
        break;
    }
    return start + "Some browsers can show the new subtitles and others " +
           "the old subtitles. Try again to change the subtitles.";
}

bool isConflict(const std::exception_ptr& error) { return quarloErrorCase<QuarloError::Conflict>(error).has_value(); }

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
    case ManifestChange::subtitles:
        break;
    }
    return QuarloError::metadata(start + "saved the subtitles, so the subtitles did not change. " +
                                 "Try again to change the subtitles.");
}

bool isManifestRestoreFailure(const std::exception_ptr& error) { return errorAs<ManifestRestoreFailure>(error); }

Async<void> Library::switchManifests(CurrentManifests current, std::string master, std::optional<std::string> mpd,
                                     ManifestChange change) const {
    const std::string& prefix = current.video.prefix;
    const std::string& folder = current.video.folder;

    if (mpd) {
        const std::optional<WriteCondition> condition =
            current.mpd ? WriteCondition::unchanged(current.mpd->etag) : WriteCondition::absent();
        std::exception_ptr failure;
        try {
            co_await writeText(*mpd, mpdName, prefix + mpdName, condition);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isConflict(failure)) throw manifestConflictError(folder, change);
            // The write may have landed although it failed.
            co_await restoreMPD(current, change);
            std::rethrow_exception(failure);
        }
    }

    std::exception_ptr failure;
    try {
        const std::optional<WriteCondition> condition = WriteCondition::unchanged(current.master.etag);
        co_await writeText(std::move(master), masterName, prefix + masterName, condition);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (isConflict(failure)) {
        if (mpd) co_await restoreMPD(current, change);
        throw manifestConflictError(folder, change);
    }
    co_await restoreMaster(current, change);
    if (mpd) co_await restoreMPD(current, change);
    std::rethrow_exception(failure);
}

Async<void> Library::restoreMaster(CurrentManifests current, ManifestChange change) const {
    const std::string text = decodeUTF8Lossy(current.master.data);
    bool restored = false;
    try {
        const std::optional<WriteCondition> none;
        co_await writeText(text, masterName, current.video.prefix + masterName, none);
        restored = true;
    } catch (...) {
    }
    if (!restored) throw ManifestRestoreFailure(current.video.folder, change);
}

Async<void> Library::restoreMPD(CurrentManifests current, ManifestChange change) const {
    const std::string key = current.video.prefix + mpdName;
    bool restored = false;
    try {
        if (current.mpd) {
            const std::string text = decodeUTF8Lossy(current.mpd->data);
            const std::optional<WriteCondition> none;
            co_await writeText(text, mpdName, key, none);
        } else {
            const auto bucket = destination.bucket;
            co_await retrying([&]() -> Async<void> { co_await bucket->deleteObject(key); });
        }
        restored = true;
    } catch (...) {
    }
    if (!restored) throw ManifestRestoreFailure(current.video.folder, change);
}

} // namespace QuarloCore
