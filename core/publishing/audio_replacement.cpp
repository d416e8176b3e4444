// The publisher's audio-only replacement: new audio renditions built alone, uploaded into a
// new subfolder, merged into the published manifests and switched to under their ETags.
#include "publishing/audio_replacement.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/library.h"
#include "media/built_audio.h"
#include "platform/tasks.h"
#include "publishing/built_folder.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"
#include "publishing/replacement_run.h"

namespace QuarloCore {

namespace {

// The record with the new audio, then the old audio files; never fails.
Async<AudioReplacement> endAudioReplacement(Library library, ReplacementTarget target, PendingSwitch pending,
                                            std::string subfolder) {
    AudioReplacement end;
    VideoMetadata metadata;
    try {
        const LibraryVideo video =
            co_await library.rewriteMetadata(target.video.folder, [&](const LibraryVideo& stored) {
                VideoMetadata changed = Library::requireChangeable(stored);
                pending.applyTo(changed);
                changed.updated = VideoMetadata::timestampNow();
                return std::optional<VideoMetadata>(std::move(changed));
            });
        metadata = *video.metadata();
    } catch (...) {
        end.metadataFailure = std::current_exception();
    }
    if (end.metadataFailure) co_return end;
    end.metadata = metadata;

    try {
        co_await library.deleteOldAudioFiles(target.video, subfolder, target.metadata.duration);
    } catch (...) {
        end.oldFilesFailure = std::current_exception();
    }
    co_return end;
}

} // namespace

Async<void> Library::deleteOldAudioFiles(LibraryVideo video, std::string subfolder,
                                         std::optional<double> oldDuration) const {
    const std::string& prefix = video.prefix;
    const std::string newFiles = prefix + subfolder + "/";
    co_await retireOldFiles(
        video,
        [&](const std::string& key) {
            return !key.starts_with(newFiles) && isAudioFileName(std::string_view(key).substr(prefix.size()));
        },
        oldDuration);
}

bool isAudioFileName(std::string_view name) {
    const auto slash = name.find('/');
    if (slash != std::string_view::npos && isReplacementFolderName(name.substr(0, slash)))
        name.remove_prefix(slash + 1);
    return name.starts_with("a_");
}

Async<std::shared_ptr<BuiltAudio>> Publisher::buildAudio([[maybe_unused]] ReplacementTarget target,
                                                         Inspection inspection, AudioLoudness audioLoudness,
                                                         PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    const WorkDirectory work = WorkDirectory::create(inspection.suggestedName, settings_.workRoot);
    std::vector<AudioRendition> renditions;
    AudioSource source;
    if (inspection.info.audio) {
        renditions = inspection.audio;
        source = AudioSource{inspection.source, *inspection.info.audio, inspection.info.durationSeconds};
    }
    std::function<void(double)> onFraction = [onProgress](double fraction) {
        if (onProgress)
            onProgress(PublishProgress{.stage = PublishProgress::Stage::encoding, .stageFraction = fraction});
    };
    std::shared_ptr<BuiltAudio> built;
    std::exception_ptr failure;
    try {
        built = co_await BuiltAudio::build(settings_.tools, std::move(source), std::move(renditions), audioLoudness,
                                           work.url, onFraction, settings_.maxChunkBytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        work.remove();
        std::rethrow_exception(failure);
    }
    built->loudness = audioLoudness;
    built->workLock = work.lock;
    co_return built;
}

Async<AudioReplacement> Publisher::replaceAudio(ReplacementTarget target, std::shared_ptr<BuiltAudio> audio,
                                                std::shared_ptr<UploadJournal> journal,
                                                PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    const std::string subfolder = newReplacementSubfolder();
    std::string master = AudioSwitch::master(decodeUTF8Lossy(target.master.data), audio->master, subfolder);
    std::optional<std::string> mpd;
    if (target.mpd) mpd = AudioSwitch::mpd(decodeUTF8Lossy(target.mpd->data), audio->mpd, subfolder);

    const std::string filesPrefix = target.video.prefix + subfolder + "/";
    std::vector<std::vector<UploadFile>> groups;
    groups.push_back(makeUploadFiles(audio->media, audio->directory, filesPrefix));
    groups.push_back(makeUploadFiles(audio->playlists, audio->directory, filesPrefix));
    std::erase_if(groups, [](const auto& group) { return group.empty(); });
    PendingSwitch pending;
    pending.kind = PendingSwitch::Kind::audio;
    pending.subfolder = subfolder;
    pending.built = target.metadata;
    pending.built.audio = audio->audio.empty() ? VideoAudio::noTrack() : VideoAudio::track(audio->loudness);
    const SwitchedUpload sent = co_await uploadAndSwitch(*this, std::move(groups), target.currentManifests(),
                                                         ReplacementManifests(std::move(master), std::move(mpd)),
                                                         ManifestChange::audio, pending, journal, onProgress);

    Library library(settings_.destination, settings_.uploadOptions);
    library.pendingSwitches = settings_.pendingSwitches;
    AudioReplacement replacement = co_await uncancellable(endAudioReplacement(library, target, pending, subfolder));
    if (!replacement.metadataFailure) endPendingSwitch(*this, target.video);
    replacement.uploadRate = sent.rate;
    co_return replacement;
}

} // namespace QuarloCore
