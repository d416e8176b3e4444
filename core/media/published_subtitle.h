// Subtitle tracks in a published folder: their WebVTT files and one-segment playlists, their
// EXT-X-MEDIA lines in "master.m3u8" and text AdaptationSets in "manifest.mpd", and the
// reading of the tracks back from a master playlist.
#pragma once

#include "media/subtitle_file.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

// The HLS group of every subtitle rendition.
inline constexpr const char* subtitleGroupID = "subtitles";

// "r-" followed by exactly 8 characters from a-z and 0-9.
bool isReplacementFolderName(std::string_view component);

// A language tag: letters, then "-"-separated subtags of letters and digits, each 1 to 8
// long ("en", "pt-BR", "zh-Hant-TW", "und").
bool isLanguageTag(std::string_view text);

// A subtitle track of a published video; its identity is `baseName`.
struct PublishedSubtitle {
    std::string baseName; // relative to the video folder, without extension: "s_en", "r-k3x9a0b2/s_en"
    std::string language; // "und" when none was given
    std::string name;     // the label shown in players
    SubtitleTrack::Kind kind = SubtitleTrack::Kind::subtitles;
    bool operator==(const PublishedSubtitle&) const = default;

    const std::string& id() const { return baseName; }

    // The track of one master playlist line: an EXT-X-MEDIA line of TYPE=SUBTITLES whose URI
    // is allowed and ends in ".m3u8"; LANGUAGE, when present, is taken as it stands.
    static std::optional<PublishedSubtitle> fromMediaLine(std::string_view line);
    // Every track of a master playlist, in line order.
    static std::vector<PublishedSubtitle> all(std::string_view master);
    // A file name, or one replacement subfolder and a file name: nothing absolute, nothing
    // outside the folder.
    static bool isAllowedURI(std::string_view uri);
};

// The base names (without folder) and labels already taken in one video.
struct SubtitleNamesInUse {
    std::vector<std::string> baseNames;
    std::vector<std::string> names;
    bool operator==(const SubtitleNamesInUse&) const = default;

    SubtitleNamesInUse() = default;
    explicit SubtitleNamesInUse(const std::vector<PublishedSubtitle>& keeping);
};

// A track being written into a video folder.
struct SubtitleStream {
    std::string baseName; // without folder
    std::string language;
    std::string name; // unique within the video
    SubtitleTrack::Kind kind = SubtitleTrack::Kind::subtitles;
    std::int64_t bandwidth = 1;        // bits per second, at least 1
    std::optional<std::string> folder; // the replacement subfolder; none for the video folder
    bool operator==(const SubtitleStream&) const = default;

    // A new track's stream: base name "s_" + language (and "-2", "-3" … while taken), label
    // (and " 2", " 3" … while taken), both added to `namesInUse`. Throws QuarloError::source
    // when the language is not a language tag.
    static SubtitleStream make(const SubtitleTrack& track, std::uint64_t byteCount, double duration,
                               std::optional<std::string> folder, SubtitleNamesInUse& namesInUse);
    // The stream of a track that stays; bandwidth 1.
    static SubtitleStream kept(const PublishedSubtitle& track);

    PublishedSubtitle published() const;
    // The path of the track's files relative to the video folder, without extension.
    std::string publishedBaseName() const;

    // The one-segment media playlist of the WebVTT file, lasting `duration` seconds.
    std::string mediaPlaylist(double duration) const;
    // The EXT-X-MEDIA line of the track.
    std::string mediaLine() const;
    // Appends the track's text AdaptationSet to `parent` and returns it.
    pugi::xml_node adaptationSet(pugi::xml_node parent, std::int64_t id) const;
};

// One entry of the subtitle list of a rebuilt manifest.
struct ManifestSubtitle {
    std::variant<PublishedSubtitle, SubtitleStream> value;
    bool operator==(const ManifestSubtitle&) const = default;

    // A published track that stays.
    static ManifestSubtitle kept(PublishedSubtitle track) { return {std::move(track)}; }
    // A track whose files are being written now.
    static ManifestSubtitle added(SubtitleStream stream) { return {std::move(stream)}; }

    // Master playlist edits.
    static std::string addStreamsToMaster(const std::vector<SubtitleStream>& streams, std::string_view master);
    static std::string insertMediaLines(const std::vector<std::string>& mediaLines, std::string_view master);
    static std::string removeSubtitles(const std::vector<PublishedSubtitle>& tracks, std::string_view master);
    static std::string master(const std::vector<ManifestSubtitle>& entries, std::string_view master);

    // DASH manifest edits; they throw the errors of parseMPDPeriod.
    static std::string addStreamsToMPD(const std::vector<SubtitleStream>& streams, std::string_view mpd);
    static std::string mpd(const std::vector<ManifestSubtitle>& entries, std::string_view mpd);
};

// The files that writePublished wrote, relative to the folder, in track order.
struct PublishedSubtitleFiles {
    std::vector<std::string> webVTT;
    std::vector<std::string> playlists;
    bool operator==(const PublishedSubtitleFiles&) const = default;
};

// Publishes subtitle tracks into a built folder that holds "master.m3u8" and
// "manifest.mpd": each track's WebVTT file and playlist, then both manifests with the tracks
// added, every file replaced atomically. No tracks: nothing is read or written. Stops at the
// first failure and throws it (file system errors, QuarloError::source for a refused file or
// language, QuarloError::manifest for the MPD).
PublishedSubtitleFiles writePublished(const std::vector<SubtitleTrack>& tracks, const std::filesystem::path& folder,
                                      double duration);

} // namespace QuarloCore
