#include "foundation/quarlo_error.h"
#include "media/tool_runner.h"
#include "media_clips.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

// Whether some process has `needle` among its arguments.
bool processWithArgumentExists(const std::string& needle) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        if (!file) continue;
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().find(needle) != std::string::npos) return true;
    }
    return false;
}

} // namespace

TEST(ToolRunnerLive, FFmpegReportsProgressInSecondsOfMediaTime) {
    QuarloTest::TempDir directory;
    std::mutex mutex;
    std::vector<double> seconds;
    const std::string errorText = runBlocking(
        ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg,
                              {"-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=8",
                               "-c:v", "libx264", "-preset", "ultrafast", (directory / "out.mp4").string()},
                              [&](double value) {
                                  std::lock_guard lock(mutex);
                                  seconds.push_back(value);
                              }));
    ASSERT_FALSE(seconds.empty());
    // Both out_time_us and out_time_ms are microseconds: every report is within the clip.
    for (double value : seconds) EXPECT_LE(value, 8.1);
    EXPECT_NEAR(seconds.back(), 8.0, 0.1);
    // -nostats keeps the periodic statistics out of standard error: only the final line is there.
    const auto first = errorText.find("frame=");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(errorText.find("frame=", first + 1), std::string::npos) << errorText;
}

TEST(ToolRunnerLive, AFailingFFmpegRunCarriesTheEndOfStandardError) {
    try {
        runBlocking(ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg, {"-hide_banner", "-i", "/no/such/input.mov"}));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        const auto* tool = error.as<QuarloError::Tool>();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->tool, "ffmpeg");
        EXPECT_TRUE(tool->detail.starts_with("exit status: 1\n")) << tool->detail;
        EXPECT_NE(tool->detail.find("/no/such/input.mov: No such file or directory"), std::string::npos)
            << tool->detail;
    }
}

TEST(ToolRunnerLive, CancellingKillsARunningEncode) {
    QuarloTest::TempDir directory;
    const std::string output = (directory / "endless.mp4").string();
    std::atomic<int> reports{0};
    std::promise<Outcome<std::string>> finished;
    const TaskHandle task = spawn<std::string>(
        ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg,
                              {"-hide_banner", "-nostdin", "-y", "-re", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25",
                               "-c:v", "libx264", "-preset", "ultrafast", output},
                              [&](double) { ++reports; }),
        [&](Outcome<std::string> outcome) { finished.set_value(std::move(outcome)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reports == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(reports.load(), 0);
    ASSERT_TRUE(processWithArgumentExists(output));

    task.cancel();
    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(result.get().cancelled());
    EXPECT_FALSE(processWithArgumentExists(output));
}
