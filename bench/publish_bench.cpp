// A whole publish of a 60 s 1080p clip with stereo sound into moto's S3 server, timed stage by
// stage (encode, packaging with the poster, upload, total), beside the bare ffmpeg and packager
// commands of the same work. QUARLO_BENCH_PRESET sets the x264/x265 preset (default ultrafast);
// QUARLO_PACKAGER names the packager (default .tools/bin/packager of the source tree).
#include "media/audio_encoder.h"
#include "media/packager.h"
#include "media/tool_runner.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/task_group.h"
#include "publishing/publisher.h"
#include "support/moto_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

constexpr double clipSeconds = 60;

struct PublishJob {
    Tools tools;
    std::shared_ptr<const VideoEncoder> encoder;
    std::unique_ptr<WorkDirectoryHandle> directory;
    Inspection inspection;
    std::shared_ptr<Bucket> bucket;
};

Tools benchTools() {
    const char* packager = std::getenv("QUARLO_PACKAGER");
    const fs::path folder = packager ? fs::path(packager).parent_path() : fs::path(QUARLO_SOURCE_DIR) / ".tools/bin";
    return Tools::locate(std::optional<fs::path>(folder));
}

const PublishJob& job() {
    static const PublishJob made = [] {
        PublishJob job;
        Log::setSink([](const LogLine&) {}); // the upload's journal lines would drown the results
        job.tools = benchTools();
        const char* preset = std::getenv("QUARLO_BENCH_PRESET");
        job.encoder = std::make_shared<X26xEncoder>(preset ? preset : "ultrafast");
        job.directory = std::make_unique<WorkDirectoryHandle>(temporaryDirectory(), "quarlo-bench-");
        const auto source = job.directory->path() / "source.mp4";
        const std::string length = std::to_string(clipSeconds);
        runBlocking(ToolRunner::run("ffmpeg", job.tools.ffmpeg,
                                    {"-hide_banner",
                                     "-nostdin",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=s=1920x1080:r=30:d=" + length,
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=48000:d=" + length,
                                     "-ac",
                                     "2",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-crf",
                                     "18",
                                     "-c:a",
                                     "aac",
                                     source.string()}));
        job.inspection = runBlocking(Publisher::inspect(source, job.tools, job.encoder));
        auto& moto = QuarloTest::MotoServer::shared();
        job.bucket = std::make_shared<Bucket>(
            BucketLocation{"account", moto.newBucket()}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        return job;
    }();
    return made;
}

Publisher benchPublisher(const fs::path& workRoot) {
    UploadOptions options;
    options.concurrency = 8;
    options.partSize = 16 * 1024 * 1024;
    return Publisher({.tools = job().tools,
                      .encoder = job().encoder,
                      .destination = Destination(job().bucket, "bench"),
                      .limiter = std::make_shared<RateLimiter>(0),
                      .uploadOptions = options,
                      .workRoot = workRoot,
                      .posterScorer = std::make_shared<PictureStatisticsScorer>()});
}

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void runByHand(const fs::path& program, std::vector<std::string> arguments) {
    const ProcessResult result = runBlocking(runProcess(program, std::move(arguments)));
    if (result.termination != ProcessTermination{}) throw std::runtime_error(program.string() + " failed");
}

// The bare commands of the encode stage: every rung in one ffmpeg run beside the stereo
// rendition (loudness original: one pass), both at once.
struct BareEncode {
    VideoCommand video;
    std::vector<std::string> audio;
    std::vector<EncodedAudio> audioOutputs;
};

BareEncode bareEncode(const fs::path& directory) {
    const Inspection& inspection = job().inspection;
    BareEncode commands;
    commands.video =
        VideoCommand::make(inspection.source, inspection.info, inspection.ladder, *job().encoder, 6, directory);
    const AudioSource source{inspection.source, *inspection.info.audio, inspection.info.durationSeconds};
    const AudioRendition& rendition = inspection.audio.front();
    const auto output = rendition.outputFile(directory);
    commands.audio = AudioEncoder::encodeArguments(source, AudioEncoder::layoutFilter(rendition), rendition, output);
    commands.audioOutputs = {EncodedAudio{rendition, output}};
    return commands;
}

void runBareEncode(const BareEncode& commands) {
    std::vector<std::string> video{"-progress", "pipe:1", "-nostats"};
    video.insert(video.end(), commands.video.arguments.begin(), commands.video.arguments.end());
    std::vector<Task> runs;
    const fs::path ffmpeg = job().tools.ffmpeg;
    runs.push_back([ffmpeg, video]() -> Async<void> { co_await runProcess(ffmpeg, video); });
    runs.push_back([ffmpeg, audio = commands.audio]() -> Async<void> { co_await runProcess(ffmpeg, audio); });
    runBlocking(runAll(std::move(runs)));
}

void BM_PublishByStage(benchmark::State& state) {
    const auto& publish = job();
    std::map<std::string, double> totals;
    for (auto _ : state) {
        WorkDirectoryHandle root(publish.directory->path(), "work-");
        const Publisher pipeline = benchPublisher(root.path() / "quarlo");
        std::mutex mutex;
        std::map<PublishProgress::Stage, std::chrono::steady_clock::time_point> firstSeen;
        const PublishProgressHandler onProgress = [&](const PublishProgress& progress) {
            std::lock_guard lock(mutex);
            firstSeen.try_emplace(progress.stage, std::chrono::steady_clock::now());
        };
        const auto start = std::chrono::steady_clock::now();
        auto folder = runBlocking(pipeline.prepare(
            publish.inspection, VideoDetails("Bench", std::nullopt, std::nullopt, VideoVisibility::public_),
            AudioLoudness::original, {}, std::nullopt, std::nullopt, onProgress));
        const auto built = std::chrono::steady_clock::now();
        const std::string name = runBlocking(Publisher::freeFolderName("clip", {}, pipeline.settings().destination));
        runBlocking(pipeline.upload(folder, name, std::make_shared<UploadJournal>(), onProgress));
        const auto uploaded = std::chrono::steady_clock::now();
        const auto packaging = firstSeen.at(PublishProgress::Stage::packaging);
        totals["encode_s"] += secondsBetween(start, packaging);
        totals["package_poster_s"] += secondsBetween(packaging, built);
        totals["upload_s"] += secondsBetween(built, uploaded);
        totals["total_s"] += secondsBetween(start, uploaded);
        totals["MB"] += static_cast<double>(folder->byteCount) / 1e6;
    }
    for (const auto& [name, total] : totals)
        state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void BM_BareFFmpegEncode(benchmark::State& state) {
    WorkDirectoryHandle directory(job().directory->path(), "bare-encode-");
    const BareEncode commands = bareEncode(directory.path());
    for (auto _ : state) runBareEncode(commands);
}

void BM_BarePackager(benchmark::State& state) {
    WorkDirectoryHandle directory(job().directory->path(), "bare-package-");
    const BareEncode commands = bareEncode(directory.path() / "encode");
    fs::create_directories(directory.path() / "encode");
    runBareEncode(commands);
    const auto output = directory.path() / "package";
    for (const auto& stream : Packager::streams(commands.video.outputs, commands.audioOutputs))
        fs::create_directories(output / stream.directoryName);
    const auto arguments = Packager::arguments(commands.video.outputs, commands.audioOutputs, 6, output);
    for (auto _ : state) runByHand(job().tools.packager, arguments);
}

} // namespace

BENCHMARK(BM_PublishByStage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareFFmpegEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BarePackager)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
