#include "media/playlist_text.h"

namespace QuarloCore {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<std::string> playlistLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end == std::string_view::npos) {
            // The text after the last LF: a line only when it is not empty.
            if (!line.empty()) lines.emplace_back(line);
            break;
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string joinPlaylistLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        // A CR before the LF would be read back as part of the line end: the line is written
        // as it will be read.
        std::string_view written(line);
        while (!written.empty() && written.back() == '\r') written.remove_suffix(1);
        text += written;
        text += '\n';
    }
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
            // A piece without "=" before the next comma: skip it.
            position = comma + 1;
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
            value = list.substr(valueStart, next == std::string_view::npos ? std::string_view::npos : next - valueStart);
            position = next == std::string_view::npos ? list.size() : next + 1;
        }
        attributes.insert_or_assign(name, std::move(value));
    }
    return attributes;
}

std::vector<std::string> attributePieces(std::string_view list) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (char c : list) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            pieces.push_back(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty() || !pieces.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::string pieceName(const std::string& piece) {
    const std::size_t equals = piece.find('=');
    std::string name = piece.substr(0, equals);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    return name;
}

} // namespace QuarloCore
