// Unicode helpers for UTF-8 text (ICU).
#pragma once

#include <string>
#include <string_view>

namespace QuarloCore {

// The canonical composition (NFC) of `text`; ill-formed UTF-8 bytes pass through unchanged.
// Two texts are canonically equivalent when their NFC forms are the same bytes.
std::string nfc(std::string_view text);

// Whether two texts are canonically equivalent; ordering by NFC bytes for maps keyed by text.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyLess(std::string_view a, std::string_view b);

// `text` without the space separators (Unicode category Zs) and tabs at either end.
std::string_view trimBlanks(std::string_view text);
// `text` without white space (categories Zs, Zl, Zp, tab) and line breaks (LF, VT, FF, CR, NEL)
// at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

} // namespace QuarloCore
