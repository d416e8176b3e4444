// The record of a published video folder, its "video.json": details, poster, length, size,
// dates and audio.
#pragma once

#include "foundation/changed_fields.h"
#include "library/folder_end.h"
#include "library/iso8601_style.h"
#include "media/audio_loudness.h"
#include "media/pixel_size.h"
#include "platform/clock.h"
#include "platform/json_fwd.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace QuarloCore {

struct Poster;

// `public_` stands for the text "public" (a C++ keyword).
enum class VideoVisibility { public_, unlisted };

std::string_view toString(VideoVisibility visibility);
// Exactly "public" or "unlisted", compared case-sensitively.
std::optional<VideoVisibility> parseVideoVisibility(std::string_view text);
inline constexpr std::array<VideoVisibility, 2> allVideoVisibilities{VideoVisibility::public_,
                                                                     VideoVisibility::unlisted};

// What the user says about a video. Every value is made by the normalising constructor.
struct VideoDetails {
    std::string title;
    std::optional<std::string> reference;
    std::optional<std::string> description; // line breaks are LF only
    VideoVisibility visibility = VideoVisibility::public_;

    VideoDetails() = default;
    // Title trimmed of white space and line breaks (kept when empty); reference trimmed, empty
    // becomes none; description with CR LF and CR turned into LF, trimmed, empty becomes none.
    VideoDetails(std::string_view title, std::optional<std::string_view> reference,
                 std::optional<std::string_view> description, VideoVisibility visibility);
    static VideoDetails initNormalizing(std::string_view title, std::optional<std::string_view> reference,
                                        std::optional<std::string_view> description, VideoVisibility visibility) {
        return VideoDetails(title, reference, description, visibility);
    }

    // The details to store when `edited` was made from `read` and the folder's record now has
    // `stored`: each field that the edit changed from `read` comes from `edited`, every other
    // from `stored`. So edits of different fields, saved from different computers, all stay.
    static VideoDetails withChanges(const VideoDetails& stored, const VideoDetails& read, const VideoDetails& edited);

    bool operator==(const VideoDetails&) const = default;
};

// The poster image of a video folder.
struct PosterFile {
    std::string name; // a plain file name inside the folder
    PixelSize size;

    PosterFile() = default;
    PosterFile(std::string name, PixelSize size) : name(std::move(name)), size(size) {}
    explicit PosterFile(const Poster& poster);

    bool operator==(const PosterFile&) const = default;

    // At least one character, not beginning with ".", only ASCII letters, digits, ".", "_" and "-".
    static bool isPlainFileName(std::string_view name);
    json::value toJson() const;
    // Throws DecodingError.
    static PosterFile fromJson(const json::value& value);
};

// The audio of a published video: a track (with its loudness when known) or none.
struct VideoAudio {
    struct Track {
        std::optional<AudioLoudness> loudness;
        bool operator==(const Track&) const = default;
    };
    struct NoTrack {
        bool operator==(const NoTrack&) const = default;
    };
    std::variant<Track, NoTrack> value;

    static VideoAudio track(std::optional<AudioLoudness> loudness) { return {Track{loudness}}; }
    static VideoAudio noTrack() { return {NoTrack{}}; }
    bool hasTrack() const { return std::holds_alternative<Track>(value); }
    // The loudness of a track; none for a track of unknown loudness and for no track.
    std::optional<AudioLoudness> loudness() const;

    bool operator==(const VideoAudio&) const = default;
};

struct VideoMetadata {
    static constexpr const char* fileName = "video.json";
    static constexpr int version = 1;
    // The largest record read. Its texts are its title, reference and description, and no field
    // of the site's files holds more than 1 MiB (BulkSheet::maxCellBytes): three such fields
    // even with every character escaped in two bytes, and the rest, fit in 8 MiB. A longer file
    // is no record Quarlo made, and is not read past this bound.
    static constexpr std::size_t maxFileBytes = 8 * 1024 * 1024;

    VideoDetails details;
    std::optional<PosterFile> poster;
    std::optional<double> duration; // seconds
    std::optional<PixelSize> size;
    Timestamp created;
    Timestamp updated;
    std::optional<VideoAudio> audio;                 // none: the record says nothing about audio
    std::optional<std::string> unknownAudioLoudness; // kept from a record of a video with audio
    std::optional<FolderEnd> end;                    // none while the folder lives

    VideoMetadata() = default;
    VideoMetadata(VideoDetails details, std::optional<PosterFile> poster, std::optional<double> duration,
                  std::optional<PixelSize> size, Timestamp created, Timestamp updated, std::optional<VideoAudio> audio);

    bool operator==(const VideoMetadata&) const = default;

    // Reads a record. Throws QuarloError::metadata for a version other than 1 and
    // DecodingError for every other refusal; no partial record is returned.
    static VideoMetadata fromJson(const json::value& value);
    // The same from the bytes of a "video.json" (bad JSON throws DecodingError too).
    static VideoMetadata fromJSONData(std::span<const std::uint8_t> data);
    json::value toJson() const;
    // Pretty-printed, keys sorted, "/" unescaped, UTF-8.
    Bytes jsonData() const;

    // The loudness of a track; none for unknown loudness, no track and no audio information.
    std::optional<AudioLoudness> audioLoudness() const;
    // As audioLoudness, but `broadcast` for a record without audio information.
    std::optional<AudioLoudness> assumedAudioLoudness() const;

    // The current time rounded down to a whole second.
    static Timestamp timestampNow();
    static Timestamp timestampAt(std::chrono::system_clock::time_point time);
};

} // namespace QuarloCore
