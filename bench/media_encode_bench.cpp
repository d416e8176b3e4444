// The one-run encode of a 30 s 1080p clip to the rungs 1080 and 720, through ToolRunner and
// with ffmpeg started by hand with the same arguments; the ratio of the two is the runner's
// overhead. QUARLO_BENCH_PRESET sets the x264 preset (default ultrafast).
#include "media/source_info.h"
#include "media/tool_runner.h"
#include "media/video_command.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tasks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

using namespace QuarloCore;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct EncodeJob {
    Tools tools;
    std::unique_ptr<WorkDirectoryHandle> directory;
    VideoCommand command;
};

std::filesystem::path tool(const char* name) {
    auto found = findOnSearchPath(name);
    if (!found) throw std::runtime_error(std::string(name) + " is not on PATH");
    return *found;
}

const EncodeJob& job() {
    static const EncodeJob made = [] {
        EncodeJob job;
        job.tools = Tools{tool("ffmpeg"), tool("ffprobe"), "/nonexistent/packager"};
        job.directory = std::make_unique<WorkDirectoryHandle>(temporaryDirectory(), "quarlo-bench-");
        const auto source = job.directory->path() / "source.mp4";
        runBlocking(ToolRunner::run(
            "ffmpeg", job.tools.ffmpeg,
            {"-hide_banner", "-nostdin", "-y", "-f",        "lavfi", "-i",           "testsrc2=s=1920x1080:r=30:d=30",
             "-f",           "lavfi",    "-i", "sine=d=30", "-c:v",  "libx264",      "-preset",
             "ultrafast",    "-crf",     "18", "-c:a",      "aac",   source.string()}));
        const auto info = runBlocking(SourceInfo::probe(source, job.tools));
        const char* preset = std::getenv("QUARLO_BENCH_PRESET");
        std::vector<Rung> ladder;
        for (const auto& rung : Ladder::all())
            if (rung.id == "1080" || rung.id == "720") ladder.push_back(rung);
        job.command = VideoCommand::make(source, info, ladder, X26xEncoder(preset ? preset : "ultrafast"), 6,
                                         job.directory->path());
        return job;
    }();
    return made;
}

// ffmpeg started with posix_spawn and waited for, its output thrown away.
void runByHand(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start ffmpeg");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg failed");
}

void BM_EncodeTwoRungsThroughToolRunner(benchmark::State& state) {
    const auto& encode = job();
    for (auto _ : state) {
        double last = 0;
        runBlocking(ToolRunner::runFFmpeg(encode.tools.ffmpeg, encode.command.arguments,
                                          [&last](double seconds) { last = std::max(last, seconds); }));
        benchmark::DoNotOptimize(last);
    }
}

void BM_EncodeTwoRungsByHand(benchmark::State& state) {
    const auto& encode = job();
    std::vector<std::string> arguments{"-progress", "pipe:1", "-nostats"};
    arguments.insert(arguments.end(), encode.command.arguments.begin(), encode.command.arguments.end());
    for (auto _ : state) runByHand(encode.tools.ffmpeg, arguments);
}

} // namespace

BENCHMARK(BM_EncodeTwoRungsThroughToolRunner)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeTwoRungsByHand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
