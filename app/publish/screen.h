// The upload window's state: one case per page, from the inspection of a video to its
// publication or failure.
#pragma once

#include "services/library_values.h"
#include "services/poster_review.h"
#include "services/publish_service.h"
#include "services/site_values.h"
#include "services/video_details.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

struct AudioLoudnessChoice {
    AudioLoudness siteDefault = AudioLoudness::broadcast;
    AudioLoudness selection = AudioLoudness::broadcast;
    bool operator==(const AudioLoudnessChoice&) const = default;
    static AudioLoudnessChoice of(AudioLoudness site) { return {site, site}; }
};

struct ConfirmState {
    struct NameStatus {
        struct Resolved {
            ResolvedFolder folder;
            bool operator==(const Resolved&) const = default;
        };
        struct Unavailable {
            std::string reason;
            bool operator==(const Unavailable&) const = default;
        };
        struct Invalid {
            bool operator==(const Invalid&) const = default;
        };
        struct Checking {
            bool operator==(const Checking&) const = default;
        };
        std::variant<Resolved, Unavailable, Invalid, Checking> value = Checking{};
        bool operator==(const NameStatus&) const = default;

        static NameStatus resolved(ResolvedFolder folder) { return {Resolved{std::move(folder)}}; }
        static NameStatus unavailable(std::string reason) { return {Unavailable{std::move(reason)}}; }
        static NameStatus invalid() { return {Invalid{}}; }
        static NameStatus checking() { return {Checking{}}; }
        // `checking` for a valid folder name, else `invalid`.
        static NameStatus forName(std::string_view name);
    };

    VideoInspection inspection;
    std::string name;
    NameStatus nameStatus;
    std::string title;
    std::string reference;
    std::string description;
    Visibility visibility = Visibility::public_;
    std::string randomPart;
    SubtitleFileList subtitleFiles;
    AudioLoudnessChoice audioLoudness;
    bool operator==(const ConfirmState&) const = default;

    // The name the folder check asks for: the typed name, with "-" and the random part for an
    // unlisted video.
    std::string requestedName() const;
};

struct ReplacementConfirmState {
    LibraryEntry entry;
    VideoInspection inspection;
    std::vector<LibrarySubtitle> currentSubtitles;
    AudioLoudnessChoice audioLoudness;
    std::set<std::string> removedSubtitles; // base names
    SubtitleFileList subtitleFiles;
    bool operator==(const ReplacementConfirmState&) const = default;

    // The current tracks, in their order, that are not marked for removal.
    std::vector<LibrarySubtitle> keptSubtitles() const;
};

// A running publish job.
struct PublishingState {
    PublishRequest request;
    std::optional<ResolvedFolder> folder;
    std::optional<JobProgress> progress;
    bool isStopping = false;
    std::shared_ptr<BuiltVideo> built;  // the video the job built, once reported
    std::vector<std::string> uploadLog; // the journal lines of a failed upload
    bool operator==(const PublishingState&) const = default;
};

struct PosterReviewState {
    struct ImageStatus {
        struct Failed {
            std::string reason;
            bool operator==(const Failed&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        std::variant<Failed, Idle, Loading> value = Idle{};
        bool operator==(const ImageStatus&) const = default;
        static ImageStatus failed(std::string reason) { return {Failed{std::move(reason)}}; }
        static ImageStatus idle() { return {Idle{}}; }
        static ImageStatus loading() { return {Loading{}}; }
    };

    PublishingState job;
    PosterReviewRequest request;
    std::optional<PosterImage> poster;
    bool isCountingDown = false;
    ImageStatus imageStatus;
    bool operator==(const PosterReviewState&) const = default;

    // The start of a review: the current poster, else the selected one, else none; counting
    // down while the reply is open.
    static PosterReviewState make(PublishingState job, PosterReviewRequest request);
    bool showsCurrentPoster() const;
};

// The name of the folder a publish went to: the last piece of its prefix.
std::string publishedFolderName(const PublishedVideo& video);

struct PublishedState {
    PublishedVideo video;
    VideoLinks links;
    bool isReplacement = false;
    // The name the publish asked for, when another video had it and this one got the next free name.
    std::optional<std::string> takenName;
    bool operator==(const PublishedState&) const = default;
};

struct Failure {
    std::string title;
    std::string message;
    std::optional<PublishRequest> retry;
    std::vector<std::string> uploadLog;
    bool operator==(const Failure&) const = default;
};

class Screen {
public:
    struct Inspecting {
        std::filesystem::path file;
        bool operator==(const Inspecting&) const = default;
    };
    struct Start {
        bool operator==(const Start&) const = default;
    };
    using Value = std::variant<Inspecting, ConfirmState, ReplacementConfirmState, PublishingState, PosterReviewState,
                               PublishedState, Failure, Start>;

    // Made in the library, so that a file that names a screen does not instantiate the
    // variant's constructors of every case.
    Screen();
    explicit Screen(Value value);
    static Screen inspecting(std::filesystem::path file);
    static Screen confirm(ConfirmState state);
    static Screen confirmReplacement(ReplacementConfirmState state);
    static Screen publishing(PublishingState state);
    static Screen reviewingPoster(PosterReviewState state);
    static Screen published(PublishedState state);
    static Screen failed(Failure failure);
    static Screen start();

    const Value& value() const { return value_; }
    // The state of a case, or null on another case.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&value_);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    // Inspecting, confirm, confirmReplacement, publishing or reviewingPoster: a video is in work.
    bool hasVideoInWork() const;
    // Inspecting, publishing or reviewingPoster: the video is being read or published.
    bool isBusy() const;
    bool operator==(const Screen&) const = default;

private:
    Value value_;
};

} // namespace Quarlo
