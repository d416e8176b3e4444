#include "media/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;

TEST(ToolRunner, ProgressSecondsReadsBothPrefixesAsMicroseconds) {
    const struct {
        const char* line;
        std::optional<double> seconds;
    } cases[] = {
        {"out_time_us=1500000", 1.5},
        {"out_time_ms=1500000", 1.5},
        {"out_time_us= 2000000 \r", 2.0},
        {"out_time_us=+250000", 0.25},
        {"out_time_us=0", 0.0},
        {"out_time_us=-0", 0.0},
        {"out_time_ms=N/A", std::nullopt},
        {"out_time_us=-5", std::nullopt},
        {"out_time_us=", std::nullopt},
        {"out_time_us=  ", std::nullopt},
        {"out_time_us=12x", std::nullopt},
        {"out_time_us=+-5", std::nullopt},
        {"out_time_us=99999999999999999999", std::nullopt},
        {"out_time=00:00:01.500000", std::nullopt},
        {"frame=12", std::nullopt},
        {" out_time_us=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolRunner::progressSeconds(c.line), c.seconds) << c.line;
}

TEST(ToolRunner, LastLinesKeepsTheLastTwentyLines) {
    std::string text;
    for (int i = 1; i <= 25; ++i) text += "line " + std::to_string(i) + "\n";
    std::string expected;
    for (int i = 6; i <= 25; ++i) expected += (i > 6 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(ToolRunner::lastLines(text), expected);
}

TEST(ToolRunner, LastLinesKeepTheReasonAboveTheTail) {
    std::string text = "Input #0, lavfi\n[mp4 @ 0x1] av_interleaved_write_frame(): No space left on device\n"
                       "Error writing trailer of out.mp4: No space left on device\n";
    for (int i = 1; i <= 30; ++i) text += "frame=" + std::to_string(i) + " fps=25\n";
    const std::string kept = ToolRunner::lastLines(text);
    EXPECT_EQ(kept.substr(0, kept.find("frame=")), "[mp4 @ 0x1] av_interleaved_write_frame(): No space left on device\n"
                                                   "Error writing trailer of out.mp4: No space left on device\n");
    EXPECT_EQ(kept.substr(kept.rfind('\n') + 1), "frame=30 fps=25");
    EXPECT_EQ(kept.find("frame=10 "), std::string::npos);
}

TEST(ToolRunner, LastLinesNameAFullDiskFirst) {
    // The packager on a full file system: its reason in the middle of a short log.
    const std::string packager =
        "I1229 02:03:50.035793   26847 demuxer.cc:94] Demuxer::Run() on file 'clip.mp4'.\n"
        "I1229 02:03:50.035861   26847 demuxer.cc:160] Initialize Demuxer for file 'clip.mp4'.\n"
        "I1229 02:03:50.150560   26847 mp4_muxer.cc:195] MP4 file 'v/init.mp4' finalized.\n"
        "E1229 02:03:50.162658   26847 file.cc:302] Failed to close file 'tmp/packager-tempfile-2', possibly file "
        "permission issue or running out of disk space.\n"
        "E1229 02:03:50.162727   26847 mpd_notifier_util.cc:28] Failed to write mpd to: manifest.mpd\n"
        "I1229 02:03:50.162743   26847 mp4_muxer.cc:195] MP4 file 'a/init.mp4' finalized.\n"
        "E1229 02:03:50.167565   26845 file.cc:302] Failed to close file 'a/packager-tempfile-1', possibly file "
        "permission issue or running out of disk space.\n"
        "E1229 02:03:50.167632   26845 packager_main.cc:629] Packaging Error: 3 (INVALID_ARGUMENT): Failed to flush Hls.\n";
    const std::string kept = ToolRunner::lastLines(packager);
    // The headline in the packager's words, without the place in its log.
    EXPECT_EQ(kept.substr(0, kept.find('\n')),
              "Failed to close file 'tmp/packager-tempfile-2', possibly file permission issue or running out of disk "
              "space.");
    EXPECT_EQ(kept.substr(kept.find('\n') + 1), packager.substr(0, packager.size() - 1)); // then the whole log

    // ffmpeg's reason above a long tail is named once; a log without a full disk is as it was.
    std::string encoder = "av_interleaved_write_frame(): No space left on device\n";
    for (int i = 1; i <= 20; ++i) encoder += "frame=" + std::to_string(i) + "\n";
    encoder += "Error writing trailer of out.mp4: No space left on device\n";
    const std::string encoderKept = ToolRunner::lastLines(encoder);
    EXPECT_TRUE(encoderKept.starts_with("av_interleaved_write_frame(): No space left on device\nframe=2\n"))
        << encoderKept;
    EXPECT_EQ(ToolRunner::lastLines("a\nError: bad input\nb"), "a\nError: bad input\nb");
}

TEST(ToolRunner, LastLinesSplitsAtEveryLineBreak) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\n", "a"},
        {"a\n\n", "a\n"}, // two breaks keep one empty line
        {"\n", ""},
        {"a\r\nb", "a\nb"}, // CR LF is one break
        {"a\rb\x0b"
         "c\x0c"
         "d",
         "a\nb\nc\nd"},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         "a\nb\nc\nd"},
        {"a\r\r\nb", "a\n\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolRunner::lastLines(c.text), c.expected) << c.text;
}

TEST(ToolRunner, TerminationTexts) {
    EXPECT_EQ(ToolRun::Termination::exit(3).text(), "exit status: 3");
    EXPECT_EQ(ToolRun::Termination::signal(15).text(), "signal: 15");
    EXPECT_NE(ToolRun::Termination::exit(9), ToolRun::Termination::signal(9));
}

TEST(ToolRunner, LineBufferJoinsChunksAndDropsOneCarriageReturn) {
    ToolRun::LineBuffer buffer;
    EXPECT_EQ(buffer.append("a\r"), std::vector<std::string>{});
    EXPECT_EQ(buffer.append("\nb"), std::vector<std::string>{"a"});
    EXPECT_EQ(buffer.append("c\n\nd\r\r\n"), (std::vector<std::string>{"bc", "", "d\r"}));
    EXPECT_EQ(buffer.finish(), std::nullopt);
    buffer.append("tail\r");
    EXPECT_EQ(buffer.finish(), "tail");
    EXPECT_EQ(buffer.finish(), std::nullopt);
}

TEST(ToolRunner, InvalidUTF8InALineIsReplaced) {
    ToolRun::LineBuffer buffer;
    EXPECT_EQ(buffer.append("\xFFok\n"), std::vector<std::string>{"\xEF\xBF\xBDok"});
}

// ---------------------------------------------------------------------------------------
// Runs of real child processes (a shell script stands in for the media tools).

#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

namespace {

const std::filesystem::path shell = "/bin/sh";

ToolRun::Completion runScript(const std::string& script, ToolRunner::LineHandler onLine = {}) {
    return runBlocking(ToolRunner::execute("packager", shell, {"-c", script}, std::move(onLine)));
}

QuarloError::Tool failureOf(const std::string& script) {
    try {
        runScript(script);
    } catch (const QuarloError& error) {
        if (const auto* tool = error.as<QuarloError::Tool>()) return *tool;
        ADD_FAILURE() << "not a tool error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the run did not fail";
    return {};
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

TEST(ToolRunnerProcess, QuietSuccessGivesEmptyOutputs) {
    const auto output = runBlocking(ToolRunner::run("ffprobe", shell, {"-c", "exit 0"}));
    EXPECT_EQ(output, ToolOutput{});
}

TEST(ToolRunnerProcess, ToolsRunBelowTheApplicationsPriority) {
    // The 19th field of the shell's stat is its nice value (its name, "sh", holds no space).
    const auto output = runBlocking(ToolRunner::run("ffmpeg", shell, {"-c", "awk '{print $19}' /proc/$$/stat"}));
    EXPECT_EQ(asText(output.standardOutput), std::to_string(ToolRunner::niceness) + "\n");
    EXPECT_GT(ToolRunner::niceness, 0);
}

TEST(ToolRunnerProcess, CollectsBothStreamsWithoutALineHandler) {
    const auto output =
        runBlocking(ToolRunner::run("ffprobe", shell, {"-c", "printf 'a\\r\\nb'; printf 'e\\377' >&2"}));
    EXPECT_EQ(asText(output.standardOutput), "a\r\nb");
    EXPECT_EQ(output.standardError, "e\xEF\xBF\xBD");
}

TEST(ToolRunnerProcess, ExitStatusFailsWithTheLastTwentyLinesOfStandardError) {
    const auto failure =
        failureOf("i=1; while [ $i -le 25 ]; do echo \"err $i\" >&2; i=$((i+1)); done; echo out; exit 3");
    std::string expected = "exit status: 3\n";
    for (int i = 6; i <= 25; ++i) expected += (i > 6 ? "\n" : "") + ("err " + std::to_string(i));
    EXPECT_EQ(failure.tool, "packager");
    EXPECT_EQ(failure.detail, expected);
    EXPECT_EQ(QuarloError::tool(failure.tool, failure.detail).description(), "packager failed: " + expected);
}

TEST(ToolRunnerProcess, DeathBySignalNamesTheSignal) {
    const auto failure = failureOf("echo dying >&2; kill -15 $$");
    EXPECT_EQ(failure.detail, "signal: 15\ndying");
}

TEST(ToolRunnerProcess, LineHandlerGetsEveryLineAndTheCompletionNoOutput) {
    std::vector<std::string> lines;
    const auto completion = runScript("printf 'a\\r\\nb'", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(completion.standardOutput.empty());
    EXPECT_EQ(completion.termination, ToolRun::Termination::exit(0));
}

TEST(ToolRunnerProcess, ALineSplitAcrossChunksArrivesWhole) {
    std::vector<std::string> lines;
    runScript("printf 'par'; sleep 0.2; printf 'tial\\nnext\\n'",
              [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"partial", "next"}));
}

TEST(ToolRunnerProcess, MissingProgramCannotStart) {
    try {
        runBlocking(ToolRunner::execute("ffmpeg", "/no/such/dir/ffmpeg", {}));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        const auto* tool = error.as<QuarloError::Tool>();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->tool, "ffmpeg");
        EXPECT_TRUE(tool->detail.starts_with("cannot start /no/such/dir/ffmpeg: ")) << tool->detail;
    }
}

TEST(ToolRunnerProcess, LogsTheProgramAndItsArguments) {
    Log::Capture capture;
    runScript("exit 0");
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (LogLine{"tools", LogLevel::debug, "running /bin/sh -c exit 0"}));
}

TEST(ToolRunnerProcess, CancellingARunningToolKillsItBeforeTheErrorArrives) {
    QuarloTest::TempDir directory;
    const auto pidFile = directory / "pid";
    std::promise<Outcome<ToolRun::Completion>> finished;
    const TaskHandle task = spawn<ToolRun::Completion>(
        ToolRunner::execute("ffmpeg", shell, {"-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 30"}),
        [&](Outcome<ToolRun::Completion> outcome) { finished.set_value(std::move(outcome)); });
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(pidFile, error) > 0 && !error;
        },
        std::chrono::seconds(5)));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);

    const auto start = std::chrono::steady_clock::now();
    task.cancel();
    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    auto outcome = result.get();
    EXPECT_TRUE(outcome.cancelled());
    // Reaped before the error: the process id no longer exists.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ToolRunnerProcess, AnAlreadyCancelledTaskStartsNoChild) {
    QuarloTest::TempDir directory;
    const auto marker = directory / "started";
    std::promise<Outcome<bool>> finished;
    const TaskHandle task = spawnTask(
        [marker]() -> Async<bool> {
            bool cancelled = false;
            try {
                co_await sleep(std::chrono::seconds(30));
            } catch (const CancellationError&) {
                cancelled = true;
            }
            std::vector<std::string> arguments{"-c", "touch '" + marker.string() + "'"};
            if (cancelled) co_await ToolRunner::execute("ffmpeg", shell, std::move(arguments));
            co_return cancelled;
        },
        [&](Outcome<bool> outcome) { finished.set_value(std::move(outcome)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.cancel();
    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(result.get().cancelled());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(marker));
}
