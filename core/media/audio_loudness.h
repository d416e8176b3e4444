// The loudness treatment of a video's audio renditions.
#pragma once

#include "platform/json.h"

#include <optional>
#include <string_view>

namespace QuarloCore {

// original: the level of the source, made quieter only where a down-mix's peaks would
// distort; web: louder audio down to -14 LUFS, quieter audio up as far as its peaks allow;
// broadcast: -24 LUFS.
enum class AudioLoudness { original, web, broadcast };

std::string_view toString(AudioLoudness loudness);
std::optional<AudioLoudness> parseAudioLoudness(std::string_view text);

json::value toJson(AudioLoudness loudness);
// Throws std::invalid_argument for anything but one of the three strings.
AudioLoudness audioLoudnessFromJson(const json::value& value);

} // namespace QuarloCore
