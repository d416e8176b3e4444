// One video from its inspection to its publication, or the replacement of a published video's
// media: the publish service, the values that cross it and the events of a publish.
#pragma once

#include "common/upload_limit.h"
#include "platform/async.h"
#include "services/job_progress.h"
#include "services/library_values.h"
#include "services/poster_review.h"
#include "services/site_values.h"
#include "services/video_details.h"

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

struct VideoInspection {
    struct Picture {
        std::int64_t width = 0;
        std::int64_t height = 0;
        double framesPerSecond = 0;
        bool isHDR = false;
        bool operator==(const Picture&) const = default;
    };

    std::filesystem::path source;
    std::string suggestedName;
    std::string suggestedTitle;
    Picture picture;
    double duration = 0;
    std::optional<std::int64_t> audioChannels;
    std::vector<std::string> rungs;
    std::vector<std::string> audioRenditions;
    std::uint64_t estimatedBytes = 0;
    bool operator==(const VideoInspection&) const = default;
};

struct ResolvedFolder {
    std::string requestedName;
    std::string name;
    std::string prefix;
    bool operator==(const ResolvedFolder&) const = default;
};

struct VideoReplacementRequest {
    LibraryEntry entry;
    std::vector<LibrarySubtitle> keptSubtitles;
    bool operator==(const VideoReplacementRequest&) const = default;
};

// An encoded and packaged video that a retry uploads again; compared by identity. Its last
// holder is often a screen on the main thread, while the contents' destructor may delete a
// work folder of gigabytes: they are let go of on the core's threads (backgroundReleases
// waits for that).
class BuiltVideo {
public:
    explicit BuiltVideo(std::any contents) : contents_(std::move(contents)) {}
    ~BuiltVideo();
    BuiltVideo(const BuiltVideo&) = delete;
    BuiltVideo& operator=(const BuiltVideo&) = delete;
    const std::any& contents() const { return contents_; }

private:
    std::any contents_;
};

struct PublishRequest {
    std::filesystem::path source;
    std::string name;
    VideoDetails details;
    AudioLoudness audioLoudness = AudioLoudness::broadcast;
    BucketAccess access;
    std::optional<double> expectedUploadRate;
    ContinuousClock::duration posterReviewTimeLimit = std::chrono::seconds(20);
    UploadTuning uploadTuning;
    std::shared_ptr<BuiltVideo> built;
    std::vector<VideoSubtitle> subtitles;
    std::optional<VideoReplacementRequest> replacement;
    bool operator==(const PublishRequest&) const = default;
};

struct PublishedVideo {
    std::string folderPrefix;
    std::string hlsKey;
    std::string dashKey;
    std::int64_t fileCount = 0;
    std::uint64_t uploadedBytes = 0;
    std::optional<double> uploadRate;
    std::optional<std::string> replacementProblem;
    bool operator==(const PublishedVideo&) const = default;
};

struct PublishEvent {
    struct Folder {
        ResolvedFolder folder;
        bool operator==(const Folder&) const = default;
    };
    struct Progress {
        JobProgress progress;
        bool operator==(const Progress&) const = default;
    };
    struct ReviewPoster {
        PosterReviewRequest request;
        bool operator==(const ReviewPoster&) const = default;
    };
    struct Built {
        std::shared_ptr<BuiltVideo> video;
        bool operator==(const Built&) const = default;
    };
    struct UploadLog {
        std::vector<std::string> lines;
        bool operator==(const UploadLog&) const = default;
    };
    std::variant<Folder, Progress, ReviewPoster, Built, UploadLog> value;
    bool operator==(const PublishEvent&) const = default;

    static PublishEvent folder(ResolvedFolder folder) { return {Folder{std::move(folder)}}; }
    static PublishEvent progress(JobProgress progress) { return {Progress{progress}}; }
    static PublishEvent reviewPoster(PosterReviewRequest request) { return {ReviewPoster{std::move(request)}}; }
    static PublishEvent built(std::shared_ptr<BuiltVideo> video) { return {Built{std::move(video)}}; }
    static PublishEvent uploadLog(std::vector<std::string> lines) { return {UploadLog{std::move(lines)}}; }
};

// The texts of a replacement whose new media play while a later step failed, each followed by
// the failure's description and ")".
namespace ReplacementProblem {
std::string metadata(const std::string& failure);
std::string fixedPoster(const std::string& failure);
std::string oldFiles(const std::string& failure);
} // namespace ReplacementProblem

class PublishService {
public:
    virtual ~PublishService() = default;
    virtual Async<VideoInspection> inspect(std::filesystem::path file) = 0;
    virtual Async<VideoSubtitle> readSubtitle(std::filesystem::path file) = 0;
    virtual Async<ResolvedFolder> resolveFolder(std::string name, BucketAccess access) = 0;
    // `events` is called from the publishing work, never after the publish ended; it must not block.
    virtual Async<PublishedVideo> publish(PublishRequest request, std::function<void(PublishEvent)> events) = 0;
    virtual void setUploadLimit(UploadLimit limit) = 0;
};

} // namespace Quarlo
