// Chooses a poster frame of a video: frames at twelve times from ffmpeg, scored, the best one
// kept as the poster.
#pragma once

#include "media/poster.h"
#include "media/poster_frame_scorer.h"
#include "media/tools.h"
#include "platform/coroutine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QuarloCore::PosterMaker {

// duration × (0.1 + i × 0.6 / 11) for i = 0 … 11.
std::vector<double> sampleTimes(double duration);

// ffmpeg's arguments that write the frame at `time` as one JPEG to standard output.
std::vector<std::string> frameArguments(const std::filesystem::path& video, double time);

// The frame at `time` as JPEG bytes; empty when the video has no frame there. Throws the tool
// runner's errors.
Async<Bytes> frameJPEG(Tools tools, std::filesystem::path video, double time);

// The frame of the highest score (the earliest on a tie) as a Poster with its time. Throws
// the first tool error, or QuarloError::source "no frame of the video could be read", when no
// frame decodes.
Async<Poster> propose(Tools tools, std::filesystem::path video, double duration,
                      std::shared_ptr<const PosterFrameScorer> scorer);

} // namespace QuarloCore::PosterMaker
