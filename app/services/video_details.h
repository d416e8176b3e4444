// One video's details and the two choices every flow offers for it.
#pragma once

#include "platform/json_fwd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

namespace json = boost::json;

enum class Visibility { public_, unlisted };

const std::vector<Visibility>& allVisibilities();
std::string_view toString(Visibility visibility);
std::optional<Visibility> parseVisibility(std::string_view text);
// "Public", "Unlisted", localized.
std::string title(Visibility visibility);
json::value toJson(Visibility visibility);
// QuarloCore::DecodingError for anything but "public" or "unlisted".
Visibility visibilityFromJson(const json::value& value);

enum class AudioLoudness { original, web, broadcast };

const std::vector<AudioLoudness>& allAudioLoudnesses();
std::string_view toString(AudioLoudness loudness);
std::optional<AudioLoudness> parseAudioLoudness(std::string_view text);
// "Keep Original Level", "Web (−14 LUFS)", "Broadcast (−24 LUFS)", localized.
std::string title(AudioLoudness loudness);

// Made only through make(), which tidies the texts.
class VideoDetails {
public:
    static VideoDetails make(std::string_view title, std::optional<std::string_view> reference,
                             std::optional<std::string_view> description, Visibility visibility);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& reference() const { return reference_; }
    const std::optional<std::string>& description() const { return description_; }
    Visibility visibility() const { return visibility_; }
    bool operator==(const VideoDetails&) const = default;

private:
    VideoDetails() = default;
    std::string title_;
    std::optional<std::string> reference_;
    std::optional<std::string> description_;
    Visibility visibility_ = Visibility::public_;
};

// A subtitle file chosen on this computer; identified by its file.
struct VideoSubtitle {
    std::filesystem::path file;
    std::string language;
    int cueCount = 0;
    bool operator==(const VideoSubtitle&) const = default;
};

// Subtitle files chosen on this computer, at most one per file, in the order chosen.
struct SubtitleFileList {
    std::vector<VideoSubtitle> files;
    std::optional<std::string> problem; // why the last chosen file was refused
    bool operator==(const SubtitleFileList&) const = default;

    // Clears the problem, then appends the file unless one with the same address is listed.
    void add(VideoSubtitle subtitle);
    void remove(const std::filesystem::path& file);
    // The first file with the address; nothing when none.
    void setLanguage(const std::filesystem::path& file, std::string language);
};

} // namespace Quarlo
