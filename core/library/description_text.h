// Links in description texts: link markup "[text](address)" and bare web addresses. Positions
// and lengths are UTF-16 code units of the text.
#pragma once

#include "platform/unicode.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore::DescriptionText {

// The body of a regular-expression character class of white space (94 characters).
extern const std::string_view whitespaceClass;
// The link-markup pattern (401 characters) and the bare-address pattern (146 characters).
extern const std::string_view linkPattern;
extern const std::string_view bareLinkPattern;

// Dropped from the end of a bare address.
const std::set<char16_t>& trailingPunctuation();

struct Link {
    UTF16Range range;     // from "[" to the closing ")"
    UTF16Range textRange; // between "[" and "]"
    std::string address;  // between "(" and ")"
    bool operator==(const Link&) const = default;
};

// The link markup of a text, in the order of the text.
std::vector<Link> links(std::string_view text);
std::vector<Link> links(std::u16string_view text);
// The bare addresses outside the excluded ranges, trimmed, in the order of the text.
std::vector<UTF16Range> bareLinks(std::string_view text, const std::vector<UTF16Range>& excluded = {});
// The same of text in UTF-16, with nothing excluded.
std::vector<UTF16Range> bareLinks(std::u16string_view text);
// The text with each bare address outside link markup turned into "[address](address)";
// addresses holding "(", ")", "[" or "]" stay as they are.
std::string linkingBareURLs(std::string_view text);

// One bare-address match of the (masked) text, trimmed; none when nothing of an address is left.
std::optional<UTF16Range> trimmedBareLink(std::u16string_view text, UTF16Range match);

} // namespace QuarloCore::DescriptionText
