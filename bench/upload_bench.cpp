// Uploads to moto's S3 server on this machine: one file through a limiter of 1 MB/s, reporting
// the rate achieved against the rate set; and a large file in 8 parallel parts of 32 or 8 MiB,
// reporting throughput, CPU seconds (in all, and per MiB in all and in the kernel), page faults
// per MiB and the peak memory of the process while it ran; and the upload of 1 GiB again in a
// process of this program whose allocator runs without the program's settings (jemalloc at its
// own defaults; glibc's as it starts), for the row beside it.
#include "common/process_allocator.h"
#include "foundation/uploader.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/tasks.h"
#include "support/moto_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace QuarloCore;
using QuarloTest::MotoServer;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

std::shared_ptr<Bucket> bucketOnMoto() {
    auto& moto = MotoServer::shared();
    return std::make_shared<Bucket>(BucketLocation{"account", moto.newBucket()},
                                    S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32, UrlSessionOptions{},
                                    StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
}

// A file of `size` bytes that differ from MiB to MiB, written once per run of the program.
std::filesystem::path fileOf(const WorkDirectoryHandle& directory, std::uint64_t size) {
    const auto path = directory.path() / ("file-" + std::to_string(size));
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    std::string block(mib, '\0');
    for (std::uint64_t written = 0; written < size; written += mib) {
        for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(written / mib + i);
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(mib, size - written)));
    }
    return path;
}

const WorkDirectoryHandle& workDirectory() {
    static const WorkDirectoryHandle directory(temporaryDirectory(), "quarlo-bench-upload-");
    return directory;
}

// The process's processor time so far, in user space and in the kernel, and its page faults.
struct CpuTimes {
    double user = 0;
    double system = 0;
    double pageFaults = 0;
};

CpuTimes cpuTimes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
}

// The peak resident size since the last reset, in bytes (VmHWM).
std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Starts a new peak at the present resident size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void upload(const std::shared_ptr<Bucket>& bucket, std::shared_ptr<RateLimiter> limiter, UploadOptions options,
            const UploadFile& file) {
    Uploader uploader(bucket, std::move(limiter), options, std::make_shared<UploadJournal>());
    std::vector<UploadFile> files{file};
    runBlocking(uploader.uploadAll(std::move(files), std::make_shared<ByteCounter>()));
}

} // namespace

// 4 MiB in one PUT through a limiter of 1,000,000 bytes per second.
static void BM_UploadThroughOneMegabytePerSecond(benchmark::State& state) {
    const std::uint64_t size = 4 * mib;
    const double rate = 1'000'000;
    const auto bucket = bucketOnMoto();
    const UploadFile file{fileOf(workDirectory(), size), "limited.bin",
                          ObjectHeaders{"application/octet-stream", "", {}}};
    UploadOptions options;
    options.partSize = 32 * mib;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        upload(bucket, std::make_shared<RateLimiter>(static_cast<std::uint64_t>(rate)), options, file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    const double achieved = static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds;
    state.counters["set_bytes_per_s"] = rate;
    state.counters["achieved_bytes_per_s"] = achieved;
    // The limiter lets half a second of data go at once, so a short upload runs a little fast.
    state.counters["achieved_over_set"] = achieved / rate;
}
BENCHMARK(BM_UploadThroughOneMegabytePerSecond)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// A file of state.range(0) MiB in parts of state.range(1) MiB, 8 at a time, unlimited.
static void BM_UploadInParallelParts(benchmark::State& state) {
    const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) * mib;
    const auto bucket = bucketOnMoto();
    const UploadFile file{fileOf(workDirectory(), size), "large.bin",
                          ObjectHeaders{"application/octet-stream", "", {}}};
    UploadOptions options;
    options.concurrency = 8;
    options.partSize = static_cast<std::uint64_t>(state.range(1)) * mib;
    CpuTimes cpu;
    std::uint64_t peakGrowth = 0;
    for (auto _ : state) {
        resetPeakResident();
        const std::uint64_t before = peakResidentBytes();
        const CpuTimes cpuBefore = cpuTimes();
        upload(bucket, nullptr, options, file);
        const CpuTimes cpuAfter = cpuTimes();
        cpu.user += cpuAfter.user - cpuBefore.user;
        cpu.system += cpuAfter.system - cpuBefore.system;
        cpu.pageFaults += cpuAfter.pageFaults - cpuBefore.pageFaults;
        peakGrowth = std::max(peakGrowth, peakResidentBytes() - std::min(before, peakResidentBytes()));
        state.PauseTiming();
        runBlocking(bucket->deleteObject("large.bin")); // moto keeps objects in memory
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["cpu_seconds"] = benchmark::Counter((cpu.user + cpu.system) / iterations);
    // The process's own processor time per MiB sent (reading, digesting, signing, writing), in
    // all and in the kernel (reads, page faults, socket writes).
    const double mibSent = iterations * static_cast<double>(state.range(0));
    state.counters["cpu_ms_per_MiB"] = (cpu.user + cpu.system) * 1000 / mibSent;
    state.counters["kernel_ms_per_MiB"] = cpu.system * 1000 / mibSent;
    state.counters["page_faults_per_MiB"] = cpu.pageFaults / mibSent;
    // Whether the allocator is set as the application sets it (bench/main.cpp).
    const char* allocator = std::getenv("QUARLO_BENCH_ALLOCATOR");
    state.counters["allocator_setting"] = allocator && std::string_view(allocator) == "default" ? 0 : 1;
    state.counters["jemalloc"] = Quarlo::allocatesWithJemalloc() ? 1 : 0;
    state.counters["peak_memory_growth_MiB"] = static_cast<double>(peakGrowth) / static_cast<double>(mib);
    state.counters["peak_memory_MiB"] = static_cast<double>(peakResidentBytes()) / static_cast<double>(mib);
}
BENCHMARK(BM_UploadInParallelParts)
    ->Args({256, 32})
    ->Args({1024, 32})
    ->Args({256, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Runs BM_UploadInParallelParts/1024/32 in a process of this program whose allocator runs
// without the program's settings (QUARLO_BENCH_ALLOCATOR=default, bench/main.cpp; for jemalloc,
// its own defaults in MALLOC_CONF, which come after the program's), and reports its figures: the
// same upload as that row, without the application's allocator setting.
static void BM_UploadInParallelPartsWithoutTheAllocatorSetting(benchmark::State& state) {
    const auto out = workDirectory().path() / "without-the-setting.json";
    std::vector<std::string> arguments{"/proc/self/exe", "--benchmark_filter=^BM_UploadInParallelParts/1024/32/",
                                       "--benchmark_out=" + out.string(), "--benchmark_out_format=json"};
    std::vector<std::string> environment{"QUARLO_BENCH_ALLOCATOR=default"};
    if (Quarlo::allocatesWithJemalloc())
        environment.emplace_back("MALLOC_CONF=background_thread:false,dirty_decay_ms:10000,muzzy_decay_ms:0");
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("QUARLO_BENCH_ALLOCATOR=") && !text.starts_with("MALLOC_CONF="))
            environment.emplace_back(text);
    }
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (auto& text : texts) list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the upload without the allocator setting did not run");
            return;
        }
    }
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    const auto figures = QuarloCore::parseJson(text.str());
    const auto& runs = figures.as_object().at("benchmarks").as_array();
    if (runs.empty()) {
        state.SkipWithError("the upload without the allocator setting gave no figures");
        return;
    }
    for (const auto& [name, value] : runs.front().as_object())
        if (value.is_number() && (name.ends_with("_MiB") || name == "cpu_seconds" || name == "allocator_setting" ||
                                  name == "jemalloc" || name == "real_time"))
            state.counters[std::string(name)] = value.to_number<double>();
}
BENCHMARK(BM_UploadInParallelPartsWithoutTheAllocatorSetting)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
