#include "foundation/quarlo_error.h"
#include "media/poster_maker.h"
#include "media/published_subtitle.h"
#include "media/tool_runner.h"
#include "platform/child_task.h"
#include "platform/files.h"
#include "publishing/publisher.h"

#include <cmath>

namespace QuarloCore {

namespace {

constexpr const char* missingZscale =
    "this HDR source needs an ffmpeg with the zscale filter (libzimg) to make its SDR renditions";

PublishProgress packagingProgress(double fraction, std::uint64_t estimatedBytes) {
    return PublishProgress{
        .stage = PublishProgress::Stage::packaging, .stageFraction = fraction, .uploadTotalBytes = estimatedBytes};
}

void report(const PublishProgressHandler& onProgress, const PublishProgress& progress) {
    if (onProgress) onProgress(progress);
}

// The encoded rung of greatest height, the first one on a tie.
const EncodedRung& tallestRendition(const std::vector<EncodedRung>& rungs) {
    const EncodedRung* tallest = &rungs.front();
    for (const auto& rung : rungs)
        if (rung.rung.height > tallest->rung.height) tallest = &rung;
    return *tallest;
}

double roundedToMilliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

} // namespace

Async<bool> Publisher::ffmpegHasFilter(std::string name) const {
    co_return co_await VideoCommand::hasFilter(settings_.tools.ffmpeg, std::move(name));
}

std::optional<EncodedRung> Publisher::posterRendition(const std::vector<EncodedRung>& rungs) {
    std::vector<Rung> ladder;
    for (const auto& encoded : rungs) ladder.push_back(encoded.rung);
    const auto wanted = Ladder::posterRung(ladder);
    if (!wanted) return std::nullopt;
    for (const auto& encoded : rungs)
        if (encoded.rung == *wanted) return encoded;
    return std::nullopt;
}

Async<PosterSelection> Publisher::proposePoster(std::filesystem::path video, double durationSeconds) const {
    std::exception_ptr failure;
    try {
        Poster poster = co_await PosterMaker::propose(settings_.tools, video, durationSeconds, settings_.posterScorer);
        co_return PosterSelection::success(std::move(poster));
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure)) throw CancellationError();
    const bool cancelled = co_await isCancelled();
    if (cancelled) throw CancellationError();
    co_return PosterSelection::failure(failure);
}

Async<std::optional<Poster>> Publisher::decidePoster(const PosterSelection& selection,
                                                     const EncodedRung& posterRendition, double durationSeconds,
                                                     const PackagedFiles& files, const std::filesystem::path& publish,
                                                     const std::optional<PosterReview>& posterReview,
                                                     const PublishProgressHandler& onProgress) const {
    if (!posterReview) co_return selection.poster;
    PosterProposal proposal{selection, posterRendition.file, durationSeconds,
                            Ladder::frameBox(posterRendition.rung.height)};
    std::uint64_t builtBytes = 0;
    for (const auto& name : files.media) builtBytes += fileSize(publish / name);
    for (const auto& name : files.manifests) builtBytes += fileSize(publish / name);
    std::optional<double> totalETA;
    if (settings_.expectedUploadRate) totalETA = static_cast<double>(builtBytes) / *settings_.expectedUploadRate;
    report(onProgress, PublishProgress{.stage = PublishProgress::Stage::reviewingPoster,
                                       .stageFraction = 0,
                                       .totalETA = totalETA,
                                       .uploadTotalBytes = builtBytes});
    std::optional<Poster> decided = co_await posterReview->decide(proposal);
    co_await checkCancellation();
    co_return decided;
}

Async<Built> Publisher::build(Inspection inspection, VideoDetails details, AudioLoudness loudness,
                              std::vector<SubtitleTrack> subtitles, std::filesystem::path intermediate,
                              std::filesystem::path publish, std::optional<PosterReview> posterReview,
                              std::optional<Timestamp> created, PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    const auto encodeDirectory = intermediate / "encode";
    const auto packageDirectory = intermediate / "package";
    std::filesystem::create_directories(encodeDirectory);
    std::filesystem::create_directories(packageDirectory);
    std::filesystem::create_directories(publish);

    if (VideoCommand::needsToneMapping(inspection.info, inspection.ladder)) {
        const bool hasZscale = co_await ffmpegHasFilter("zscale");
        if (!hasZscale) throw QuarloError::config(missingZscale);
    }

    const EncodedRenditions encoded = co_await encode(inspection, loudness, encodeDirectory, onProgress);
    const auto posterSource = posterRendition(encoded.rungs);
    if (!posterSource) throw QuarloError::source("the ladder has no H.264 rendition for the poster");
    const EncodedRung tallest = tallestRendition(encoded.rungs);
    const double duration = inspection.info.durationSeconds;
    report(onProgress, packagingProgress(0, inspection.estimatedBytes));

    ChildTask<PackagedFiles> packaging(package(encoded.rungs, encoded.audio, packageDirectory, publish));
    ChildTask<SourceInfo> sizeProbe(SourceInfo::probe(tallest.file, settings_.tools));
    ChildTask<PosterSelection> proposal(proposePoster(posterSource->file, duration));

    Built built;
    std::exception_ptr failure;
    try {
        PackagedFiles files = co_await packaging.result();
        const PublishedSubtitleFiles subtitleFiles = writePublished(subtitles, publish, duration);
        files.media.insert(files.media.end(), subtitleFiles.webVTT.begin(), subtitleFiles.webVTT.end());
        files.manifests.insert(files.manifests.begin(), subtitleFiles.playlists.begin(), subtitleFiles.playlists.end());
        const SourceInfo probed = co_await sizeProbe.result();
        const PosterSelection selection = co_await proposal.result();
        report(onProgress, packagingProgress(1, inspection.estimatedBytes));

        built.poster =
            co_await decidePoster(selection, *posterSource, duration, files, publish, posterReview, onProgress);
        built.posterSelectionError = selection.error;

        const Timestamp updated = VideoMetadata::timestampNow();
        std::optional<PosterFile> posterFile;
        if (built.poster) posterFile = PosterFile(*built.poster);
        const std::optional<VideoAudio> audio =
            encoded.audio.empty() ? VideoAudio::noTrack() : VideoAudio::track(loudness);
        built.metadata =
            VideoMetadata(details, posterFile, roundedToMilliseconds(duration), PixelSize{probed.width, probed.height},
                          created ? VideoMetadata::timestampAt(*created) : updated, updated, audio);
        if (built.poster) built.poster->write(publish);
        writeFileAtomically(publish / VideoMetadata::fileName, built.metadata.jsonData());
        built.media = std::move(files.media);
        built.manifests = std::move(files.manifests);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await proposal.end();
    co_await sizeProbe.end();
    co_await packaging.end();
    if (failure) std::rethrow_exception(failure);
    co_return built;
}

} // namespace QuarloCore
