// What a source video would become: its probed facts, ladder, audio renditions, suggested
// folder name and title, and the estimated size of its media.
#pragma once

#include "media/audio_rendition.h"
#include "media/ladder.h"
#include "media/source_info.h"
#include "media/video_encoder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Inspection {
    std::filesystem::path source;
    SourceInfo info;
    std::vector<Rung> ladder;
    std::vector<AudioRendition> audio; // empty when the source has no audio stream
    std::string suggestedName;
    std::string suggestedTitle;
    std::uint64_t estimatedBytes = 0; // the encoded video and audio streams only

    Inspection() = default;

    // The ladder and renditions for the source, names from its file name, and the estimate:
    // duration × the summed target rates in bytes per second.
    static Inspection make(const std::filesystem::path& source, const SourceInfo& info, const VideoEncoder& encoder);
    // That estimate for a source of this length, displayed size and audio channels (0 for none).
    static std::uint64_t estimateFor(double durationSeconds, int width, int height, int audioChannels,
                                     const VideoEncoder& encoder);

    // The estimate of the audio renditions alone (an audio-only replacement): duration × their
    // summed rates in bytes per second.
    std::uint64_t estimatedAudioBytes() const;

    bool operator==(const Inspection&) const = default;
};

// The folder name a listed key prefix stands for under the destination prefix: none unless
// the prefix is the destination prefix, one name without "/" and a final "/".
std::optional<std::string> folderNameOfPrefix(std::string_view prefix, std::string_view destinationPrefix);

} // namespace QuarloCore
