// The publisher's share of an in-place replacement: building the new media for a published
// folder and running the replacement (upload, manifest switch, record and old files).
#include "foundation/bucket.h"
#include "platform/tasks.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"
#include "publishing/replacement_manifests.h"
#include "publishing/replacement_run.h"

namespace QuarloCore {

Async<std::shared_ptr<BuiltFolder>>
Publisher::buildReplacement(ReplacementTarget target, Inspection inspection, std::set<std::string> keptSubtitles,
                            AudioLoudness audioLoudness, std::vector<SubtitleTrack> subtitles,
                            std::optional<PosterReview> review, PublishProgressHandler progress) const {
    // A work directory of its own, so that the first build of the next process removes it when
    // this one is killed.
    const WorkDirectory subtitlesWork = WorkDirectory::create("subtitles", settings_.workRoot);
    const std::filesystem::path& subtitlesDirectory = subtitlesWork.url;
    std::vector<PublishedSubtitle> kept;
    for (const auto& track : target.subtitles)
        if (keptSubtitles.contains(track.baseName)) kept.push_back(track);

    const Library library(settings_.destination, settings_.uploadOptions);
    std::vector<SubtitleTrack> tracks;
    std::exception_ptr failure;
    try {
        tracks = co_await library.downloadSubtitles(std::move(kept), target, subtitlesDirectory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        subtitlesWork.remove();
        std::rethrow_exception(failure);
    }
    tracks.insert(tracks.end(), subtitles.begin(), subtitles.end());

    // The build of a new publish, with the published details and creation date.
    std::shared_ptr<BuiltFolder> folder;
    try {
        folder = co_await prepare(std::move(inspection), target.metadata.details, audioLoudness, std::move(tracks),
                                  std::move(review), target.metadata.created, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    subtitlesWork.remove();
    if (failure) std::rethrow_exception(failure);
    co_return folder;
}

Async<VideoReplacement> Publisher::replaceVideo(ReplacementTarget target, std::shared_ptr<BuiltFolder> folder,
                                                std::shared_ptr<UploadJournal> journal,
                                                PublishProgressHandler progress) const {
    co_await checkCancellation();
    // The old files outlive the switch in this computer's record.
    Library library(settings_.destination, settings_.uploadOptions);
    library.pendingSwitches = settings_.pendingSwitches;
    const std::string subfolder = newReplacementSubfolder();
    ReplacementManifests manifests = rebasedManifests(folder->directory, subfolder);
    std::vector<std::vector<UploadFile>> groups =
        replacementUploadGroups(target, folder->built, folder->directory, subfolder);
    PendingSwitch pending;
    pending.kind = PendingSwitch::Kind::video;
    pending.subfolder = subfolder;
    pending.built = folder->built.metadata;
    pending.hasNewPoster = folder->built.poster.has_value();
    const SwitchedUpload sent =
        co_await uploadAndSwitch(*this, std::move(groups), target.currentManifests(), std::move(manifests),
                                 ManifestChange::video, pending, journal, progress);

    const Library::ReplacementEnd end = co_await uncancellable(library.endReplacement(target, folder, subfolder));
    if (!end.metadataFailure) endPendingSwitch(*this, target.video);
    VideoReplacement replacement;
    Published& published = replacement.published;
    published.folderName = target.video.folder;
    published.folderPrefix = target.video.prefix;
    published.hlsKey = target.video.hlsKey();
    published.dashKey = target.video.dashKey();
    published.fileCount = static_cast<int>(sent.fileCount) + 3;
    published.uploadedBytes = sent.bytes;
    published.uploadRate = sent.rate;
    published.poster = folder->built.poster;
    published.posterSelectionError = folder->built.posterSelectionError;
    published.metadata = end.metadata ? *end.metadata : folder->built.metadata;
    replacement.metadataFailure = end.metadataFailure;
    replacement.fixedPosterFailure = end.fixedPosterFailure;
    replacement.oldFilesFailure = end.oldFilesFailure;
    co_return replacement;
}

} // namespace QuarloCore
