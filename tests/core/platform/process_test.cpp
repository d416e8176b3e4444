#include "platform/files.h"
#include "platform/process.h"
#include "platform/task_group.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace QuarloCore;

namespace QuarloCore {
void PrintTo(const ProcessTermination& termination, std::ostream* out) {
    *out << (termination.kind == ProcessTermination::Kind::exit ? "exit " : "signal ") << termination.value;
}
} // namespace QuarloCore

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

ProcessResult shell(const std::string& script, ProcessOptions options = {}) {
    return runBlocking(runProcess("/bin/sh", {"-c", script}, std::move(options)));
}

ProcessTermination exitWith(int status) { return {ProcessTermination::Kind::exit, status}; }
ProcessTermination killedBy(int signal) { return {ProcessTermination::Kind::signal, signal}; }

// Whether a child has written a whole line to a file: the shell makes the file before it writes.
bool holdsLine(const fs::path& file) {
    if (!fs::exists(file)) return false;
    const std::string text = readTextFile(file);
    return !text.empty() && text.back() == '\n';
}

// Waits up to 5 s for a file that a child writes, and returns its text.
std::string awaitFile(const fs::path& file) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (steady_clock::now() < deadline) {
        if (holdsLine(file)) return readTextFile(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no " << file;
    return {};
}

// The nice value that a shell started through `run` reads for itself in /proc/<pid>/stat (the
// 19th field; the 2nd, the command's name, is in parentheses).
template <class Run>
int shellNiceness(Run run) {
    const ProcessResult result = run({"-c", "cat /proc/$$/stat"});
    EXPECT_EQ(result.termination, (ProcessTermination{})) << result.standardError;
    const std::string& stat = result.standardOutput;
    const auto name = stat.rfind(')');
    if (name == std::string::npos) {
        ADD_FAILURE() << "no stat: " << stat;
        return -100;
    }
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 19; ++i) fields >> field; // state, then ppid … nice
    return std::stoi(field);
}

int ownNiceness() {
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(errno, 0);
    return own;
}

bool processGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Starts runProcess as a task that the test cancels.
struct CancellableRun {
    std::promise<Outcome<ProcessResult>> promise;
    TaskHandle handle;

    CancellableRun(const std::string& script, ProcessOptions options = {}) {
        handle =
            spawn<ProcessResult>(runProcess("/bin/sh", {"-c", script}, std::move(options)),
                                 [this](Outcome<ProcessResult> outcome) { promise.set_value(std::move(outcome)); });
    }
    Outcome<ProcessResult> outcome() {
        auto future = promise.get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not end";
            std::abort();
        }
        return future.get();
    }
};

} // namespace

TEST(Process, ReportsTheExitStatusAndCollectsBothStreams) {
    const ProcessResult quiet = runBlocking(runProcess("/bin/true", {}));
    EXPECT_EQ(quiet.termination, exitWith(0));
    EXPECT_EQ(quiet.standardOutput, "");
    EXPECT_EQ(quiet.standardError, "");

    const ProcessResult failed = shell("printf 'out\\0put'; printf 'err' >&2; exit 3");
    EXPECT_EQ(failed.termination, exitWith(3));
    EXPECT_EQ(failed.standardOutput, std::string("out\0put", 7));
    EXPECT_EQ(failed.standardError, "err");
}

TEST(Process, PassesArgumentsAsTheyAreWithoutAShell) {
    const std::vector<std::string> arguments = {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'q'", "", "*"};
    const ProcessResult result = runBlocking(runProcess("/bin/sh", arguments));
    EXPECT_EQ(result.standardOutput, "a b|$HOME|'q'||*|");
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
    // The core threads block all signals; the child must not inherit that.
    EXPECT_EQ(shell("kill -15 $$; sleep 5").termination, killedBy(15));
    EXPECT_EQ(shell("kill -9 $$").termination, killedBy(9));
    // SIGPIPE at its default action even when this process ignores it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(shell("kill -PIPE $$; sleep 5").termination, killedBy(SIGPIPE));
    std::signal(SIGPIPE, previous);
}

TEST(Process, ReadsStandardInputFromTheNullDeviceAndRunsInTheWorkingDirectory) {
    const ProcessResult cat = runBlocking(runProcess("/bin/cat", {}));
    EXPECT_EQ(cat.termination, exitWith(0));
    EXPECT_EQ(cat.standardOutput, "");

    QuarloTest::TempDir dir;
    ProcessOptions options;
    options.workingDirectory = dir.path();
    EXPECT_EQ(shell("pwd -P", options).standardOutput, fs::canonical(dir.path()).string() + "\n");
}

TEST(Process, ReadsLargeOutputOnBothStreamsAtOnce) {
    // Each stream alone fills its pipe many times over; reading one stream to its end before
    // the other would deadlock.
    const std::size_t size = 3 << 20;
    const std::string script = "yes err | head -c " + std::to_string(size) + " >&2; yes out | head -c " +
                               std::to_string(size) + "; yes err | head -c " + std::to_string(size) + " >&2";
    const ProcessResult result = shell(script);
    EXPECT_EQ(result.termination, exitWith(0));
    ASSERT_EQ(result.standardOutput.size(), size);
    ASSERT_EQ(result.standardError.size(), 2 * size);
    EXPECT_EQ(result.standardOutput.substr(0, 8), "out\nout\n");
    EXPECT_EQ(result.standardOutput.find("err"), std::string::npos);
    EXPECT_EQ(result.standardError.find("out"), std::string::npos);
}

TEST(Process, HandsChunksToTheCallbacksInOrderInsteadOfCollectingThem) {
    std::mutex mutex;
    std::vector<std::string> outputChunks;
    std::string errorText;
    ProcessOptions options;
    options.onStandardOutput = [&](std::string_view chunk) {
        std::lock_guard lock(mutex);
        outputChunks.emplace_back(chunk);
    };
    options.onStandardError = [&](std::string_view chunk) {
        std::lock_guard lock(mutex);
        errorText += chunk;
    };
    const ProcessResult result =
        shell("for i in 1 2 3; do echo line$i; echo e$i >&2; sleep 0.1; done; yes | head -c 300000", options);
    EXPECT_EQ(result.termination, exitWith(0));
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");

    std::string joined;
    for (const auto& chunk : outputChunks) joined += chunk;
    EXPECT_GE(outputChunks.size(), 3u);
    ASSERT_EQ(joined.size(), 18u + 300000u);
    EXPECT_EQ(joined.substr(0, 18), "line1\nline2\nline3\n");
    EXPECT_EQ(errorText, "e1\ne2\ne3\n");

    // Only one stream with a callback: the other is still collected.
    ProcessOptions onlyError;
    onlyError.onStandardError = [](std::string_view) {};
    EXPECT_EQ(shell("echo kept; echo dropped >&2", onlyError).standardOutput, "kept\n");
}

TEST(Process, AFailingCallbackEndsTheRunWithItsError) {
    QuarloTest::TempDir dir;
    ProcessOptions options;
    options.onStandardOutput = [](std::string_view) { throw std::runtime_error("bad line"); };
    const auto started = steady_clock::now();
    try {
        shell("echo $$ > '" + (dir / "pid").string() + "'; echo x; exec sleep 30", options);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "bad line");
    }
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(processGone(std::stoi(readTextFile(dir / "pid"))));
}

TEST(Process, ProgramsThatCannotStartThrowWithTheSystemReason) {
    QuarloTest::TempDir dir;
    const fs::path plain = dir / "plain";
    writeFileAtomically(plain, std::string_view("#!/bin/sh\necho hi\n"));
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path garbage = dir / "garbage";
    writeFileAtomically(garbage, std::string_view("\x01\x02 not a program"));
    fs::permissions(garbage, fs::perms::owner_all);

    struct Case {
        fs::path program;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir.path(), "Permission denied"},
        {garbage, "Exec format error"},
        {plain, "Permission denied"}, // no execute bit, for root too
    };
    for (const auto& [program, reason] : cases) {
        try {
            runBlocking(runProcess(program, {"x"}));
            ADD_FAILURE() << "started " << program;
        } catch (const ProcessStartError& error) {
            EXPECT_EQ(error.program(), program);
            EXPECT_EQ(error.reason(), reason);
            EXPECT_EQ(std::string(error.what()), "cannot start " + program.string() + ": " + reason);
        }
    }
}

TEST(Process, AChildRunsAtTheNiceValueAskedForAndOtherwiseAtItsParents) {
    // The tests may themselves run niced (a run started with `nice`): a child never runs above
    // its parent's priority.
    const int parent = ownNiceness();
    struct Case {
        std::optional<int> asked;
        int runs;
    };
    for (const Case& c : {Case{std::nullopt, parent}, Case{10, std::max(10, parent)}, Case{19, 19}, Case{25, 19}}) {
        SCOPED_TRACE(c.asked ? std::to_string(*c.asked) : "none");
        EXPECT_EQ(shellNiceness([&](std::vector<std::string> arguments) {
                      ProcessOptions options;
                      options.niceness = c.asked;
                      return runBlocking(runProcess("/bin/sh", std::move(arguments), std::move(options)));
                  }),
                  c.runs);
    }
}

TEST(Process, AChildAskedToRunAboveItsParentsPriorityRunsAtTheParents) {
    // The helper runs at 15 and starts the shell asking for 10: a process that is not
    // privileged cannot lower a nice value, and the shell still starts, at 15.
    const auto throughHelper = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--niceness", "10", "/bin/sh"});
        ProcessOptions options;
        options.niceness = 15;
        return runBlocking(runProcess(QUARLO_PROCESS_PARENT_HELPER, std::move(arguments), std::move(options)));
    };
    EXPECT_EQ(shellNiceness(throughHelper), 15);
}

TEST(Process, TheChildEndsWithTheProcessThatStartedIt) {
    // The helper starts a shell through runProcess that prints its process id and then sleeps
    // (exec keeps the id); the helper is killed as a crash or the task manager would.
    QuarloTest::ChildProcess parent({QUARLO_PROCESS_PARENT_HELPER, "/bin/sh", "-c", "echo $$; exec sleep 120"});
    std::string line;
    ASSERT_EQ(parent.readLine(line, std::chrono::seconds(20)), QuarloTest::ChildProcess::Read::line);
    const pid_t child = static_cast<pid_t>(std::stol(line));
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0) << std::strerror(errno);
    const int status = parent.finish(std::chrono::milliseconds(0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << QuarloTest::ChildProcess::describe(status);

    // The child's end makes its pidfd readable; it must come long before the sleep is over.
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&ended, 1, 20'000)) < 0 && errno == EINTR) {}
    EXPECT_EQ(ready, 1) << "the child outlived its parent";
    if (ready != 1) ::kill(child, SIGKILL);
    ::close(pidfd);
}

TEST(Process, CancellingKillsAndReapsTheChildBeforeThrowing) {
    QuarloTest::TempDir dir;
    CancellableRun run("echo $$ > '" + (dir / "pid").string() + "'; exec sleep 30");
    const pid_t pid = std::stoi(awaitFile(dir / "pid"));
    ASSERT_FALSE(processGone(pid));
    const auto cancelled = steady_clock::now();
    run.handle.cancel();
    auto outcome = run.outcome();
    EXPECT_LT(steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_THROW(outcome.get(), CancellationError);
    EXPECT_TRUE(processGone(pid)); // killed and reaped, not a zombie
}

TEST(Process, CancellingAfterTheChildEndedDoesNotWaitForPipesHeldByOthers) {
    QuarloTest::TempDir dir;
    // The child ends at once; a grandchild keeps both pipes open for 30 s.
    CancellableRun run("sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; echo $$ > '" +
                       (dir / "pid").string() + "'");
    const pid_t pid = std::stoi(awaitFile(dir / "pid"));
    const pid_t grandchild = std::stoi(awaitFile(dir / "grandchild"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(run.handle.isFinished());
    const auto cancelled = steady_clock::now();
    run.handle.cancel();
    auto outcome = run.outcome();
    EXPECT_LT(steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(processGone(pid));
    ::kill(grandchild, SIGKILL);
}

TEST(Process, AFailingSiblingInATaskGroupKillsTheChild) {
    QuarloTest::TempDir dir;
    const fs::path pidFile = dir / "pid";
    const auto started = steady_clock::now();
    EXPECT_THROW(
        runBlocking([&]() -> Async<void> {
            std::vector<Task> tasks;
            tasks.push_back([&]() -> Async<void> {
                std::vector<std::string> arguments = {"-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 30"};
                co_await runProcess("/bin/sh", std::move(arguments));
            });
            tasks.push_back([&]() -> Async<void> {
                while (!holdsLine(pidFile)) co_await sleep(seconds(0.01));
                throw std::runtime_error("sibling failed");
            });
            co_await runAll(std::move(tasks));
        }),
        std::runtime_error);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(processGone(std::stoi(awaitFile(pidFile))));
}

TEST(Process, CancelledBeforeTheStartRunsNothing) {
    QuarloTest::TempDir dir;
    const fs::path marker = dir / "started";
    std::promise<Outcome<void>> done;
    TaskHandle handle = spawnTask(
        [&]() -> Async<void> {
            try {
                co_await sleep(seconds(10));
            } catch (const CancellationError&) {}
            std::vector<std::string> arguments = {"-c", "touch '" + marker.string() + "'"};
            co_await runProcess("/bin/sh", std::move(arguments));
        },
        [&](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    handle.cancel();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(future.get().cancelled());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Process, ManyRunsAtOnceKeepTheirOwnPipes) {
    constexpr std::size_t count = 24;
    std::vector<std::string> outputs(count);
    runBlocking([&]() -> Async<void> {
        co_await runBounded(8, count, [&](std::size_t i) -> Async<void> {
            std::vector<std::string> arguments = {"-c", "sleep 0.05; echo " + std::to_string(i)};
            auto result = co_await runProcess("/bin/sh", std::move(arguments));
            outputs[i] = result.standardOutput;
        });
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

TEST(Process, FindsExecutablesOnTheSearchPath) {
    QuarloTest::TempDir dir;
    fs::create_directories(dir / "a" / "tool"); // a folder named like the program
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    writeFileAtomically(dir / "b" / "tool", std::string_view("#!/bin/sh\n")); // not executable
    writeFileAtomically(dir / "c" / "tool", std::string_view("#!/bin/sh\n"));
    fs::permissions(dir / "c" / "tool", fs::perms::owner_all);

    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    const std::string path =
        "::" + (dir / "a").string() + ":" + (dir / "b").string() + "::" + (dir / "c").string() + ":";
    ::setenv("PATH", path.c_str(), 1);
    const auto tool = findOnSearchPath("tool");
    const auto none = findOnSearchPath("no-such-tool");
    const auto withSlash = findOnSearchPath("c/tool");
    ::setenv("PATH", saved.c_str(), 1);

    EXPECT_EQ(tool, dir / "c" / "tool");
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(withSlash.has_value());
    EXPECT_TRUE(findOnSearchPath("sh").has_value());
}
