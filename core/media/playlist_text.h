// Reading HLS playlists: their lines and the attribute lists of their tags.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// The lines of a playlist: cut at every LF, one CR at the end of each line removed, empty
// lines kept, a last empty line dropped (an empty text has no line).
std::vector<std::string> playlistLines(std::string_view text);
// Each of those lines in order, as views of the text.
void forEachPlaylistLine(std::string_view text, const std::function<void(std::string_view)>& each);

// The lines joined with LF, ending in one LF; the CRs a line ends in are left out, as a reader
// would take them for the line's end (so the text reads back as the lines written).
std::string joinPlaylistLines(const std::vector<std::string>& lines);
// One line of those, with its LF, at the end of `text`.
void appendPlaylistLine(std::string& text, std::string_view line);

// The NAME=VALUE pairs of a tag's attribute list (the text after the tag's colon): names
// trimmed of white space; a value that begins with a double quote runs to the next double
// quote and is taken without the quotes; any other value runs up to the next comma. A later
// pair of the same name wins.
std::map<std::string, std::string> playlistAttributes(std::string_view list);

// An attribute list cut at the commas outside quoted values, each piece as written.
std::vector<std::string> attributePieces(std::string_view list);
// Each of those pieces in order, as views of the list.
void forEachAttributePiece(std::string_view list, const std::function<void(std::string_view)>& each);
// The name of one piece ("NAME=VALUE"), trimmed of white space.
std::string pieceName(std::string_view piece);

} // namespace QuarloCore
