// The publishing pipeline: one source video file inspected, built into a folder in a work
// directory of its own and uploaded as a new video folder of the destination, with progress
// by stage and clean-up after a failed upload.
#pragma once

#include "foundation/rate_limiter.h"
#include "foundation/upload_journal.h"
#include "foundation/uploader.h"
#include "library/destination.h"
#include "library/library.h"
#include "library/pending_switch.h"
#include "library/video_metadata.h"
#include "media/audio_loudness.h"
#include "media/chunker.h"
#include "media/packaged_files.h"
#include "media/poster.h"
#include "media/poster_frame_scorer.h"
#include "media/subtitle_file.h"
#include "media/tools.h"
#include "media/video_command.h"
#include "media/video_encoder.h"
#include "platform/coroutine.h"
#include "publishing/built_folder.h"
#include "publishing/publish_preview.h"
#include "publishing/publish_progress.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

class BuiltAudio;
class LibraryCache;
struct AudioReplacement;
struct ReplacementTarget;
struct VideoReplacement;

// A new video folder in the bucket.
struct Published {
    std::string
        folderName; // the folder the video went to, which another publish may have made differ from the one asked for
    std::string folderPrefix; // destination prefix + folder + "/"
    std::string hlsKey;       // folderPrefix + "master.m3u8"
    std::string dashKey;      // folderPrefix + "manifest.mpd"
    int fileCount = 0;        // the files of the upload list (the claim not counted)
    std::uint64_t uploadedBytes = 0;
    std::optional<double> uploadRate; // bytes per second
    std::optional<Poster> poster;
    std::exception_ptr posterSelectionError;
    VideoMetadata metadata;

    Published() = default;
};

// The outputs of the encode stage.
struct EncodedRenditions {
    std::vector<EncodedRung> rungs;  // in ladder order
    std::vector<EncodedAudio> audio; // in the inspection's order

    EncodedRenditions() = default;
    bool operator==(const EncodedRenditions&) const = default;
};

// What an upload of file groups sent.
struct UploadedFiles {
    std::uint64_t bytes = 0;
    std::optional<double> rate; // bytes per second

    UploadedFiles() = default;
    bool operator==(const UploadedFiles&) const = default;
};

// What a publisher works with; set by name, the rest left at its default.
// The user metadata name under which a claim of a folder names its batch run
// ("x-amz-meta-quarlo-batch-run").
inline constexpr const char* batchRunMetadataName = "quarlo-batch-run";

struct PublisherSettings {
    Tools tools;
    std::shared_ptr<const VideoEncoder> encoder;
    Destination destination;
    std::shared_ptr<RateLimiter> limiter; // the site's upload limit; none sends unlimited
    UploadOptions uploadOptions;          // of the upload and of the clean-up
    std::filesystem::path workRoot;       // where work directories are made
    std::uint64_t maxChunkBytes = Chunker::defaultMaxChunkBytes;
    std::optional<double> expectedUploadRate; // bytes per second, for estimates before the upload
    std::shared_ptr<const PosterFrameScorer> posterScorer;
    std::shared_ptr<LibraryCache> libraryCache; // for batch runs; no stage reads it
    // The site's record of the multipart uploads this computer opened; none records nothing.
    // Each upload first aborts the recorded ones of runs that ended.
    std::shared_ptr<const OpenUploadRecord> openUploads;
    // The site's record of the replacements' switches on this computer; none records nothing.
    // A replacement records its switch before it begins, and its libraries finish the switches
    // of runs that ended.
    std::shared_ptr<const PendingSwitchRecord> pendingSwitches;
    // The id of the batch run whose lease gates the destination's writes: the "video.json" that
    // claims a new folder names it (metadata batchRunMetadataName). None outside a batch run.
    std::optional<std::string> batchRun;

    // The library of the destination with the upload options, the cache and the switch record.
    Library library() const;
};

class Publisher {
public:
    explicit Publisher(PublisherSettings settings);

    const PublisherSettings& settings() const { return settings_; }

    // ---- Inspection and folder names.

    // Probes the source and plans its renditions for `encoder`. Errors of the probe pass through.
    static Async<Inspection> inspect(std::filesystem::path source, Tools tools,
                                     std::shared_ptr<const VideoEncoder> encoder);
    // `wanted` itself, or `wanted` + "-" + 1 … 999 (a number at its end is part of the name):
    // the first that is not taken and holds no object
    // in the destination, asked one at a time. Throws QuarloError::config for an invalid name
    // (before any request) and when every candidate is taken; bucket errors pass through.
    static Async<std::string> freeFolderName(std::string wanted, std::set<std::string> taken, Destination destination);

    // ---- Build.

    // Builds the folder in a new work directory under workRoot. On any failure, and when the
    // task was cancelled during the build, the work directory is removed before the error
    // leaves.
    Async<std::shared_ptr<BuiltFolder>> prepare(Inspection inspection, VideoDetails details, AudioLoudness loudness,
                                                std::vector<SubtitleTrack> subtitles,
                                                std::optional<PosterReview> posterReview,
                                                std::optional<Timestamp> created,
                                                PublishProgressHandler onProgress) const;

    // Encodes, packages, chunks, adds the subtitles, decides the poster and writes the poster
    // files and "video.json" into `publish`. Leaves partial files behind when it fails.
    Async<Built> build(Inspection inspection, VideoDetails details, AudioLoudness loudness,
                       std::vector<SubtitleTrack> subtitles, std::filesystem::path intermediate,
                       std::filesystem::path publish, std::optional<PosterReview> posterReview,
                       std::optional<Timestamp> created, PublishProgressHandler onProgress) const;

    // Every rung in one ffmpeg run beside the audio renditions, reporting `encoding` every 0.25 s.
    Async<EncodedRenditions> encode(Inspection inspection, AudioLoudness loudness,
                                    std::filesystem::path encodeDirectory, PublishProgressHandler onProgress) const;
    // The packager with 6-second segments into `packageDirectory`, then chunkAndRewrite.
    Async<PackagedFiles> package(std::vector<EncodedRung> rungs, std::vector<EncodedAudio> audio,
                                 std::filesystem::path packageDirectory, std::filesystem::path publishDirectory) const;
    // Chunk files of at most maxChunkBytes and the manifests rewritten to their byte ranges.
    Async<PackagedFiles> chunkAndRewrite(std::vector<PackagedStream> streams, std::filesystem::path packageDirectory,
                                         std::filesystem::path publishDirectory) const;
    // The automatic poster choice; throws only CancellationError.
    Async<PosterSelection> proposePoster(std::filesystem::path video, double durationSeconds) const;

    // Whether this ffmpeg has the filter (VideoCommand::hasFilter).
    Async<bool> ffmpegHasFilter(std::string name) const;
    // The encoded rung of Ladder::posterRung of the rungs; none without an H.264 rung.
    static std::optional<EncodedRung> posterRendition(const std::vector<EncodedRung>& rungs);

    // ---- Upload.

    // Claims the folder with a minimal "video.json", then uploads the groups in order,
    // "master.m3u8" last. A new video's claim is written only while the folder has no
    // "video.json"; when another publish claimed it first, the video goes to the next free name
    // (not in `taken`), counted from `wanted` (the name the free name was found for; the
    // folder name itself when empty), which the result carries. The leftover folder of the build's earlier
    // failed upload is claimed whatever it holds. On a failure or cancellation after the claim,
    // deletes every key of the upload list while the folder is still this upload's (to its end,
    // whatever the caller's cancellation) and throws the error; a failure before any claim
    // deletes nothing. Both records carry the mark of this upload (FolderClaimMark), live until
    // the upload returns. `onClaimed` is called with the folder name once the claim holds; what
    // it throws fails the upload.
    Async<Published> upload(std::shared_ptr<BuiltFolder> folder, std::string folderName,
                            std::shared_ptr<UploadJournal> journal, PublishProgressHandler onProgress,
                            std::set<std::string> taken = {}, std::function<void(const std::string&)> onClaimed = {},
                            std::string wanted = {}) const;
    // The groups one after another, each group's files in parallel, reporting `uploading`.
    Async<UploadedFiles> uploadFiles(std::vector<std::vector<UploadFile>> groups, std::uint64_t totalBytes,
                                     std::shared_ptr<UploadJournal> journal, PublishProgressHandler onProgress) const;
    // The upload list of a built folder: media, posters, "video.json", stream playlists,
    // "manifest.mpd", "master.m3u8"; empty groups left out.
    static std::vector<std::vector<UploadFile>> uploadGroups(const Built& built, const std::filesystem::path& directory,
                                                             const std::string& folderPrefix);

    // Deletes the keys in batches of 1000, retrying transient failures from the first batch;
    // true when every key went. Failures go to standard error, never thrown.
    Async<bool> deleteObjects(std::vector<std::string> keys) const;
    // The leftover folder of an earlier failed upload to this destination, else a free name.
    Async<std::string> reuploadFolderName(std::shared_ptr<BuiltFolder> folder, std::string wanted) const;

    // ---- Replacing the media of a published video in place (library/replacement.h,
    // library/audio_replacement.h).

    // Builds new media for the target like `prepare`, with the published details and creation
    // date and the kept subtitle tracks fetched back from the bucket.
    Async<std::shared_ptr<BuiltFolder>>
    buildReplacement(ReplacementTarget target, Inspection inspection, std::set<std::string> keptSubtitles,
                     AudioLoudness audioLoudness, std::vector<SubtitleTrack> subtitles,
                     std::optional<PosterReview> review, PublishProgressHandler progress) const;
    // Uploads the build into a new subfolder, switches the manifests under their ETags, then
    // rewrites the record and "poster.jpg" and deletes the old files. Before the switch a
    // failure removes the new files again; after it, failures are reported in the result.
    Async<VideoReplacement> replaceVideo(ReplacementTarget target, std::shared_ptr<BuiltFolder> folder,
                                         std::shared_ptr<UploadJournal> journal, PublishProgressHandler progress) const;
    // New audio renditions alone for the target, in a work directory of their own.
    Async<std::shared_ptr<BuiltAudio>> buildAudio(ReplacementTarget target, Inspection inspection,
                                                  AudioLoudness audioLoudness, PublishProgressHandler onProgress) const;
    // Uploads the audio into a new subfolder and switches the folder over to it.
    Async<AudioReplacement> replaceAudio(ReplacementTarget target, std::shared_ptr<BuiltAudio> audio,
                                         std::shared_ptr<UploadJournal> journal,
                                         PublishProgressHandler onProgress) const;

    // ---- Build and upload in one call; the work directory goes at the end either way.

    Async<Published> publish(Inspection inspection, std::string folderName, VideoDetails details,
                             AudioLoudness loudness, std::vector<SubtitleTrack> subtitles,
                             std::optional<PosterReview> posterReview, PublishProgressHandler onProgress) const;
    // The suggested title, public, broadcast loudness, no subtitles, no review.
    Async<Published> publish(Inspection inspection, std::string folderName, PublishProgressHandler onProgress) const;

private:
    PublisherSettings settings_;

    struct EncodeOutput {
        std::variant<std::vector<EncodedRung>, std::vector<EncodedAudio>> value;
        EncodeOutput() = default;
    };

    Async<EncodedRenditions> encodeRenditions(VideoCommand command, Inspection inspection, AudioLoudness loudness,
                                              std::filesystem::path encodeDirectory,
                                              std::shared_ptr<EncodeMeter> meter) const;
    Async<EncodeOutput> encodeVideo(VideoCommand command, std::shared_ptr<EncodeMeter> meter) const;
    Async<EncodeOutput> encodeAudio(Inspection inspection, AudioLoudness loudness,
                                    std::filesystem::path encodeDirectory, std::shared_ptr<EncodeMeter> meter) const;

    // The poster to publish: the selection's, or the review's answer.
    Async<std::optional<Poster>> decidePoster(const PosterSelection& selection, const EncodedRung& posterRendition,
                                              double durationSeconds, const PackagedFiles& files,
                                              const std::filesystem::path& publish,
                                              const std::optional<PosterReview>& posterReview,
                                              const PublishProgressHandler& onProgress) const;

    // A folder this upload holds: its "video.json" as the claim stored it.
    struct ClaimedFolder {
        std::string name;
        std::string prefix;
        Bytes claim;      // the minimal record the claim wrote
        std::string etag; // the claim's ETag, "" when the answer had none
    };

    // Writes the minimal "video.json" under the condition, retrying transient failures.
    Async<ClaimedFolder> claimFolder(VideoMetadata metadata, std::string folderName,
                                     std::optional<WriteCondition> condition,
                                     ObjectHeaders headers = ObjectHeaders::noCacheJSON()) const;
    // Claims `folderName`, or when another publish claimed it already the next free name for
    // `wanted` (the name `folderName` was found for), passing over each name refused so far.
    Async<ClaimedFolder> claimNewFolder(VideoMetadata metadata, std::string folderName, std::string wanted,
                                        std::set<std::string> taken, std::shared_ptr<UploadJournal> journal,
                                        ObjectHeaders headers = ObjectHeaders::noCacheJSON()) const;
    // Journals the stop. With a claim that is still this upload's (its ETag, or the bytes of
    // the claim or of the built record), deletes every key of the list, "video.json" last, and
    // records or clears the leftovers; a folder it never claimed or no longer holds is left as
    // it is, and the log says so.
    Async<void> cleanUpFailedUpload(std::exception_ptr error, std::vector<std::vector<UploadFile>> list,
                                    std::shared_ptr<BuiltFolder> folder, std::optional<ClaimedFolder> claimed,
                                    std::shared_ptr<UploadJournal> journal) const;
    // Whether the claimed folder's "video.json" is still one this upload wrote; none when it
    // could not be read.
    Async<std::optional<bool>> stillClaimed(const ClaimedFolder& claimed, const BuiltFolder& folder) const;
};

// One UploadFile per name, in order: directory / name under keyPrefix + name, with the
// media-file headers chosen by the name.
std::vector<UploadFile> makeUploadFiles(const std::vector<std::string>& names, const std::filesystem::path& directory,
                                        const std::string& keyPrefix);

// Writes "quarlo: " + text + a line feed to standard error.
void logToStandardError(std::string_view text);

} // namespace QuarloCore
