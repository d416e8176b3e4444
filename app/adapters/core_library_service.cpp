#include "adapters/core_library_service.h"

#include "adapters/core_conversions.h"
#include "cloudflare/cache_purge.h"
#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_error.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "library/fixed_poster_purge.h"
#include "library/naming.h"
#include "library/pending_switch.h"
#include "library/subtitle_change.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace Core = QuarloCore;
using Core::QuarloError;

namespace {

std::vector<LibraryEntry> entriesOf(const std::vector<Core::LibraryVideo>& videos) {
    std::vector<LibraryEntry> entries;
    entries.reserve(videos.size());
    for (const auto& video : videos) entries.push_back(fromCore(video));
    return entries;
}

std::optional<Core::Poster> fittedImage(const std::optional<PosterImage>& image) {
    if (!image) return std::nullopt;
    return Quarlo::fittedPoster(toCore(*image), posterSizeLimit());
}

LibrarySubtitle subtitleOf(const Core::PublishedSubtitle& track) {
    return LibrarySubtitle{track.baseName, track.language, track.name};
}

// A refusal of the token: 401 or 403 without the code of R2 not being enabled.
bool isRefusal(const std::exception_ptr& error) {
    const auto* cloudflare = Core::errorAs<Core::CloudflareError>(error);
    return cloudflare && cloudflare->isPermissionDenied();
}

} // namespace

Core::Library CoreLibraryService::library(const BucketAccess& access) const {
    Core::Library library(pipeline_->destination(access), Core::UploadOptions{}, cache_);
    library.pendingSwitches = pipeline_->pendingSwitches;
    library.pendingPosters = pipeline_->pendingPosters;
    return library;
}

Async<void> CoreLibraryService::finishStoppedReplacements(BucketAccess access) {
    const Core::Library reader = library(access);
    if (reader.pendingSwitches) co_await reader.pendingSwitches->finishUnfinished(reader);
    if (reader.pendingPosters) co_await reader.pendingPosters->finishUnfinished(reader);
}

Async<std::vector<LibraryEntry>> CoreLibraryService::readLibrary(BucketAccess access,
                                                                 std::function<void(LibraryReadProgress)> progress) {
    const Core::Library reader = library(access);
    const auto videos = co_await reader.read([progress](const Core::LibraryReadProgress& report) {
        if (progress) progress(fromCore(report));
    });
    co_return entriesOf(videos);
}

Async<std::optional<std::vector<LibraryEntry>>> CoreLibraryService::cachedLibrary(BucketAccess access) {
    try {
        const Core::Destination destination = pipeline_->destination(access);
        const auto videos = cache_->cachedVideos(*destination.bucket, destination.prefix);
        if (!videos) co_return std::nullopt;
        co_return entriesOf(*videos);
    } catch (...) {
        co_return std::nullopt;
    }
}

void CoreLibraryService::clearCache() { cache_->clear(); }

Async<std::optional<Bytes>> CoreLibraryService::posterThumbnail(LibraryEntry entry, std::int64_t maxPixelSize,
                                                                BucketAccess access) {
    const int size = static_cast<int>(std::clamp<std::int64_t>(maxPixelSize, 1, 1 << 16));
    co_return co_await library(access).posterThumbnail(toCore(entry), size);
}

Async<LibraryEntry> CoreLibraryService::readEntry(LibraryEntry entry, BucketAccess access) {
    co_return fromCore(co_await library(access).readVideo(entry.folder));
}

Async<LibraryEntry> CoreLibraryService::updateVideo(LibraryEntry entry, VideoDetails details,
                                                    std::optional<PosterImage> poster, BucketAccess access) {
    const auto fitted = fittedImage(poster);
    const std::optional<Core::VideoDetails> newDetails = toCore(details);
    co_return fromCore(co_await library(access).change(toCore(entry), newDetails, fitted));
}

Async<LibraryEntry> CoreLibraryService::setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                                          BucketAccess access) {
    Core::Poster poster = co_await Core::Poster::fromImageFile(std::move(image), posterSizeLimit());
    co_return fromCore(co_await library(access).change(toCore(entry), std::move(poster)));
}

Async<VideoFrames> CoreLibraryService::posterFrames(LibraryEntry entry, BucketAccess access) {
    boost::urls::url master("https://" + access.site.mediaHost.name());
    master.set_path("/" + entry.hlsKey);
    auto fetcher = std::make_shared<Core::URLSessionMediaFetcher>(pipeline_->endpoints().session);
    // A missing tool is this computer's problem, not the media host's.
    Core::Tools tools = pipeline_->tools();
    std::shared_ptr<const Core::PublishedPosterMaker> maker;
    std::exception_ptr failure;
    try {
        maker = co_await Core::PublishedPosterMaker::open(master, std::move(fetcher), Core::temporaryDirectory(),
                                                          std::move(tools));
    } catch (const Core::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await Core::checkCancellation();
        throw PosterFramesError(access.site.mediaHost.name(), Core::errorDescription(failure));
    }
    const VideoRecord* record = entry.metadataFile.record();
    const double duration = record && record->duration ? *record->duration : maker->duration();
    co_return VideoFrames{std::make_shared<PublishedPosterSource>(maker), duration, posterSampleTimes(duration)};
}

Async<PosterImage> CoreLibraryService::posterFromImage(std::filesystem::path file) {
    co_return co_await posterFromImageFile(std::move(file));
}

Async<MovedVideo> CoreLibraryService::moveToNewLink(LibraryEntry entry, VideoDetails details,
                                                    std::optional<PosterImage> poster, BucketAccess access) {
    const Core::Library mover = library(access);
    // The entry as the caller read it: the move writes only the details changed from it.
    const Core::LibraryVideo video = toCore(entry);
    if (auto fitted = fittedImage(poster)) co_await mover.change(video, std::move(*fitted));
    const Core::VideoDetails newDetails = toCore(details);
    const std::string name = Core::Naming::suffixedFolderName(newDetails.title, Core::Naming::randomSuffix());
    const Core::VideoMove move = co_await mover.move(video, name, newDetails);
    MovedVideo moved{fromCore(move.video), std::nullopt};
    if (move.oldFolderFailure) moved.oldFolderProblem = Core::errorDescription(move.oldFolderFailure);
    co_return moved;
}

Async<std::vector<LibrarySubtitle>> CoreLibraryService::readSubtitles(LibraryEntry entry, BucketAccess access) {
    const auto tracks = co_await library(access).publishedSubtitles(toCore(entry));
    std::vector<LibrarySubtitle> subtitles;
    for (const auto& track : tracks) subtitles.push_back(subtitleOf(track));
    co_return subtitles;
}

Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
CoreLibraryService::changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access) {
    if (change.isEmpty())
        co_return std::pair{co_await readSubtitles(std::move(entry), std::move(access)), std::nullopt};
    Core::SubtitleChange subtitles;
    for (const auto& track : change.removed) subtitles.removed.push_back(track.baseName);
    for (const auto& replacement : change.replaced)
        subtitles.replaced.push_back({replacement.track.baseName, replacement.file.file, replacement.file.language});
    for (const auto& file : change.added)
        subtitles.added.push_back(Core::SubtitleTrack{file.file, file.language, Core::SubtitleTrack::Kind::subtitles});
    const Core::SubtitleChangeResult result = co_await subtitles.apply(entry.folder, library(access));
    std::vector<LibrarySubtitle> tracks;
    for (const auto& track : result.tracks) tracks.push_back(subtitleOf(track));
    std::optional<std::string> problem;
    if (result.oldFilesFailure) problem = Core::errorDescription(result.oldFilesFailure);
    co_return std::pair{std::move(tracks), std::move(problem)};
}

Async<void> CoreLibraryService::deleteVideo(LibraryEntry entry, BucketAccess access) {
    co_await library(access).deleteVideo(toCore(entry));
}

Async<void> CoreLibraryService::purgeFolder(std::string prefix, BucketAccess access, std::optional<SetupToken> token) {
    co_await purge(std::move(prefix), false, LibraryEntry::make("", "", LibraryEntry::MetadataFile::missing(), false),
                   std::move(access), std::move(token));
}

Async<void> CoreLibraryService::purgePoster(LibraryEntry entry, BucketAccess access, std::optional<SetupToken> token) {
    co_await purge("", true, std::move(entry), std::move(access), std::move(token));
}

Async<void> CoreLibraryService::purge(std::string prefix, bool isPoster, LibraryEntry entry, BucketAccess access,
                                      std::optional<SetupToken> token) {
    const auto mediaHost = Core::Hostname::make(access.site.mediaHost.name());
    if (!mediaHost) co_return;
    if (!token && (!access.credentials.token || !access.site.mediaZoneID))
        throw CachePurgeError::dailyTokenCannotPurge();
    const Core::CloudflareAPI api(token ? token->value : *access.credentials.token, pipeline_->makeSession(),
                                  pipeline_->endpoints().cloudflare);
    std::exception_ptr failure;
    try {
        std::string zoneID;
        if (access.site.mediaZoneID) {
            zoneID = *access.site.mediaZoneID;
        } else {
            const auto zones = co_await api.zones(access.site.accountID);
            const auto zone = Core::CloudflareZone::zone(mediaHost->name(), zones);
            if (!zone) throw CachePurgeError::noMediaZone(access.site.mediaHost);
            zoneID = zone->id;
        }
        const Core::MediaCachePurge purger(api, zoneID, *mediaHost);
        if (isPoster)
            co_await Core::purgeFixedPoster(purger, toCore(entry));
        else
            co_await purger.purge(prefix);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (isRefusal(failure)) {
        if (token) throw CachePurgeError::setupTokenCannotPurge(Core::errorDescription(failure));
        throw CachePurgeError::dailyTokenCannotPurge();
    }
    std::rethrow_exception(failure);
}

Async<void> CoreCatalogService::rebuildCatalog(BucketAccess access) {
    const Core::Library library(pipeline_->destination(access), Core::UploadOptions{}, cache_);
    co_await library.writeCatalog();
}

} // namespace Quarlo
