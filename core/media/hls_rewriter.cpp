#include "media/hls_rewriter.h"

#include "foundation/quarlo_error.h"
#include "media/playlist_text.h"
#include "platform/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace QuarloCore::HLSRewriter {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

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

constexpr std::string_view extinfTag = "#EXTINF:";
constexpr std::string_view targetDurationTag = "#EXT-X-TARGETDURATION:";

bool isURILine(const std::string& line) { return !line.empty() && line.front() != '#'; }

// The seconds of an EXTINF line ("#EXTINF:6.000," or "#EXTINF:6,title").
std::optional<double> extinfSeconds(const std::string& line) {
    const std::string_view value = std::string_view(line).substr(extinfTag.size());
    const std::string_view number = value.substr(0, value.find(','));
    double seconds = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(seconds) ||
        seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

std::optional<std::string> foldShortLastSegment(std::string_view playlist, double minimumSeconds) {
    std::vector<std::string> lines = playlistLines(playlist);
    std::vector<std::size_t> uris;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (isURILine(lines[i])) uris.push_back(i);
    if (uris.size() < 2) return std::nullopt;
    const std::size_t last = uris.back(), before = uris[uris.size() - 2];
    const std::size_t blockStart = uris.size() > 2 ? uris[uris.size() - 3] + 1 : 0;

    std::optional<std::size_t> lastInfo;
    for (std::size_t i = before + 1; i < last; ++i) {
        if (startsWith(lines[i], extinfTag) && !lastInfo)
            lastInfo = i;
        else if (!lines[i].empty())
            return std::nullopt;
    }
    std::optional<std::size_t> beforeInfo;
    for (std::size_t i = blockStart; i < before; ++i)
        if (startsWith(lines[i], extinfTag)) beforeInfo = i;
    if (!lastInfo || !beforeInfo) return std::nullopt;
    const auto lastSeconds = extinfSeconds(lines[*lastInfo]), beforeSeconds = extinfSeconds(lines[*beforeInfo]);
    if (!lastSeconds || !beforeSeconds || !(*lastSeconds < minimumSeconds)) return std::nullopt;

    const double joined = *beforeSeconds + *lastSeconds;
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.3f", joined);
    const std::string& info = lines[*beforeInfo];
    const std::size_t comma = info.find(',', extinfTag.size());
    lines[*beforeInfo] = std::string(extinfTag) + digits + (comma == std::string::npos ? "," : info.substr(comma));
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(before + 1),
                lines.begin() + static_cast<std::ptrdiff_t>(last + 1));
    const long rounded = std::lround(joined);
    for (auto& line : lines) {
        if (!startsWith(line, targetDurationTag)) continue;
        const std::string_view value = std::string_view(line).substr(targetDurationTag.size());
        long target = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), target);
        if (error != std::errc() || end != value.data() + value.size() || target < rounded)
            line = std::string(targetDurationTag) + std::to_string(rounded);
    }
    return joinPlaylistLines(lines);
}

namespace {

constexpr std::string_view mediaTag = "#EXT-X-MEDIA:";

bool isAudioRendition(std::string_view line) {
    if (!startsWith(line, mediaTag)) return false;
    const auto attributes = playlistAttributes(line.substr(mediaTag.size()));
    const auto type = attributes.find("TYPE");
    return type != attributes.end() && type->second == "AUDIO";
}

int channels(std::string_view line) {
    const auto attributes = playlistAttributes(line.substr(mediaTag.size()));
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
std::string withDefault(std::string_view line, bool isDefault) {
    const std::string flags = std::string(isDefault ? "DEFAULT=YES" : "DEFAULT=NO") + ",AUTOSELECT=YES";
    std::string rebuilt(mediaTag);
    bool first = true;
    const auto add = [&](std::string_view piece) {
        if (!first) rebuilt += ',';
        first = false;
        rebuilt += piece;
    };
    bool placed = false;
    forEachAttributePiece(line.substr(mediaTag.size()), [&](std::string_view piece) {
        const std::string name = pieceName(piece);
        if (name == "DEFAULT" || name == "AUTOSELECT") return;
        add(piece);
        if (name == "NAME") {
            add(flags);
            placed = true;
        }
    });
    if (!placed) add(flags);
    return rebuilt;
}

// Whether each attribute is NAME=VALUE with quotes only around a whole value: a quote inside a
// name or a value would be read as opening a value by one reader of the list and not by another,
// so that the rewritten line would read differently from the line it came from.
bool quotesOnlyWholeValues(std::string_view line) {
    bool whole = true;
    forEachAttributePiece(line.substr(mediaTag.size()), [&](std::string_view piece) {
        const std::size_t equals = piece.find('=');
        const std::string_view name = piece.substr(0, equals);
        if (name.find('"') != std::string_view::npos) whole = false;
        if (!whole || equals == std::string_view::npos) return;
        const std::string_view value = piece.substr(equals + 1);
        const auto quotes = std::count(value.begin(), value.end(), '"');
        if (quotes != 0 && (quotes != 2 || value.size() < 2 || value.front() != '"' || value.back() != '"'))
            whole = false;
    });
    return whole;
}

} // namespace

namespace {

// How much of a refused line a message quotes: a whole rendition line as the packager writes it.
constexpr std::size_t quotedLineBytes = 200;

} // namespace

std::string defaultAudioFirst(std::string_view master) {
    // The audio renditions as views of the master, then the master written again line by line
    // with each in its new place: nothing is held per line but for those.
    struct Rendition {
        std::string_view line;
        int channels = 0;
    };
    std::vector<Rendition> audio;
    forEachPlaylistLine(master, [&](std::string_view line) {
        if (!isAudioRendition(line)) return;
        // A quote that never closes would take in the DEFAULT and AUTOSELECT written after it,
        // and another pair on every later pass.
        if (std::count(line.begin(), line.end(), '"') % 2 != 0)
            throw QuarloError::manifest("master playlist has an audio rendition whose quoted value does not close: " +
                                        quotedBeginning(line, quotedLineBytes));
        if (!quotesOnlyWholeValues(line))
            throw QuarloError::manifest("master playlist has an audio rendition with a quote inside a value: " +
                                        quotedBeginning(line, quotedLineBytes));
        audio.push_back({line, channels(line)});
    });
    std::stable_sort(audio.begin(), audio.end(),
                     [](const Rendition& a, const Rendition& b) { return a.channels < b.channels; });
    std::string output;
    std::size_t placed = 0;
    bool anyLine = false;
    forEachPlaylistLine(master, [&](std::string_view line) {
        anyLine = true;
        std::string rewritten;
        if (isAudioRendition(line)) {
            rewritten = withDefault(audio[placed].line, placed == 0);
            ++placed;
            line = rewritten;
        }
        appendPlaylistLine(output, line);
    });
    if (!anyLine) output = "\n";
    return output;
}

} // namespace QuarloCore::HLSRewriter
