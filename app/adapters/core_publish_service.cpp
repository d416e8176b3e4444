#include "adapters/core_publish_service.h"

#include "adapters/core_conversions.h"
#include "adapters/core_poster_source.h"
#include "foundation/error_description.h"
#include "foundation/upload_journal.h"
#include "library/library.h"
#include "media/subtitle_file.h"
#include "publishing/built_folder.h"
#include "publishing/replacement.h"

#include <QLocale>

namespace Quarlo {

namespace Core = QuarloCore;

namespace {

VideoInspection inspectionOf(const Core::Inspection& inspection) {
    VideoInspection result;
    result.source = inspection.source;
    result.suggestedName = inspection.suggestedName;
    result.suggestedTitle = inspection.suggestedTitle;
    result.picture = VideoInspection::Picture{inspection.info.width, inspection.info.height, inspection.info.fps,
                                              inspection.info.hdr.has_value()};
    result.duration = inspection.info.durationSeconds;
    if (inspection.info.audio) result.audioChannels = inspection.info.audio->channels;
    for (const auto& rung : inspection.ladder) result.rungs.push_back(rung.id);
    for (const auto& rendition : inspection.audio) result.audioRenditions.push_back(rendition.name);
    result.estimatedBytes = inspection.estimatedBytes;
    return result;
}

std::vector<Core::SubtitleTrack> tracksOf(const std::vector<VideoSubtitle>& subtitles) {
    std::vector<Core::SubtitleTrack> tracks;
    for (const auto& subtitle : subtitles)
        tracks.push_back(Core::SubtitleTrack{subtitle.file, subtitle.language, Core::SubtitleTrack::Kind::subtitles});
    return tracks;
}

std::shared_ptr<Core::BuiltFolder> builtFolderOf(const std::shared_ptr<BuiltVideo>& video) {
    if (!video) return nullptr;
    const auto* folder = std::any_cast<std::shared_ptr<Core::BuiltFolder>>(&video->contents());
    return folder ? *folder : nullptr;
}

PublishedVideo publishedVideoOf(const Core::Published& published) {
    return PublishedVideo{published.folderPrefix,  published.hlsKey,     published.dashKey, published.fileCount,
                          published.uploadedBytes, published.uploadRate, std::nullopt};
}

Core::PublishProgressHandler progressHandler(const std::function<void(PublishEvent)>& events) {
    return [events](const Core::PublishProgress& progress) { events(PublishEvent::progress(fromCore(progress))); };
}

// Runs an upload step with a new journal; a failure, cancellation included, first sends the
// journal's lines.
template <class T, class Step>
Async<T> journaled(const std::function<void(PublishEvent)>& events, Step step) {
    const auto journal = std::make_shared<Core::UploadJournal>();
    std::exception_ptr failure;
    try {
        co_return co_await step(journal);
    } catch (...) {
        failure = std::current_exception();
    }
    events(PublishEvent::uploadLog(journal->entries()));
    std::rethrow_exception(failure);
}

Core::PosterReview review(Core::Tools tools, std::optional<Core::Poster> current, ContinuousClock::duration timeLimit,
                          std::function<void(PublishEvent)> events) {
    return Core::PosterReview{[tools, current, timeLimit, events](Core::PosterProposal proposal) {
        return CorePublishService::reviewPoster(tools, std::move(proposal), current, timeLimit, events);
    }};
}

} // namespace

std::string localeLanguageCode() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return "und";
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? "und" : code.toStdString();
}

Async<VideoInspection> CorePublishService::inspect(std::filesystem::path file) {
    const Core::Inspection inspection =
        co_await Core::Publisher::inspect(std::move(file), pipeline_->tools(), pipeline_->encoder);
    co_return inspectionOf(inspection);
}

Async<VideoSubtitle> CorePublishService::readSubtitle(std::filesystem::path file) {
    const Core::SubtitleDocument document(file);
    auto language = Core::SubtitleLanguage::code(file.filename().string());
    co_return VideoSubtitle{file, language ? *language : localeLanguageCode(), static_cast<int>(document.cueCount)};
}

Async<ResolvedFolder> CorePublishService::resolveFolder(std::string name, BucketAccess access) {
    const Core::Destination destination = pipeline_->destination(access);
    const std::string taken = co_await Core::Publisher::freeFolderName(name, {}, destination);
    co_return ResolvedFolder{name, taken, destination.folderPrefix(taken)};
}

Async<std::optional<Core::Poster>> CorePublishService::reviewPoster(Core::Tools tools, Core::PosterProposal proposal,
                                                                    std::optional<Core::Poster> current,
                                                                    ContinuousClock::duration timeLimit,
                                                                    std::function<void(PublishEvent)> events) {
    const double duration = proposal.duration;
    auto source = std::make_shared<CorePosterSource>(std::move(tools), std::move(proposal));
    const Core::PosterSelection& built = source->proposal().selection;
    PosterSelection selection = built.succeeded() ? PosterSelection::selected(source->offer(*built.poster))
                                                  : PosterSelection::failed(Core::errorDescription(built.error));
    std::optional<PosterImage> shown;
    if (current) shown = source->offer(*current);

    PosterDecision fallback = PosterDecision::noPoster();
    if (shown)
        fallback = PosterDecision::poster(*shown);
    else if (const auto* selected = std::get_if<PosterSelection::Selected>(&selection.value))
        fallback = PosterDecision::poster(selected->image);

    auto reply = PosterReviewReply::make(std::move(fallback), timeLimit);
    events(PublishEvent::reviewPoster(PosterReviewRequest{
        std::move(selection), VideoFrames{source, duration, posterSampleTimes(duration)}, shown, reply}));
    const PosterDecision decision = co_await reply->decision();
    co_return source->poster(decision);
}

Async<PublishedVideo> CorePublishService::publish(PublishRequest request, std::function<void(PublishEvent)> events) {
    const Core::Publisher publisher =
        pipeline_->publisher(request.access, request.uploadTuning, request.expectedUploadRate);
    const Core::PublishProgressHandler onProgress = progressHandler(events);
    std::shared_ptr<Core::BuiltFolder> folder = builtFolderOf(request.built);

    if (request.replacement) {
        const LibraryEntry& entry = request.replacement->entry;
        events(PublishEvent::folder(ResolvedFolder{request.name, entry.folder, entry.prefix}));
        // Finishes a switch of the folder that an earlier run left first.
        const Core::Library library = publisher.settings().library();
        const Core::ReplacementTarget target = co_await library.replacementTarget(entry.folder);
        if (!folder) {
            Core::Inspection inspection = co_await Core::Publisher::inspect(request.source, publisher.settings().tools,
                                                                            publisher.settings().encoder);
            std::set<std::string> kept;
            for (const auto& track : request.replacement->keptSubtitles) kept.insert(track.baseName);
            folder = co_await publisher.buildReplacement(
                target, std::move(inspection), std::move(kept), toCore(request.audioLoudness),
                tracksOf(request.subtitles),
                review(publisher.settings().tools, target.poster, request.posterReviewTimeLimit, events), onProgress);
            events(PublishEvent::built(std::make_shared<BuiltVideo>(folder)));
        }
        const Core::VideoReplacement replacement =
            co_await journaled<Core::VideoReplacement>(events, [&](std::shared_ptr<Core::UploadJournal> journal) {
                return publisher.replaceVideo(target, folder, std::move(journal), onProgress);
            });
        PublishedVideo published = publishedVideoOf(replacement.published);
        if (replacement.metadataFailure)
            published.replacementProblem =
                ReplacementProblem::metadata(Core::errorDescription(replacement.metadataFailure));
        else if (replacement.fixedPosterFailure)
            published.replacementProblem =
                ReplacementProblem::fixedPoster(Core::errorDescription(replacement.fixedPosterFailure));
        else if (replacement.oldFilesFailure)
            published.replacementProblem =
                ReplacementProblem::oldFiles(Core::errorDescription(replacement.oldFilesFailure));
        co_return published;
    }

    std::string name;
    if (folder) {
        name = co_await publisher.reuploadFolderName(folder, request.name);
        events(PublishEvent::folder(
            ResolvedFolder{request.name, name, publisher.settings().destination.folderPrefix(name)}));
    } else {
        Core::Inspection inspection =
            co_await Core::Publisher::inspect(request.source, publisher.settings().tools, publisher.settings().encoder);
        name = co_await Core::Publisher::freeFolderName(request.name, {}, publisher.settings().destination);
        events(PublishEvent::folder(
            ResolvedFolder{request.name, name, publisher.settings().destination.folderPrefix(name)}));
        folder = co_await publisher.prepare(
            std::move(inspection), toCore(request.details), toCore(request.audioLoudness), tracksOf(request.subtitles),
            review(publisher.settings().tools, std::nullopt, request.posterReviewTimeLimit, events), std::nullopt,
            onProgress);
        events(PublishEvent::built(std::make_shared<BuiltVideo>(folder)));
    }
    const Core::Published published =
        co_await journaled<Core::Published>(events, [&](std::shared_ptr<Core::UploadJournal> journal) {
            // A name another publish claims meanwhile gives way to the next free one for the name
            // asked for.
            return publisher.upload(folder, name, std::move(journal), onProgress, {}, {}, request.name);
        });
    co_return publishedVideoOf(published);
}

} // namespace Quarlo
