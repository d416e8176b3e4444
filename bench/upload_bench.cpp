// Uploads to moto's S3 server on this machine: one file through a limiter of 1 MB/s, reporting
// the rate achieved against the rate set; and a large file in 8 parallel parts of 32 or 8 MiB,
// reporting throughput, CPU seconds (in all, and per MiB in all and in the kernel) and the peak
// memory of the process while it ran.
#include "foundation/uploader.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/moto_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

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

// The process's processor time so far, in user space and in the kernel.
struct CpuTimes {
    double user = 0;
    double system = 0;
};

CpuTimes cpuTimes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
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
