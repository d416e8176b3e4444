#include "media/playlist_text.h"

namespace QuarloCore {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

void forEachPlaylistLine(std::string_view text, const std::function<void(std::string_view)>& each) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Every CR before the LF ends the line, as the writer below drops them all.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end == std::string_view::npos) {
            // The text after the last LF: a line only when it is not empty.
            if (!line.empty()) each(line);
            break;
        }
        each(line);
        start = end + 1;
    }
}

std::vector<std::string> playlistLines(std::string_view text) {
    std::vector<std::string> lines;
    forEachPlaylistLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void appendPlaylistLine(std::string& text, std::string_view line) {
    // A CR before the LF would be read back as part of the line end: the line is written as it
    // will be read.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text += line;
    text += '\n';
}

std::string joinPlaylistLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) appendPlaylistLine(text, line);
    if (lines.empty()) text = "\n";
    return text;
}

std::map<std::string, std::string> playlistAttributes(std::string_view list) {
    std::map<std::string, std::string> attributes;
    std::size_t position = 0;
    while (position < list.size()) {
        const std::size_t equals = list.find('=', position);
        const std::size_t comma = list.find(',', position);
        if (equals == std::string_view::npos) break;
        if (comma != std::string_view::npos && comma < equals) {
            // Pieces without "=" before the next one that has it: skip them all at once, so that
            // a long run of them is not searched again for each.
            position = list.rfind(',', equals) + 1;
            continue;
        }
        const std::string name(trimmed(list.substr(position, equals - position)));
        std::size_t valueStart = equals + 1;
        std::string value;
        if (valueStart < list.size() && list[valueStart] == '"') {
            const std::size_t close = list.find('"', valueStart + 1);
            if (close == std::string_view::npos) {
                value = list.substr(valueStart + 1);
                position = list.size();
            } else {
                value = list.substr(valueStart + 1, close - valueStart - 1);
                const std::size_t next = list.find(',', close + 1);
                position = next == std::string_view::npos ? list.size() : next + 1;
            }
        } else {
            const std::size_t next = list.find(',', valueStart);
            value =
                list.substr(valueStart, next == std::string_view::npos ? std::string_view::npos : next - valueStart);
            position = next == std::string_view::npos ? list.size() : next + 1;
        }
        attributes.insert_or_assign(name, std::move(value));
    }
    return attributes;
}

void forEachAttributePiece(std::string_view list, const std::function<void(std::string_view)>& each) {
    bool quoted = false;
    bool cut = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '"') {
            quoted = !quoted;
        } else if (list[i] == ',' && !quoted) {
            each(list.substr(start, i - start));
            cut = true;
            start = i + 1;
        }
    }
    if (start < list.size() || cut) each(list.substr(start));
}

std::vector<std::string> attributePieces(std::string_view list) {
    std::vector<std::string> pieces;
    forEachAttributePiece(list, [&](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

std::string pieceName(std::string_view piece) {
    const std::size_t equals = piece.find('=');
    std::string name(piece.substr(0, equals));
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    return name;
}

} // namespace QuarloCore
