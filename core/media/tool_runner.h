// Runs ffprobe, ffmpeg and the packager as child processes: argument vectors without a shell,
// both output pipes collected, standard output optionally handed out line by line, and any
// end but exit status 0 turned into QuarloError::tool with the end of standard error. They run
// at a lower priority than the application (nice value ToolRunner::niceness): an encode takes
// every processor it is given, and the windows stay responsive beside it.
#pragma once

#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct ToolOutput {
    Bytes standardOutput;
    std::string standardError; // UTF-8, invalid sequences replaced
    bool operator==(const ToolOutput&) const = default;
};

struct ToolRun {
    // How the program ended.
    struct Termination {
        enum class Kind { exit, signal };
        Kind kind = Kind::exit;
        std::int32_t value = 0;

        static Termination exit(std::int32_t status) { return {Kind::exit, status}; }
        static Termination signal(std::int32_t number) { return {Kind::signal, number}; }
        // "exit status: 3" or "signal: 15".
        std::string text() const;
        bool operator==(const Termination&) const = default;
    };

    struct Completion {
        Termination termination;
        Bytes standardOutput;
        std::string standardError; // UTF-8, invalid sequences replaced by U+FFFD
        bool operator==(const Completion&) const = default;
    };

    // Cuts standard output into lines as chunks arrive: a line ends at LF, which is dropped
    // with one CR before it; an incomplete last line waits for the next chunk. Thread-safe.
    class LineBuffer {
    public:
        std::vector<std::string> append(std::string_view chunk);
        // The bytes after the last LF, as one more line, at end of output.
        std::optional<std::string> finish();

    private:
        std::mutex mutex_;
        std::string buffer_;
    };
};

class ToolRunner {
public:
    using LineHandler = std::function<void(const std::string& line)>;
    using ProgressHandler = std::function<void(double seconds)>;

    // The nice value the tools run at.
    static constexpr int niceness = 10;

    // Runs `program` with `arguments` and standard input from the null device. With
    // `onOutputLine`, each line of standard output goes to it (in order, on a core thread)
    // and the completion's standardOutput stays empty. Throws QuarloError::tool (tool, detail)
    // for a start failure ("cannot start " + path + ": " + reason) or any end but exit status
    // 0 (the termination's text, "\n", the last lines of standard error), and
    // CancellationError when cancelled (the child is killed with SIGKILL and reaped first).
    static Async<ToolRun::Completion> execute(std::string tool, std::filesystem::path program,
                                              std::vector<std::string> arguments, LineHandler onOutputLine = {});

    // execute without a line handler.
    static Async<ToolOutput> run(std::string tool, std::filesystem::path program, std::vector<std::string> arguments);

    // Runs ffmpeg with "-progress", "pipe:1", "-nostats" before `arguments`, reports each
    // progress time in seconds to `onProgress`, and returns standard error.
    static Async<std::string> runFFmpeg(std::filesystem::path program, std::vector<std::string> arguments,
                                        ProgressHandler onProgress = {});

    // Seconds of an "out_time_us=" or "out_time_ms=" line; both carry microseconds.
    static std::optional<double> progressSeconds(std::string_view line);

    // The last 20 lines of `text`, joined with "\n", after the last 10 lines above them that
    // say why the tool failed (an error, a failure, a full disk, a refused or invalid thing).
    // A line that says the disk is full comes first: when none of those 10 does, the first
    // such line of the 20 is named before them too, in its words alone (without the time,
    // thread and source place a log line of the packager begins with).
    static std::string lastLines(std::string_view text);
};

} // namespace QuarloCore
