// Loose comparison of names (ICU): a text folded for case, diacritics and character width, of
// which only letters, marks and digits remain; and counting user-perceived characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace QuarloCore {

// Full-width and half-width forms mapped to their usual forms, full case folding, canonical
// decomposition without its non-spacing marks, then only the characters of the general
// categories L, M and N, recomposed (NFC). "My Vidéo – Final!" and "my-video_final" give the
// same key.
std::string looseKey(std::string_view text);

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);

// Whether `text` begins with `prefix` and a user-perceived character ends where it does.
bool hasGraphemePrefix(std::string_view text, std::string_view prefix);

} // namespace QuarloCore
