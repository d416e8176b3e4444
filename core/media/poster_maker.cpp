#include "media/poster_maker.h"

#include "foundation/quarlo_error.h"
#include "media/tool_runner.h"
#include "platform/task_group.h"

#include <cstdio>
#include <optional>

namespace QuarloCore::PosterMaker {
namespace {

// The long side frames are decoded at for scoring.
constexpr int scoringSize = 320;
constexpr std::size_t parallelFrames = 4;

struct Grab {
    Bytes jpeg;
    std::exception_ptr error;
};

Async<void> grab(Tools tools, std::filesystem::path video, double time, std::shared_ptr<std::vector<Grab>> grabs,
                 std::size_t index) {
    std::exception_ptr error;
    try {
        (*grabs)[index].jpeg = co_await frameJPEG(std::move(tools), std::move(video), time);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && isCancellation(error)) std::rethrow_exception(error);
    (*grabs)[index].error = error;
}

} // namespace

std::vector<double> sampleTimes(double duration) {
    std::vector<double> times;
    for (int i = 0; i < 12; ++i) times.push_back(duration * (0.1 + i * 0.6 / 11));
    return times;
}

std::vector<std::string> frameArguments(const std::filesystem::path& video, double time) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3f", time < 0 ? 0.0 : time);
    return {"-hide_banner", "-nostdin", "-loglevel", "error", "-ss",        seconds, "-i",  video.string(),
            "-map",         "0:v:0",    "-frames:v", "1",     "-an",        "-sn",   "-dn", "-c:v",
            "mjpeg",        "-q:v",     "2",         "-f",    "image2pipe", "pipe:1"};
}

Async<Bytes> frameJPEG(Tools tools, std::filesystem::path video, double time) {
    co_await checkCancellation();
    ToolOutput output = co_await ToolRunner::run("ffmpeg", tools.ffmpeg, frameArguments(video, time));
    co_return std::move(output.standardOutput);
}

Async<Poster> propose(Tools tools, std::filesystem::path video, double duration,
                      std::shared_ptr<const PosterFrameScorer> scorer) {
    co_await checkCancellation();
    const std::vector<double> times = sampleTimes(duration);
    auto grabs = std::make_shared<std::vector<Grab>>(times.size());
    co_await runBounded(parallelFrames, times.size(),
                        [tools, video, times, grabs](std::size_t i) { return grab(tools, video, times[i], grabs, i); });

    std::optional<std::size_t> best;
    double bestScore = -1;
    std::exception_ptr firstError;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const Grab& frame = (*grabs)[i];
        if (frame.error && !firstError) firstError = frame.error;
        if (frame.jpeg.empty()) continue;
        const std::optional<RGBImage> picture = JPEGCodec::decode(frame.jpeg, scoringSize);
        if (!picture) continue;
        const double score = scorer->score(*picture);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (!best) {
        if (firstError) std::rethrow_exception(firstError);
        throw QuarloError::source("no frame of the video could be read");
    }
    co_return Poster::fromJPEG(std::move((*grabs)[*best].jpeg), times[*best]);
}

} // namespace QuarloCore::PosterMaker
