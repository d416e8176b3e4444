#include "media/hls_rewriter.h"

#include "foundation/quarlo_error.h"
#include "media/playlist_text.h"

#include <vector>

namespace QuarloCore::HLSRewriter {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string mapLine(const ByteRange& range) {
    return "#EXT-X-MAP:URI=\"" + range.file + "\",BYTERANGE=\"" + std::to_string(range.length) + "@" +
           std::to_string(range.offset) + "\"";
}

} // namespace

std::string rewrite(std::string_view playlist, const StreamLayout& layout) {
    const std::vector<std::string> lines = playlistLines(playlist);
    bool hasMap = false;
    for (const auto& line : lines) hasMap = hasMap || startsWith(line, "#EXT-X-MAP:");

    std::vector<std::string> output;
    std::size_t segment = 0;
    bool mapWritten = false;
    for (const auto& line : lines) {
        if (startsWith(line, "#EXT-X-MAP:")) {
            // One init segment per stream; a second map line would name it again.
            if (!mapWritten) output.push_back(mapLine(layout.initSegment));
            mapWritten = true;
            continue;
        }
        if (!hasMap && !mapWritten && startsWith(line, "#EXTINF:")) {
            output.push_back(mapLine(layout.initSegment));
            mapWritten = true;
        }
        if (line.empty() || line.front() == '#') {
            output.push_back(line);
            continue;
        }
        if (segment >= layout.segments.size())
            throw QuarloError::manifest("media playlist has more segments than the packaged stream");
        const ByteRange& range = layout.segments[segment++];
        output.push_back("#EXT-X-BYTERANGE:" + std::to_string(range.length) + "@" + std::to_string(range.offset));
        output.push_back(range.file);
    }
    if (segment < layout.segments.size())
        throw QuarloError::manifest("media playlist has fewer segments than the packaged stream");
    return joinPlaylistLines(output);
}

} // namespace QuarloCore::HLSRewriter
