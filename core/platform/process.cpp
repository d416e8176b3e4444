// Children are started with fork and exec (the child calls only async-signal-safe functions
// before the exec) and are killed when this process ends; their end is awaited through a pidfd
// and both pipes are read on the run's strand.
#include "platform/process.h"

#include "platform/continuous_timer.h"
#include "platform/tasks.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace QuarloCore {

namespace fs = std::filesystem;

ProcessStartError::ProcessStartError(fs::path program, std::string reason)
    : std::runtime_error("cannot start " + program.string() + ": " + reason), program_(std::move(program)),
      reason_(std::move(reason)) {}

namespace {

std::string osReason(int error) { return std::generic_category().message(error); }

// Owns a descriptor until it is handed on.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int value) : fd(value) {}
    OwnedFd(OwnedFd&& other) noexcept : fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

struct Pipe {
    OwnedFd read, write;
};

Pipe makePipe(const fs::path& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError(program, osReason(errno));
    Pipe pipe;
    pipe.read.fd = fds[0];
    pipe.write.fd = fds[1];
    return pipe;
}

struct Child {
    pid_t pid = -1;
    OwnedFd pidfd, output, error;
};

// Sends errno through `report` and ends the forked child.
[[noreturn]] void failChild(int report) {
    const int reason = errno;
    while (::write(report, &reason, sizeof reason) < 0 && errno == EINTR) {}
    ::_exit(127);
}

// In the forked child: only async-signal-safe calls until the exec. A failure sends errno
// through `report` and ends the child.
[[noreturn]] void execChild(const char* program, char* const* argv, const char* workingDirectory, int output, int error,
                            int report, pid_t parent, std::optional<int> niceness) {
    const auto fail = [report] { failChild(report); };
    // The child goes when this process goes, however it ends, and not later: a parent that
    // ended before this line is already gone.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != parent) ::_exit(127);

    // The core threads block every signal; the child starts with every signal at its default
    // action and none blocked.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail();

    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) fail();
    const auto place = [&](int from, int to) {
        if (from == to) {
            if (::fcntl(to, F_SETFD, 0) != 0) fail();
        } else if (::dup2(from, to) < 0) {
            fail();
        }
    };
    place(input, STDIN_FILENO);
    place(output, STDOUT_FILENO);
    place(error, STDERR_FILENO);
    if (workingDirectory && ::chdir(workingDirectory) != 0) fail();
    // The forked child is one thread, so the process's nice value is this thread's.
    if (niceness && ::setpriority(PRIO_PROCESS, 0, *niceness) != 0) fail();
    // Nothing else of ours reaches the program, so no other run's pipe is held open by it; the
    // report pipe closes with the exec.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail();
    ::execve(program, argv, environ);
    failChild(report);
}

// The nice value a child asked to run at `requested` gets when this thread starts it: never
// below this thread's own, which only a privileged process could go under.
std::optional<int> childNiceness(std::optional<int> requested) {
    if (!requested) return std::nullopt;
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0); // this thread's on Linux
    const int wanted = std::clamp(*requested, 0, 19);
    return errno == 0 ? std::max(wanted, own) : wanted;
}

Child startChild(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                 std::optional<int> requestedNiceness) {
    Pipe output = makePipe(program);
    Pipe error = makePipe(program);
    Pipe report = makePipe(program);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    std::string programText = program.string();
    argv.push_back(programText.data());
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string directoryText = workingDirectory.string();

    // fork and exec rather than posix_spawn: the child must ask for its parent's death signal
    // itself.
    const pid_t parent = ::getpid();
    const std::optional<int> niceness = childNiceness(requestedNiceness);
    Child child;
    child.pid = ::fork();
    if (child.pid < 0) throw ProcessStartError(program, osReason(errno));
    if (child.pid == 0)
        execChild(programText.c_str(), argv.data(), directoryText.empty() ? nullptr : directoryText.c_str(),
                  output.write.fd, error.write.fd, report.write.fd, parent, niceness);

    // The report pipe ends at the exec (nothing read) or carries the reason of a failure.
    ::close(report.write.release());
    int reason = 0;
    ssize_t got;
    while ((got = ::read(report.read.fd, &reason, sizeof reason)) < 0 && errno == EINTR) {}
    if (got > 0) {
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw ProcessStartError(program, osReason(got == static_cast<ssize_t>(sizeof reason) ? reason : EIO));
    }

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    if (pidfd < 0) {
        const int reason = errno;
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw ProcessStartError(program, osReason(reason));
    }
    child.pidfd.fd = pidfd;
    child.output.fd = output.read.release();
    child.error.fd = error.read.release();
    return child;
}

// One run, touched only on its strand (the caller reads the result once it has finished).
struct Run : std::enable_shared_from_this<Run> {
    Run(asio::any_io_executor s, fs::path prog, Child& child, ProcessOptions opts)
        : strand(std::move(s)), program(std::move(prog)), pid(child.pid), pidfd(strand, child.pidfd.release()),
          output(strand, child.output.release()), error(strand, child.error.release()), options(std::move(opts)) {}

    asio::any_io_executor strand;
    fs::path program;
    pid_t pid;
    asio::posix::stream_descriptor pidfd, output, error;
    ProcessOptions options;

    std::optional<ProcessTermination> termination;
    bool outputOpen = true, errorOpen = true;
    bool aborted = false;   // killed: the end of the pipes is not awaited
    bool cancelled = false; // aborted because the caller was cancelled
    bool finished = false;
    std::exception_ptr failure;
    ProcessResult result;
    std::function<void()> onFinished; // resumes the caller, once

    // Kills the child unless it has been reaped and stops reading; the run finishes once the
    // child is reaped.
    void abort() {
        if (finished || aborted) return;
        aborted = true;
        if (!termination) ::kill(pid, SIGKILL);
        boost::system::error_code ignored;
        output.close(ignored);
        error.close(ignored);
        outputOpen = errorOpen = false;
        finishIfDone();
    }

    void finishIfDone() {
        if (finished || !termination) return;
        if (!aborted && (outputOpen || errorOpen)) return;
        finished = true;
        result.termination = *termination;
        if (onFinished) std::exchange(onFinished, nullptr)();
    }

    void received(bool isOutput, std::string_view chunk) {
        const auto& callback = isOutput ? options.onStandardOutput : options.onStandardError;
        if (!callback) {
            (isOutput ? result.standardOutput : result.standardError).append(chunk);
            return;
        }
        try {
            callback(chunk);
        } catch (...) {
            if (!failure) failure = std::current_exception();
            abort();
        }
    }
};

Async<void> readPipe(std::shared_ptr<Run> run, bool isOutput) {
    auto& pipe = isOutput ? run->output : run->error;
    std::array<char, 65536> buffer;
    for (;;) {
        auto [error, count] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (run->aborted || run->finished) co_return;
        if (count > 0) run->received(isOutput, std::string_view(buffer.data(), count));
        if (run->aborted) co_return;
        if (error) break;
    }
    boost::system::error_code ignored;
    pipe.close(ignored);
    (isOutput ? run->outputOpen : run->errorOpen) = false;
    run->finishIfDone();
}

Async<void> awaitExit(std::shared_ptr<Run> run) {
    for (;;) {
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(run->pid), &info, WEXITED | WNOHANG);
        if (waited == 0 && info.si_pid == run->pid) {
            if (info.si_code == CLD_EXITED)
                run->termination = ProcessTermination{ProcessTermination::Kind::exit, info.si_status};
            else
                run->termination = ProcessTermination{ProcessTermination::Kind::signal, info.si_status};
            break;
        }
        if (waited != 0 && errno != EINTR) {
            // Reaped elsewhere in this process: the status is lost.
            run->termination = ProcessTermination{ProcessTermination::Kind::exit, -1};
            if (!run->failure)
                run->failure = std::make_exception_ptr(
                    std::runtime_error("cannot wait for " + run->program.string() + ": " + osReason(errno)));
            break;
        }
        if (waited == 0) {
            // The reactor may miss a pidfd that became readable before the wait began, so the
            // wait is also ended after a while and the status looked at again.
            ContinuousTimer recheck(run->strand);
            recheck.expires_after(std::chrono::milliseconds(100));
            recheck.async_wait([run](const boost::system::error_code& expired) {
                if (!expired) run->pidfd.cancel();
            });
            auto [error] = co_await run->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                                                          asio::as_tuple(asio::use_awaitable));
            recheck.cancel();
            // The pidfd cannot be waited on: end the child and reap it here.
            if (error && error != asio::error::operation_aborted) {
                ::kill(run->pid, SIGKILL);
                ::waitid(P_PID, static_cast<id_t>(run->pid), &info, WEXITED);
            }
        }
    }
    if (run->failure && !run->aborted) run->abort();
    run->finishIfDone();
}

// Ends the run of a cancelled caller: kills and reaps the child; a run that has already
// finished keeps its result.
void abortCancelled(const std::shared_ptr<Run>& run) {
    asio::post(run->strand, [run] {
        if (run->finished) return;
        run->cancelled = true;
        run->abort();
    });
}

// A cancellation of the waiting caller aborts the run instead of ending the wait.
struct AbortOnCancel {
    std::shared_ptr<Run> run;
    void operator()(asio::cancellation_type type) const {
        if (type != asio::cancellation_type::none) abortCancelled(run);
    }
};

// Resumes once the run has finished, also after a cancellation, so that the child is reaped
// before the caller goes on.
Async<void> finished(std::shared_ptr<Run> run) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [run](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto executor = asio::get_associated_executor(handler);
            auto held = std::make_shared<Handler>(std::move(handler));
            // The slot is cleared on the caller's executor, where cancellations are emitted, before
            // the caller resumes: no late emit reaches a stale handler.
            std::function<void()> resume = [held, slot, executor]() mutable {
                asio::dispatch(executor, [held, slot]() mutable {
                    if (slot.is_connected()) slot.clear();
                    std::move (*held)();
                });
            };
            if (slot.is_connected()) slot.template emplace<AbortOnCancel>(AbortOnCancel{run});
            asio::post(run->strand, [run, resume = std::move(resume)]() mutable {
                if (run->finished)
                    resume();
                else
                    run->onFinished = std::move(resume);
            });
        },
        asio::use_awaitable);
}

} // namespace

Async<ProcessResult> runProcess(fs::path program, std::vector<std::string> arguments, ProcessOptions options) {
    co_await checkCancellation();

    Child child = startChild(program, arguments, options.workingDirectory, options.niceness);
    auto run = std::make_shared<Run>(newStrand(), program, child, std::move(options));
    // Not bound to the caller's cancellation: a cancelled run is ended through abort().
    asio::co_spawn(run->strand, readPipe(run, true), asio::detached);
    asio::co_spawn(run->strand, readPipe(run, false), asio::detached);
    asio::co_spawn(run->strand, awaitExit(run), asio::detached);

    const bool cancelledAlready = co_await isCancelled();
    if (cancelledAlready) abortCancelled(run);
    co_await finished(run);

    if (run->cancelled) throw CancellationError();
    if (run->failure) std::rethrow_exception(run->failure);
    co_return std::move(run->result);
}

std::optional<fs::path> findOnSearchPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (directory.empty()) continue;
        const fs::path candidate = fs::path(directory) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

} // namespace QuarloCore
