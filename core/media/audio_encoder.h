// Encodes one audio rendition with its loudness treatment: an analysis pass that measures
// the loudness when the treatment or a down-mix needs it, then the encode pass.
#pragma once

#include "media/audio_loudness.h"
#include "media/audio_rendition.h"
#include "platform/coroutine.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace QuarloCore {

class AudioEncoder {
public:
    // Every treatment but original measures first; original only for a down-mix.
    static bool needsAnalysis(AudioLoudness loudness, const AudioRendition& rendition, int sourceChannels);

    // "aformat=channel_layouts=" + the rendition's layout.
    static std::string layoutFilter(const AudioRendition& rendition);
    // The filters every pass of a rendition starts with: the sound kept on the source's
    // timeline from its time 0 (a gap in its timestamps filled with silence, so that no later
    // filter can close it and move the sound ahead of the picture), then the layout filter.
    static std::string sourceFilters(const AudioRendition& rendition);
    static std::vector<std::string> analysisArguments(const AudioSource& source, const std::string& filters);
    static std::vector<std::string> encodeArguments(const AudioSource& source, const std::string& filters,
                                                    const AudioRendition& rendition,
                                                    const std::filesystem::path& output);

    // Writes the rendition's output file in `directory`, reporting the rendition's fraction
    // done (0...1: an analysis pass covers the first half). Throws the tool runner's errors,
    // and QuarloError::tool "loudness analysis for " + name + " audio produced no measurement".
    static Async<EncodedAudio> encode(std::filesystem::path ffmpeg, AudioSource source, AudioRendition rendition,
                                      AudioLoudness loudness, std::filesystem::path directory,
                                      std::function<void(double fraction)> onFraction = {});
};

} // namespace QuarloCore
