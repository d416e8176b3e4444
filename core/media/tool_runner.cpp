#include "media/tool_runner.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/unicode.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>

namespace QuarloCore {

namespace fs = std::filesystem;

std::string ToolRun::Termination::text() const {
    return (kind == Kind::exit ? "exit status: " : "signal: ") + std::to_string(value);
}

std::vector<std::string> ToolRun::LineBuffer::append(std::string_view chunk) {
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    // Only the new bytes are searched: the kept ones hold no LF, so a long line that comes in
    // many small chunks is still read once.
    const std::size_t searched = buffer_.size();
    buffer_.append(chunk);
    std::size_t start = 0;
    for (std::size_t newline = buffer_.find('\n', searched); newline != std::string::npos;
         newline = buffer_.find('\n', start)) {
        std::string_view line(buffer_.data() + start, newline - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(decodeUTF8Lossy(asBytes(line)));
        start = newline + 1;
    }
    buffer_.erase(0, start);
    return lines;
}

std::optional<std::string> ToolRun::LineBuffer::finish() {
    std::lock_guard lock(mutex_);
    if (buffer_.empty()) return std::nullopt;
    std::string_view line(buffer_);
    if (line.back() == '\r') line.remove_suffix(1);
    std::string decoded = decodeUTF8Lossy(asBytes(line));
    buffer_.clear();
    return decoded;
}

namespace {

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

// The length of the line break at `position` (CR LF counts as one), 0 when there is none:
// LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte == '\r') return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == 0x0B || byte == 0x0C) return 1;
    const std::string_view rest = text.substr(position);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

bool saysAnyOf(std::string_view line, std::initializer_list<const char*> words) {
    const std::string lower = asciiLowercased(line);
    for (const char* word : words)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// ffmpeg and the file system say "No space left on device" (or "Disk quota exceeded"); the
// packager says "possibly file permission issue or running out of disk space".
bool saysTheDiskIsFull(std::string_view line) {
    return saysAnyOf(line, {"no space left", "disk space", "disk quota exceeded", "disk full"});
}

// A line of the packager's log, "E1229 02:03:50.162658   26847 file.cc:302] Failed to …",
// without what comes before its message; any other line as it is.
std::string_view withoutLogPrefix(std::string_view line) {
    const auto digits = [&](std::size_t from, std::size_t count) {
        if (line.size() < from + count) return false;
        return std::all_of(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(from + count),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (line.empty() || std::string_view("IWEF").find(line.front()) == std::string_view::npos || !digits(1, 4) ||
        line.size() < 6 || line[5] != ' ' || !digits(6, 2))
        return line;
    const auto end = line.find("] ");
    if (end == std::string_view::npos || end > 120) return line;
    return line.substr(end + 2);
}

bool saysWhyItFailed(std::string_view line) {
    return saysTheDiskIsFull(line) ||
           saysAnyOf(line, {"error", "fail", "denied", "cannot", "could not", "invalid", "unable"});
}

} // namespace

std::string ToolRunner::lastLines(std::string_view text) {
    // Two walks over the lines, holding none of them: one to count them, one to pick them.
    const auto forEachLine = [&](const auto& each) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = lineBreakLength(text, i);
            if (length == 0) {
                ++i;
                continue;
            }
            each(text.substr(start, i - start));
            i += length;
            start = i;
        }
        // The text after the last line break, unless it is empty.
        if (start < text.size()) each(text.substr(start));
    };
    std::size_t count = 0;
    forEachLine([&](std::string_view) { ++count; });
    const std::size_t first = count > 20 ? count - 20 : 0;
    // A tool says why it failed where it happened, often above many lines of statistics.
    constexpr std::size_t keptReasons = 10;
    std::deque<std::string_view> reasons;
    std::string last;
    std::optional<std::string_view> full; // the first line of the tail that says the disk is full
    std::size_t index = 0;
    forEachLine([&](std::string_view line) {
        if (index < first) {
            if (saysWhyItFailed(line)) {
                reasons.push_back(line);
                if (reasons.size() > keptReasons) reasons.pop_front();
            }
        } else {
            if (!full && saysTheDiskIsFull(line)) full = line;
            if (index > first) last += '\n';
            last += line;
        }
        ++index;
    });
    // A full disk is named first, wherever the tool said it: before the reasons above the tail,
    // unless one of them says it.
    std::string result;
    if (full && std::none_of(reasons.begin(), reasons.end(), saysTheDiskIsFull))
        result.append(withoutLogPrefix(*full)).append("\n");
    for (const auto reason : reasons) result.append(reason).append("\n");
    return result + last;
}

std::optional<double> ToolRunner::progressSeconds(std::string_view line) {
    std::string_view value;
    if (line.starts_with("out_time_us="))
        value = line.substr(12);
    else if (line.starts_with("out_time_ms="))
        value = line.substr(12);
    else
        return std::nullopt;
    const auto microseconds = decimalInteger(trimWhitespaceAndNewlines(value));
    if (!microseconds || *microseconds < 0) return std::nullopt;
    return static_cast<double>(*microseconds) / 1'000'000.0;
}

Async<ToolRun::Completion> ToolRunner::execute(std::string tool, fs::path program, std::vector<std::string> arguments,
                                               LineHandler onOutputLine) {
    Log::debug("tools", "running " + program.string() + " " + joined(arguments));
    auto lines = std::make_shared<ToolRun::LineBuffer>();
    ProcessOptions options;
    options.niceness = niceness;
    if (onOutputLine) {
        options.onStandardOutput = [lines, onOutputLine](std::string_view chunk) {
            for (const std::string& line : lines->append(chunk)) onOutputLine(line);
        };
    }
    ProcessResult result;
    try {
        result = co_await runProcess(program, std::move(arguments), std::move(options));
    } catch (const ProcessStartError& error) {
        throw QuarloError::tool(tool, "cannot start " + program.string() + ": " + error.reason());
    }
    if (onOutputLine) {
        if (auto last = lines->finish()) onOutputLine(*last);
    }
    ToolRun::Completion completion{
        result.termination.kind == ProcessTermination::Kind::exit
            ? ToolRun::Termination::exit(result.termination.value)
            : ToolRun::Termination::signal(result.termination.value),
        Bytes(result.standardOutput.begin(), result.standardOutput.end()),
        decodeUTF8Lossy(asBytes(result.standardError)),
    };
    if (completion.termination != ToolRun::Termination::exit(0)) {
        throw QuarloError::tool(tool, completion.termination.text() + "\n" + lastLines(completion.standardError));
    }
    co_return completion;
}

Async<ToolOutput> ToolRunner::run(std::string tool, fs::path program, std::vector<std::string> arguments) {
    ToolRun::Completion completion = co_await execute(std::move(tool), std::move(program), std::move(arguments));
    co_return ToolOutput{std::move(completion.standardOutput), std::move(completion.standardError)};
}

Async<std::string> ToolRunner::runFFmpeg(fs::path program, std::vector<std::string> arguments,
                                         ProgressHandler onProgress) {
    std::vector<std::string> all{"-progress", "pipe:1", "-nostats"};
    all.insert(all.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
    LineHandler onLine = [onProgress = std::move(onProgress)](const std::string& line) {
        if (!onProgress) return;
        if (auto seconds = progressSeconds(line)) onProgress(*seconds);
    };
    ToolRun::Completion completion = co_await execute("ffmpeg", std::move(program), std::move(all), std::move(onLine));
    co_return std::move(completion.standardError);
}

} // namespace QuarloCore
