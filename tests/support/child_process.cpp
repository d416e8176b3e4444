#include "support/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace QuarloTest {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw std::invalid_argument("ChildProcess needs a program");
    // Our ends are close-on-exec so that other children never hold them open. Its input is a
    // socket so that writing after it ended fails with EPIPE instead of raising SIGPIPE.
    int input[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        throw std::runtime_error(std::string("cannot make a socket pair: ") + std::strerror(errno));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(error));
    }

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    int result = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[1]);
    ::close(output[1]);
    input_ = input[0];
    output_ = output[0];
    if (result != 0) {
        pid_ = -1;
        closeFd(input_);
        closeFd(output_);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(result));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) finish(std::chrono::seconds(2));
    closeFd(input_);
    closeFd(output_);
}

bool ChildProcess::write(const std::string& text) {
    std::size_t written = 0;
    while (input_ >= 0 && written < text.size()) {
        ssize_t n = ::send(input_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return written == text.size();
}

void ChildProcess::closeInput() { closeFd(input_); }

bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline, bool& timedOut) {
    timedOut = false;
    while (output_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            return false;
        }
        pollfd ready{output_, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) continue; // the deadline check above decides
        char chunk[4096];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closeFd(output_);
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

ChildProcess::Read ChildProcess::readLine(std::string& line, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Read::line;
        }
        bool timedOut = false;
        if (fill(deadline, timedOut)) continue;
        if (timedOut) return Read::timeout;
        if (buffer_.empty()) return Read::end;
        line = std::move(buffer_); // a last line without a line feed
        buffer_.clear();
        return Read::line;
    }
}

bool ChildProcess::readAll(std::string& output, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    while (fill(deadline, timedOut)) {}
    output = std::move(buffer_);
    buffer_.clear();
    return !timedOut;
}

int ChildProcess::finish(std::chrono::milliseconds grace) {
    if (ended_) return status_;
    closeInput();
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended_ = true;
    closeFd(output_);
    return status_;
}

std::string ChildProcess::describe(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
    return "wait status " + std::to_string(waitStatus);
}

} // namespace QuarloTest
