#include "services/video_details.h"

#include "common/enum_text.h"
#include "common/text.h"
#include "foundation/decoding_error.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <QCoreApplication>

#include <algorithm>

namespace Quarlo {

using QuarloCore::DecodingError;

namespace {
std::string localized(const char* english) { return modelText(english); }

std::string lineEndsToLF(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
} // namespace

const std::vector<Visibility>& allVisibilities() {
    static const std::vector<Visibility> all{Visibility::public_, Visibility::unlisted};
    return all;
}

std::string_view toString(Visibility visibility) { return visibility == Visibility::public_ ? "public" : "unlisted"; }

std::optional<Visibility> parseVisibility(std::string_view text) {
    return caseWithRawValue(allVisibilities(), text, [](Visibility visibility) { return toString(visibility); });
}

std::string title(Visibility visibility) {
    return localized(visibility == Visibility::public_ ? "Public" : "Unlisted");
}

json::value toJson(Visibility visibility) { return json::value(toString(visibility)); }

Visibility visibilityFromJson(const json::value& value) {
    if (!value.is_string())
        throw DecodingError::typeMismatch(std::string("Expected a visibility string but found ") +
                                          QuarloCore::jsonKindName(value) + ".");
    auto visibility = parseVisibility(value.as_string());
    if (!visibility)
        throw DecodingError::dataCorrupted("Cannot initialize Visibility from invalid String value " +
                                           std::string(value.as_string()));
    return *visibility;
}

const std::vector<AudioLoudness>& allAudioLoudnesses() {
    static const std::vector<AudioLoudness> all{AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast};
    return all;
}

std::string_view toString(AudioLoudness loudness) {
    switch (loudness) {
    case AudioLoudness::original: return "original";
    case AudioLoudness::web: return "web";
    case AudioLoudness::broadcast: return "broadcast";
    }
    return "broadcast";
}

std::optional<AudioLoudness> parseAudioLoudness(std::string_view text) {
    return caseWithRawValue(allAudioLoudnesses(), text, [](AudioLoudness loudness) { return toString(loudness); });
}

std::string title(AudioLoudness loudness) {
    switch (loudness) {
    case AudioLoudness::original: return localized("Keep Original Level");
    case AudioLoudness::web: return localized("Web (\u221214 LUFS)");
    case AudioLoudness::broadcast: return localized("Broadcast (\u221224 LUFS)");
    }
    return {};
}

VideoDetails VideoDetails::make(std::string_view title, std::optional<std::string_view> reference,
                                std::optional<std::string_view> description, Visibility visibility) {
    VideoDetails details;
    details.title_ = std::string(QuarloCore::trimWhitespaceAndNewlines(title));
    if (reference) {
        auto trimmed = QuarloCore::trimWhitespaceAndNewlines(*reference);
        if (!trimmed.empty()) details.reference_ = std::string(trimmed);
    }
    if (description) {
        const auto unified = lineEndsToLF(*description);
        auto trimmed = QuarloCore::trimWhitespaceAndNewlines(unified);
        if (!trimmed.empty()) details.description_ = std::string(trimmed);
    }
    details.visibility_ = visibility;
    return details;
}

void SubtitleFileList::add(VideoSubtitle subtitle) {
    problem.reset();
    const bool listed =
        std::any_of(files.begin(), files.end(), [&](const VideoSubtitle& file) { return file.file == subtitle.file; });
    if (!listed) files.push_back(std::move(subtitle));
}

void SubtitleFileList::remove(const std::filesystem::path& file) {
    std::erase_if(files, [&](const VideoSubtitle& listed) { return listed.file == file; });
}

void SubtitleFileList::setLanguage(const std::filesystem::path& file, std::string language) {
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const VideoSubtitle& listed) { return listed.file == file; });
    if (found != files.end()) found->language = std::move(language);
}

} // namespace Quarlo
