// The library's share of an in-place replacement: reading the target, fetching the subtitle
// files it keeps, and the steps after the manifest switch.
#include "publishing/replacement.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/old_files.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "publishing/built_folder.h"

#include <set>

namespace QuarloCore {

namespace {

bool isNotFound(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status && status->code == 404;
}

// The last non-empty piece of a "/"-separated name.
std::string lastPiece(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    const auto slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

} // namespace

Async<ReplacementTarget> Library::replacementTarget(std::string folder) const {
    LibraryVideo video = co_await readVideo(folder);
    VideoMetadata metadata = requireChangeable(video);
    const auto bucket = destination.bucket;

    const std::string masterKey = video.hlsKey();
    std::optional<TaggedObject> master = co_await retrying([&] { return bucket->getTaggedObject(masterKey); });
    if (!master)
        throw QuarloError::metadata("cannot replace the video of \u201C" + folder + "\u201D: it is not playable");
    const std::string mpdKey = video.dashKey();
    std::optional<TaggedObject> mpd = co_await retrying([&] { return bucket->getTaggedObject(mpdKey); });

    std::optional<Poster> poster;
    std::optional<Bytes> posterBytes = co_await posterData(video);
    if (posterBytes) {
        try {
            poster = Poster::fromJPEG(std::move(*posterBytes));
        } catch (...) {
            // Not a JPEG image: the target has no poster.
        }
    }
    std::vector<PublishedSubtitle> subtitles = PublishedSubtitle::all(decodeUTF8Lossy(master->data));
    co_return ReplacementTarget(std::move(video), std::move(metadata), std::move(poster), std::move(subtitles),
                                std::move(*master), std::move(mpd));
}

Async<std::vector<SubtitleTrack>> Library::downloadSubtitles(std::vector<PublishedSubtitle> tracks,
                                                             ReplacementTarget target,
                                                             std::filesystem::path directory) const {
    std::filesystem::create_directories(directory);
    const auto bucket = destination.bucket;
    std::vector<SubtitleTrack> downloaded;
    std::set<std::string> usedNames;
    for (const auto& track : tracks) {
        const std::string key = target.video.prefix + track.baseName + ".vtt";
        std::optional<UrlResponse> response;
        std::exception_ptr failure;
        try {
            response = co_await retrying(
                [&]() -> Async<UrlResponse> { co_return co_await bucket->send({.method = "GET", .key = key}); });
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isNotFound(failure)) continue;
            std::rethrow_exception(failure);
        }
        // Tracks of different subfolders can share a last piece ("s_en" and "r-…/s_en"): each gets its own file.
        std::string name = lastPiece(track.baseName);
        for (int n = 2; !usedNames.insert(name).second; ++n) name = lastPiece(track.baseName) + "-" + std::to_string(n);
        const std::filesystem::path file = directory / (name + ".vtt");
        writeFileAtomically(file, response->body);
        downloaded.push_back(SubtitleTrack{file, track.language, track.kind});
    }
    co_return downloaded;
}

Async<Library::ReplacementEnd> Library::endReplacement(ReplacementTarget target, std::shared_ptr<BuiltFolder> folder,
                                                       std::string subfolder) const {
    ReplacementEnd end;
    VideoMetadata metadata;
    // Where the record is: a move that carried the new manifests before its record took them
    // leaves the record to be written in the folder the video moved to.
    LibraryVideo at = target.video;
    try {
        // A build without a poster keeps the published one (and its files).
        PendingSwitch facts;
        facts.built = folder->built.metadata;
        facts.hasNewPoster = folder->built.poster.has_value();
        for (int follows = 0;; ++follows) {
            std::optional<FolderEnd> ended;
            const LibraryVideo video = co_await rewriteMetadata(at.folder, [&](const LibraryVideo& stored) {
                ended.reset();
                if (const VideoMetadata* record = stored.metadata(); record && record->end) {
                    ended = record->end;
                    return std::optional<VideoMetadata>();
                }
                VideoMetadata changed = requireChangeable(stored);
                facts.applyTo(changed);
                changed.updated = VideoMetadata::timestampNow();
                return std::optional<VideoMetadata>(std::move(changed));
            });
            if (!ended) {
                metadata = *video.metadata();
                break;
            }
            const std::string* movedTo = ended->movedTo();
            if (!movedTo || follows == 2 || !co_await playsSubfolder(*movedTo, subfolder))
                throw ended->refusal(at.folder);
            at =
                LibraryVideo(*movedTo, destination.folderPrefix(*movedTo), LibraryVideo::MetadataFile::missing(), true);
            // The move took what the record named then: the new poster file comes along before
            // the record names it.
            if (const auto& poster = folder->built.poster) {
                const auto bucket = destination.bucket;
                const std::string key = at.key(poster->name);
                co_await retrying([&]() -> Async<void> {
                    co_await bucket->putObject(key, RequestBody(poster->jpeg), ObjectHeaders::immutableJPEG());
                });
            }
        }
    } catch (...) {
        end.metadataFailure = std::current_exception();
    }
    if (end.metadataFailure) co_return end;
    end.metadata = metadata;

    if (folder->built.poster) {
        try {
            co_await writePosterAlias(*folder->built.poster, at);
        } catch (...) {
            end.fixedPosterFailure = std::current_exception();
        }
    }
    try {
        co_await deleteOldFiles(at, metadata, subfolder, target.metadata.duration);
    } catch (...) {
        end.oldFilesFailure = std::current_exception();
    }
    co_return end;
}

Async<bool> Library::playsSubfolder(std::string folder, std::string subfolder) const {
    const auto bucket = destination.bucket;
    const std::string key = destination.folderPrefix(folder) + "master.m3u8";
    const auto master = co_await retrying([&] { return bucket->getObject(key); });
    co_return master&& masterPlaysSubfolder(decodeUTF8Lossy(*master), subfolder);
}

Async<void> Library::deleteOldFiles(LibraryVideo video, VideoMetadata metadata, std::string subfolder,
                                    std::optional<double> oldDuration) const {
    std::set<std::string> kept{video.metadataKey(), video.hlsKey(), video.dashKey()};
    if (metadata.poster) {
        kept.insert(video.key(metadata.poster->name));
        kept.insert(video.key("poster.jpg"));
    }
    const std::string newFiles = video.prefix + subfolder + "/";
    co_await retireOldFiles(
        video, [&](const std::string& key) { return !kept.contains(key) && !key.starts_with(newFiles); }, oldDuration);
}

Async<void> Library::retireOldFiles(const LibraryVideo& video, std::function<bool(const std::string& key)> isOld,
                                    std::optional<double> oldDuration) const {
    const std::string& prefix = video.prefix;
    const auto bucket = destination.bucket;
    const std::vector<Bucket::ListPage> pages = co_await retrying([&] { return bucket->listPages(prefix); });
    std::vector<ListedObject> old;
    for (const auto& page : pages)
        for (const auto& object : page.objects)
            if (isOld(object.key)) old.push_back(object);
    if (old.empty()) co_return;

    if (pendingSwitches) {
        // Viewers of the old version may still be reading them.
        RetiredFiles retired{bucket->location(), video.folder, prefix, {}, {}};
        for (auto& object : old) retired.files.push_back({object.key.substr(prefix.size()), object.etag, std::nullopt});
        const OldFilesRecord& record = pendingSwitches->oldFiles();
        retired.deleteAfter = record.now() + OldFilesRecord::gracePeriod(oldDuration);
        record.add(retired);
        // Shared too, so that any computer finishes them should this one never run again.
        std::exception_ptr unshared;
        try {
            co_await OldFilesRecord::share(bucket, retired, OldFilesRecord::gracePeriod(oldDuration), retryPolicy());
        } catch (...) {
            unshared = std::current_exception();
        }
        if (unshared) {
            if (isCancellation(unshared)) std::rethrow_exception(unshared);
            Log::error("library", "the old files of " + prefix +
                                      " are recorded on this computer only: " + errorDescription(unshared));
        }
        co_return;
    }
    std::vector<std::string> keys = Bucket::keys(old);
    // A batch that fails as a whole starts the deletion again from the first batch.
    const std::vector<DeleteFailure> failures = co_await retrying([&] { return bucket->deleteObjects(keys); });
    if (!failures.empty()) throw QuarloError::notDeleted(failures);
}

} // namespace QuarloCore
