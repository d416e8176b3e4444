#include "support/app/scripted_publish_service.h"

#include "library/naming.h"

#include <any>
#include <chrono>

namespace Quarlo::Testing {

using namespace std::chrono_literals;

Async<PosterImage> NamedFrameSource::frame(double seconds) {
    co_await QuarloCore::sleep(1ms);
    co_return frameAt(seconds);
}

Async<PosterImage> NamedFrameSource::posterFromImage(std::filesystem::path file) {
    co_await QuarloCore::sleep(1ms);
    if (file.filename().string().find("broken") != std::string::npos)
        throw std::runtime_error("The file is not an image.");
    co_return PosterImage{.name = file.filename().string(), .jpeg = {1, 2, 3}, .width = 640, .height = 360};
}

PosterImage NamedFrameSource::frameAt(double seconds) {
    return PosterImage{
        .name = "frame-" + std::to_string(seconds), .jpeg = {0xFF, 0xD8}, .width = 320, .height = 180, .time = seconds};
}

void ScriptedPublishService::configure(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

void ScriptedPublishService::releaseUpload() {
    std::lock_guard lock(mutex_);
    uploadReleased_ = true;
}

std::vector<std::string> ScriptedPublishService::resolvedNames() const {
    std::lock_guard lock(mutex_);
    return resolvedNames_;
}

std::vector<ContinuousClock::time_point> ScriptedPublishService::resolveTimes() const {
    std::lock_guard lock(mutex_);
    return resolveTimes_;
}

std::vector<ScriptedPublishService::Publish> ScriptedPublishService::publishes() const {
    std::lock_guard lock(mutex_);
    return publishes_;
}

std::vector<UploadLimit> ScriptedPublishService::limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

int ScriptedPublishService::inspections() const {
    std::lock_guard lock(mutex_);
    return inspections_;
}

bool ScriptedPublishService::isUploadHeld() const {
    std::lock_guard lock(mutex_);
    return uploadHeld_;
}

const std::vector<std::string>& ScriptedPublishService::uploadLogLines() {
    static const std::vector<std::string> lines{"upload started: 4 files", "stored videos/a/hls/master.m3u8",
                                                "failed: PUT videos/a/dash/manifest.mpd: 503"};
    return lines;
}

Async<VideoInspection> ScriptedPublishService::inspect(std::filesystem::path file) {
    co_await QuarloCore::sleep(2ms);
    bool unreadable = false;
    {
        std::lock_guard lock(mutex_);
        ++inspections_;
        unreadable = script_.unreadableVideos.contains(file);
    }
    if (unreadable) throw std::runtime_error("The file holds no video stream.");
    const auto name = file.filename().string();
    co_return VideoInspection{.source = file,
                              .suggestedName = QuarloCore::Naming::folderNameForFile(name),
                              .suggestedTitle = QuarloCore::Naming::titleForFile(name),
                              .picture = {.width = 1280, .height = 720, .framesPerSecond = 25},
                              .duration = 12,
                              .audioChannels = 2,
                              .rungs = {"720p", "360p"},
                              .audioRenditions = {"AAC"},
                              .estimatedBytes = 4'000'000};
}

Async<VideoSubtitle> ScriptedPublishService::readSubtitle(std::filesystem::path file) {
    co_await QuarloCore::sleep(1ms);
    std::optional<VideoSubtitle> subtitle;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = script_.subtitles.find(file); found != script_.subtitles.end()) subtitle = found->second;
    }
    if (!subtitle) throw std::runtime_error("The file is not a WebVTT or SubRip subtitle file.");
    co_return *subtitle;
}

ResolvedFolder ScriptedPublishService::freeFolder(const std::string& name, const BucketAccess& access) {
    std::lock_guard lock(mutex_);
    resolvedNames_.push_back(name);
    resolveTimes_.push_back(ContinuousClock::now());
    if (script_.folderFailure) throw std::runtime_error(*script_.folderFailure);
    for (std::int64_t number = 0; number <= 999; ++number) {
        auto candidate = QuarloCore::Naming::numbered(name, number);
        if (!script_.takenNames.contains(candidate))
            return ResolvedFolder{name, candidate, access.site.folderPath + candidate + "/"};
    }
    throw std::runtime_error("No free folder name.");
}

Async<ResolvedFolder> ScriptedPublishService::resolveFolder(std::string name, BucketAccess access) {
    co_await QuarloCore::sleep(1ms);
    co_return freeFolder(name, access);
}

Async<PublishedVideo> ScriptedPublishService::publish(PublishRequest request,
                                                      std::function<void(PublishEvent)> events) {
    std::size_t index = 0;
    std::optional<PosterImage> currentPoster;
    {
        std::lock_guard lock(mutex_);
        index = publishes_.size();
        publishes_.push_back(Publish{request, std::nullopt, false});
        currentPoster = script_.currentPoster;
    }
    co_await QuarloCore::sleep(1ms);
    const ResolvedFolder folder = request.replacement
                                      ? ResolvedFolder{request.name, request.name, request.replacement->entry.prefix}
                                      : freeFolder(request.name, request.access);
    events(PublishEvent::folder(folder));

    auto built = request.built;
    if (!built) {
        events(PublishEvent::progress({.stage = JobProgress::Stage::encoding, .stageFraction = 0.5}));
        co_await QuarloCore::sleep(1ms);
        events(PublishEvent::progress({.stage = JobProgress::Stage::packaging, .stageFraction = 0.5}));
        auto source = std::make_shared<NamedFrameSource>();
        auto selected = NamedFrameSource::frameAt(3.6);
        auto reply = PosterReviewReply::make(PosterDecision::poster(selected), request.posterReviewTimeLimit);
        events(PublishEvent::reviewPoster(PosterReviewRequest{
            .selection = PosterSelection::selected(selected),
            .frames = VideoFrames{source, 12, posterSampleTimes(12)},
            .current = currentPoster,
            .reply = reply,
        }));
        events(PublishEvent::progress({.stage = JobProgress::Stage::reviewingPoster}));
        const auto decision = co_await reply->decision();
        {
            std::lock_guard lock(mutex_);
            publishes_[index].decision = decision;
            publishes_[index].encoded = true;
        }
        built = std::make_shared<BuiltVideo>(std::any(folder.name));
        events(PublishEvent::built(built));
    }

    events(PublishEvent::progress({.stage = JobProgress::Stage::uploading,
                                   .stageFraction = 0.25,
                                   .uploadedBytes = 1'000'000,
                                   .uploadTotalBytes = 4'000'000}));
    bool fails = false;
    {
        std::lock_guard lock(mutex_);
        uploadHeld_ = script_.holdsUploads;
        uploadReleased_ = false;
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!uploadHeld_ || uploadReleased_) {
                uploadHeld_ = false;
                if (script_.failingUploads > 0) {
                    --script_.failingUploads;
                    fails = true;
                }
                break;
            }
        }
        std::exception_ptr stopped;
        try {
            co_await QuarloCore::sleep(2ms);
        } catch (...) {
            stopped = std::current_exception();
        }
        if (stopped) {
            // A stopped upload reports its journal like a failed one.
            events(PublishEvent::uploadLog(uploadLogLines()));
            std::lock_guard lock(mutex_);
            uploadHeld_ = false;
            std::rethrow_exception(stopped);
        }
    }
    if (fails) {
        events(PublishEvent::uploadLog(uploadLogLines()));
        throw std::runtime_error(uploadFailure());
    }
    co_return PublishedVideo{.folderPrefix = folder.prefix,
                             .hlsKey = folder.prefix + "hls/master.m3u8",
                             .dashKey = folder.prefix + "dash/manifest.mpd",
                             .fileCount = 24,
                             .uploadedBytes = 4'000'000,
                             .uploadRate = 2'500'000.0};
}

void ScriptedPublishService::setUploadLimit(UploadLimit limit) {
    std::lock_guard lock(mutex_);
    limits_.push_back(limit);
}

} // namespace Quarlo::Testing
