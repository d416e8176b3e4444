#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace QuarloTest {

// A helper program of the fixtures: started from an argument vector (the program is looked up
// on PATH, never a shell), its standard input and output connected to us, its standard error
// shared with the test program. Blocking calls with deadlines; meant for one thread at a time.
class ChildProcess {
public:
    enum class Read { line, end, timeout };

    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& arguments);
    // Closes its input and waits briefly for it to end, then kills it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes text to its standard input; false when it no longer reads it.
    bool write(const std::string& text);
    void closeInput();

    // The next line of its standard output, without the line feed.
    Read readLine(std::string& line, std::chrono::milliseconds timeout);
    // Everything it writes until it closes its standard output; false on timeout.
    bool readAll(std::string& output, std::chrono::milliseconds timeout);

    // Waits for it to end, killing it with SIGKILL after `grace`; returns the wait status.
    int finish(std::chrono::milliseconds grace);

    // "exit status N" or "signal N", for messages.
    static std::string describe(int waitStatus);

private:
    // Reads what is available into buffer_; false at the end of output or on timeout.
    bool fill(std::chrono::steady_clock::time_point deadline, bool& timedOut);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string buffer_;
};

} // namespace QuarloTest
