// Child processes: an argument vector (never a shell), both output pipes read at once, the
// exit status or signal, and SIGKILL on cancellation (the child is reaped before the
// CancellationError is thrown).
#pragma once

#include "platform/coroutine.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct ProcessTermination {
    enum class Kind { exit, signal };
    Kind kind = Kind::exit;
    int value = 0; // the exit status, or the signal number
    bool operator==(const ProcessTermination&) const = default;
};

struct ProcessOptions {
    // Called with each chunk as it arrives, in order, on a core thread; when set, that
    // stream is not collected into the result.
    std::function<void(std::string_view chunk)> onStandardOutput;
    std::function<void(std::string_view chunk)> onStandardError;
    // Empty: inherit the parent's working directory.
    std::filesystem::path workingDirectory;
    // The child's nice value (0 to 19; higher: the kernel prefers other work over it), so that
    // a long encode beside the application leaves its windows a processor. Never below the
    // nice value of the thread that starts it. Empty: the child keeps that thread's.
    std::optional<int> niceness;
};

struct ProcessResult {
    ProcessTermination termination;
    std::string standardOutput; // raw bytes
    std::string standardError;  // raw bytes
};

// The program could not be started; `reason` is the operating system's text.
class ProcessStartError : public std::runtime_error {
public:
    ProcessStartError(std::filesystem::path program, std::string reason);
    const std::filesystem::path& program() const { return program_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path program_;
    std::string reason_;
};

// Runs `program` (a path; not looked up on the search path) with standard input from the
// null device, and waits for it to end and both pipes to close. Throws ProcessStartError, or
// CancellationError when cancelled (also when cancelled before the start: then no child is
// started).
Async<ProcessResult> runProcess(std::filesystem::path program, std::vector<std::string> arguments,
                                ProcessOptions options = {});

// The first executable file named `name` in the directories of PATH.
std::optional<std::filesystem::path> findOnSearchPath(std::string_view name);

} // namespace QuarloCore
