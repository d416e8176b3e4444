#include "media/hls_rewriter.h"

#include "foundation/quarlo_error.h"
#include "media/playlist_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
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
        // Each segment's range is written anew below; one the playlist had already would stand
        // beside it, and a playlist rewritten again would gain one on every pass.
        if (startsWith(line, "#EXT-X-BYTERANGE:")) continue;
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

namespace {

constexpr std::string_view mediaTag = "#EXT-X-MEDIA:";

bool isAudioRendition(const std::string& line) {
    if (!startsWith(line, mediaTag)) return false;
    const auto attributes = playlistAttributes(std::string_view(line).substr(mediaTag.size()));
    const auto type = attributes.find("TYPE");
    return type != attributes.end() && type->second == "AUDIO";
}

int channels(const std::string& line) {
    const auto attributes = playlistAttributes(std::string_view(line).substr(mediaTag.size()));
    const auto found = attributes.find("CHANNELS");
    int count = 0;
    if (found == attributes.end()) return std::numeric_limits<int>::max();
    // "6" or "16/JOC": the count comes first.
    const std::string& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end != text.data() ? count : std::numeric_limits<int>::max();
}

// DEFAULT and AUTOSELECT stand after NAME (or last), wherever the packager put them, so that
// the same renditions give the same line in either order.
std::string withDefault(const std::string& line, bool isDefault) {
    std::vector<std::string> pieces;
    bool placed = false;
    const std::string flags = std::string(isDefault ? "DEFAULT=YES" : "DEFAULT=NO") + ",AUTOSELECT=YES";
    for (const auto& piece : attributePieces(std::string_view(line).substr(mediaTag.size()))) {
        const std::string name = pieceName(piece);
        if (name == "DEFAULT" || name == "AUTOSELECT") continue;
        pieces.push_back(piece);
        if (name == "NAME") {
            pieces.push_back(flags);
            placed = true;
        }
    }
    if (!placed) pieces.push_back(flags);
    std::string rebuilt(mediaTag);
    for (std::size_t i = 0; i < pieces.size(); ++i) rebuilt += (i ? "," : "") + pieces[i];
    return rebuilt;
}

// Whether each attribute is NAME=VALUE with quotes only around a whole value: a quote inside a
// name or a value would be read as opening a value by one reader of the list and not by another,
// so that the rewritten line would read differently from the line it came from.
bool quotesOnlyWholeValues(const std::string& line) {
    for (const auto& piece : attributePieces(std::string_view(line).substr(mediaTag.size()))) {
        const std::size_t equals = piece.find('=');
        const std::string_view name = std::string_view(piece).substr(0, equals);
        if (name.find('"') != std::string_view::npos) return false;
        if (equals == std::string::npos) continue;
        const std::string_view value = std::string_view(piece).substr(equals + 1);
        const auto quotes = std::count(value.begin(), value.end(), '"');
        if (quotes == 0) continue;
        if (quotes != 2 || value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    }
    return true;
}

} // namespace

std::string defaultAudioFirst(std::string_view master) {
    std::vector<std::string> lines = playlistLines(master);
    std::vector<std::size_t> places;
    std::vector<std::string> audio;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isAudioRendition(lines[i])) continue;
        // A quote that never closes would take in the DEFAULT and AUTOSELECT written after it,
        // and another pair on every later pass.
        if (std::count(lines[i].begin(), lines[i].end(), '"') % 2 != 0)
            throw QuarloError::manifest("master playlist has an audio rendition whose quoted value does not close: " +
                                        lines[i]);
        if (!quotesOnlyWholeValues(lines[i]))
            throw QuarloError::manifest("master playlist has an audio rendition with a quote inside a value: " +
                                        lines[i]);
        places.push_back(i);
        audio.push_back(lines[i]);
    }
    std::stable_sort(audio.begin(), audio.end(),
                     [](const std::string& a, const std::string& b) { return channels(a) < channels(b); });
    for (std::size_t i = 0; i < places.size(); ++i) lines[places[i]] = withDefault(audio[i], i == 0);
    return joinPlaylistLines(lines);
}

} // namespace QuarloCore::HLSRewriter
