// A publish service for the application's tests: it answers as the test scripts it and
// records what it was asked, sending a publish's events in the order the live service does.
#pragma once

#include "services/publish_service.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quarlo::Testing {

// A poster source whose frames are named after their time.
class NamedFrameSource final : public PosterSource {
public:
    Async<PosterImage> frame(double seconds) override;
    // Fails for a file whose name holds "broken".
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;
    static PosterImage frameAt(double seconds);
};

class ScriptedPublishService final : public PublishService {
public:
    struct Script {
        std::set<std::filesystem::path> unreadableVideos;         // inspect fails
        std::map<std::filesystem::path, VideoSubtitle> subtitles; // any other file is refused
        std::set<std::string> takenNames;                         // the folder check goes on to name-1, name-2, …
        std::optional<std::string> folderFailure;
        int failingUploads = 0;    // this many uploads fail, each after its upload log
        bool holdsUploads = false; // an upload waits for releaseUpload()
        std::optional<PosterImage> currentPoster;
    };

    // One publish as the service saw it.
    struct Publish {
        PublishRequest request;
        std::optional<PosterDecision> decision; // the poster review's answer, or none when not reviewed
        bool encoded = false;
    };

    void configure(const std::function<void(Script&)>& change);
    void releaseUpload();

    std::vector<std::string> resolvedNames() const;
    std::vector<ContinuousClock::time_point> resolveTimes() const;
    std::vector<Publish> publishes() const;
    std::vector<UploadLimit> limits() const;
    int inspections() const;
    // Whether an upload is waiting for release.
    bool isUploadHeld() const;

    static const std::vector<std::string>& uploadLogLines();
    static std::string uploadFailure() { return "The upload failed: The storage is busy. Try again later."; }

    Async<VideoInspection> inspect(std::filesystem::path file) override;
    Async<VideoSubtitle> readSubtitle(std::filesystem::path file) override;
    Async<ResolvedFolder> resolveFolder(std::string name, BucketAccess access) override;
    Async<PublishedVideo> publish(PublishRequest request, std::function<void(PublishEvent)> events) override;
    void setUploadLimit(UploadLimit limit) override;

private:
    ResolvedFolder freeFolder(const std::string& name, const BucketAccess& access);

    mutable std::mutex mutex_;
    Script script_;
    std::vector<std::string> resolvedNames_;
    std::vector<ContinuousClock::time_point> resolveTimes_;
    std::vector<Publish> publishes_;
    std::vector<UploadLimit> limits_;
    int inspections_ = 0;
    bool uploadHeld_ = false;
    bool uploadReleased_ = false;
};

} // namespace Quarlo::Testing
