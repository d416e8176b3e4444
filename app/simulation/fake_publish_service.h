// Publishing without media tools or a bucket: answers that follow from the file's name and
// size, progress paced by ticks, failures chosen by markers in file names, and, when linked to
// a simulated library, the library's folders as taken names and every finished publish in it.
#pragma once

#include "services/publish_service.h"
#include "simulation/fake_library_service.h"
#include "simulation/simulated_clock.h"
#include "simulation/simulated_error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class FakePublishService final : public PublishService {
public:
    struct Configuration {
        // Real time between two simulated steps of the build and the upload.
        QuarloCore::ContinuousClock::duration tick = std::chrono::milliseconds(100);
        double simulatedSecondsPerTick = 1;
        // Before inspect, readSubtitle and resolveFolder answer.
        QuarloCore::ContinuousClock::duration latency = std::chrono::milliseconds(400);
        // After a failed or cancelled build or upload, before the error is passed on.
        QuarloCore::ContinuousClock::duration cleanupTime = std::chrono::milliseconds(500);
        // Times real time.
        double encodeSpeed = 4;
        double packagingSeconds = 3;
        QuarloCore::ContinuousClock::duration frameLatency = std::chrono::milliseconds(100);
        // Bytes per second.
        double networkRate = 2'500'000;
        std::set<std::string> takenNames;
        // Refuses subtitle files and makes uploads fail (compared with lower-cased names).
        std::string failureMarker = "fail";
        // Makes the automatic poster choice fail.
        std::string posterFailureMarker = "black";
    };

    struct State {
        UploadLimit uploadLimit = UploadLimit::unlimited();
        std::set<std::string> publishedPrefixes;
        bool failsUploads = false;
        std::int64_t buildCount = 0;
    };

    // The cases of SimulatedError, which are named through it as well.
    struct SimulatedErrorCases {
        struct NotAVideo {
            std::string fileName;
            bool operator==(const NotAVideo&) const = default;
        };
        struct NotSubtitles {
            std::string fileName;
            bool operator==(const NotSubtitles&) const = default;
        };
        struct InvalidName {
            std::string name;
            bool operator==(const InvalidName&) const = default;
        };
        struct InvalidFrameTime {
            double time = 0;
            bool operator==(const InvalidFrameTime&) const = default;
        };
        struct NotAnImage {
            std::string fileName;
            bool operator==(const NotAnImage&) const = default;
        };
        struct UploadFailed {
            bool operator==(const UploadFailed&) const = default;
        };
        struct NoPosterFrame {
            bool operator==(const NoPosterFrame&) const = default;
        };
        using Case = std::variant<NotAVideo, NotSubtitles, InvalidName, InvalidFrameTime, NotAnImage, UploadFailed,
                                  NoPosterFrame>;
    };
    // The error of the simulated publish service and of the simulated poster source.
    class SimulatedError : public SimulatedErrorCases, public SimulatedFailure<SimulatedErrorCases::Case> {
    public:
        explicit SimulatedError(Case value);
        static SimulatedError notAVideo(std::string fileName) { return SimulatedError(NotAVideo{std::move(fileName)}); }
        static SimulatedError notSubtitles(std::string fileName) {
            return SimulatedError(NotSubtitles{std::move(fileName)});
        }
        static SimulatedError invalidName(std::string name) { return SimulatedError(InvalidName{std::move(name)}); }
        static SimulatedError invalidFrameTime(double time) { return SimulatedError(InvalidFrameTime{time}); }
        static SimulatedError notAnImage(std::string fileName) {
            return SimulatedError(NotAnImage{std::move(fileName)});
        }
        static SimulatedError uploadFailed() { return SimulatedError(UploadFailed{}); }
        static SimulatedError noPosterFrame() { return SimulatedError(NoPosterFrame{}); }
    };

    // "mov", "mp4", "m4v", "mkv", "mxf", "avi", "webm", "mts", "m2ts".
    static const std::set<std::string>& videoExtensions();
    // The journal lines sent with a failed upload.
    static const std::vector<std::string>& simulatedUploadLog();

    explicit FakePublishService(Configuration configuration, std::shared_ptr<FakeLibraryService> library = nullptr);
    FakePublishService(Configuration configuration, std::shared_ptr<FakeLibraryService> library, State state,
                       SimulatedSleep sleep = continuousSleep());

    Async<VideoInspection> inspect(std::filesystem::path file) override;
    Async<VideoSubtitle> readSubtitle(std::filesystem::path file) override;
    Async<ResolvedFolder> resolveFolder(std::string name, BucketAccess access) override;
    Async<PublishedVideo> publish(PublishRequest request, std::function<void(PublishEvent)> events) override;
    void setUploadLimit(UploadLimit limit) override;

    // The controls of the simulation.
    State state() const;
    void setFailsUploads(bool fails);

private:
    struct Build;
    using Events = std::function<void(PublishEvent)>;

    Async<PublishedVideo> buildAndUpload(const PublishRequest& request, const VideoInspection& inspection,
                                         const ResolvedFolder& folder, std::optional<PosterImage> builtPoster,
                                         bool isBuilt, const Events& events);
    Async<void> simulateEncoding(const VideoInspection& inspection, std::optional<double> expectedUploadRate,
                                 const Events& events);
    Async<void> simulatePackaging(const VideoInspection& inspection, const Events& events);
    Async<std::optional<PosterImage>> reviewPoster(const VideoInspection& inspection,
                                                   std::optional<PosterImage> current,
                                                   QuarloCore::ContinuousClock::duration timeLimit,
                                                   const Events& events);
    struct Uploaded {
        std::uint64_t bytes = 0;
        std::optional<double> rate;
    };
    Async<Uploaded> simulateUpload(const VideoInspection& inspection, bool fails, const Events& events);
    void writeIntoLibrary(const PublishRequest& request, const VideoInspection& inspection,
                          const ResolvedFolder& folder, const std::optional<PosterImage>& poster);
    bool hasMarker(const std::filesystem::path& file, const std::string& marker) const;

    const Configuration configuration_;
    const std::shared_ptr<FakeLibraryService> library_;
    const SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
