#include "media/audio_loudness.h"

#include <stdexcept>
#include <string>

namespace QuarloCore {

std::string_view toString(AudioLoudness loudness) {
    switch (loudness) {
    case AudioLoudness::original: return "original";
    case AudioLoudness::web: return "web";
    case AudioLoudness::broadcast: return "broadcast";
    }
    return "original";
}

std::optional<AudioLoudness> parseAudioLoudness(std::string_view text) {
    for (auto loudness : {AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast})
        if (toString(loudness) == text) return loudness;
    return std::nullopt;
}

json::value toJson(AudioLoudness loudness) { return json::string(toString(loudness)); }

AudioLoudness audioLoudnessFromJson(const json::value& value) {
    if (const auto* text = value.if_string()) {
        if (auto loudness = parseAudioLoudness(*text)) return *loudness;
        throw std::invalid_argument("“" + std::string(*text) + "” is not an audio loudness");
    }
    throw std::invalid_argument("an audio loudness must be a string");
}

} // namespace QuarloCore
