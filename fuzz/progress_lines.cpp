// ffmpeg's standard output of any bytes, in chunks of any sizes as a pipe gives them: the lines
// are the same however the output is cut, and each progress time read from them is a finite
// time of at least zero.
#include "fuzz_support.h"
#include "media/tool_runner.h"

#include <cmath>
#include <string>
#include <vector>

using namespace QuarloCore;

namespace {

// The lines of `output` given in chunks of `chunk` bytes (all at once for 0).
std::vector<std::string> lines(std::string_view output, std::size_t chunk) {
    ToolRun::LineBuffer buffer;
    std::vector<std::string> all;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t length = chunk == 0 ? output.size() : std::min(chunk, output.size() - at);
        for (auto& line : buffer.append(output.substr(at, length))) all.push_back(std::move(line));
        at += length;
    }
    if (auto last = buffer.finish()) all.push_back(std::move(*last));
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte is the size of the chunks the rest comes in.
    const std::size_t chunk = data[0];
    const std::string_view output = QuarloFuzz::text(data + 1, size - 1);
    const std::vector<std::string> whole = lines(output, 0);
    QUARLO_FUZZ_CHECK(lines(output, chunk) == whole);
    for (const auto& line : whole) {
        QUARLO_FUZZ_CHECK(line.find('\n') == std::string::npos);
        if (const auto seconds = ToolRunner::progressSeconds(line))
            QUARLO_FUZZ_CHECK(std::isfinite(*seconds) && *seconds >= 0);
    }
    (void)ToolRunner::lastLines(output);
    return 0;
}
