// The published videos of a site as the application sees them, and the logic several windows
// share: the read progress text, whether a change needs a new link, the embed code and the
// rows of the CSV export.
#pragma once

#include "common/formatting.h"
#include "services/site_values.h"
#include "services/video_details.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

struct PosterInfo {
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PosterInfo&) const = default;
};

struct VideoAudio {
    struct Track {
        std::optional<AudioLoudness> loudness;
        bool operator==(const Track&) const = default;
    };
    struct NoTrack {
        bool operator==(const NoTrack&) const = default;
    };
    std::variant<Track, NoTrack> value;
    bool operator==(const VideoAudio&) const = default;

    static VideoAudio track(std::optional<AudioLoudness> loudness) { return {Track{loudness}}; }
    static VideoAudio noTrack() { return {NoTrack{}}; }
};

struct VideoRecord {
    VideoDetails details;
    std::optional<PosterInfo> poster;
    std::optional<double> duration;
    std::chrono::system_clock::time_point created;
    std::chrono::system_clock::time_point updated;
    std::optional<VideoSize> size;
    std::optional<VideoAudio> audio;
    bool operator==(const VideoRecord&) const = default;
};

struct LibraryEntry {
    struct MetadataFile {
        struct Valid {
            VideoRecord record;
            bool operator==(const Valid&) const = default;
        };
        struct Unreadable {
            std::string reason;
            bool operator==(const Unreadable&) const = default;
        };
        struct Missing {
            bool operator==(const Missing&) const = default;
        };
        std::variant<Valid, Unreadable, Missing> value;
        bool operator==(const MetadataFile&) const = default;

        static MetadataFile valid(VideoRecord record) { return {Valid{std::move(record)}}; }
        static MetadataFile unreadable(std::string reason) { return {Unreadable{std::move(reason)}}; }
        static MetadataFile missing() { return {Missing{}}; }
        const VideoRecord* record() const;
    };

    std::string folder;
    std::string prefix;
    MetadataFile metadataFile;
    bool isComplete = false;
    std::string hlsKey;
    std::string dashKey;
    // The latest write id of the record as read, which finds the video once another computer
    // moved it; entries are equal whatever id they were read with.
    struct RecordWriteID {
        std::optional<std::string> latest;
        bool operator==(const RecordWriteID&) const { return true; }
    };
    RecordWriteID recordWriteID;
    bool operator==(const LibraryEntry&) const = default;

    // A folder's entry: hlsKey and dashKey follow from the prefix.
    static LibraryEntry make(std::string folder, std::string prefix, MetadataFile metadata, bool isComplete);

    // Whether saving the new details moves the video to a new folder (public becomes unlisted).
    bool needsNewLink(const VideoDetails& details) const { return needsNewLink(details.visibility()); }
    bool needsNewLink(Visibility visibility) const;
    // The record's title when there is one, else the folder name.
    std::string displayTitle() const;
    // None for an incomplete folder.
    std::optional<std::string> embedCode(const SiteSettings& site) const;
    // The 18 cells of the CSV export.
    std::vector<std::string> exportRow(const SiteSettings& site) const;
    // The rows of the complete entries, in order.
    static std::vector<std::vector<std::string>> exportRows(const std::vector<LibraryEntry>& entries,
                                                            const SiteSettings& site);
    static const std::vector<std::string>& exportHeader();
};

struct LibrarySubtitle {
    std::string baseName;
    std::string language;
    std::string name;
    bool operator==(const LibrarySubtitle&) const = default;
};

struct LibrarySubtitleChange {
    struct Replacement {
        LibrarySubtitle track;
        VideoSubtitle file;
        bool operator==(const Replacement&) const = default;
    };
    std::vector<LibrarySubtitle> removed;
    std::vector<Replacement> replaced;
    std::vector<VideoSubtitle> added;
    bool operator==(const LibrarySubtitleChange&) const = default;
    bool isEmpty() const { return removed.empty() && replaced.empty() && added.empty(); }
};

struct MovedVideo {
    LibraryEntry entry;
    std::optional<std::string> oldFolderProblem;
    bool operator==(const MovedVideo&) const = default;
};

struct LibraryReadProgress {
    struct Listing {
        std::int64_t folders = 0;
        bool operator==(const Listing&) const = default;
    };
    struct Reading {
        std::int64_t read = 0;
        std::int64_t total = 0;
        bool operator==(const Reading&) const = default;
    };
    std::variant<Listing, Reading> value;
    bool operator==(const LibraryReadProgress&) const = default;

    static LibraryReadProgress listing(std::int64_t folders) { return {Listing{folders}}; }
    static LibraryReadProgress reading(std::int64_t read, std::int64_t total) { return {Reading{read, total}}; }
    // Localized; numbers with the grouping of `locale`.
    std::string text(const std::string& locale) const;
};

} // namespace Quarlo
