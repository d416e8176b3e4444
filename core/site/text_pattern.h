// A regular expression over UTF-8 text, for the scanning of stylesheets and font rules.
#pragma once

#include "platform/unicode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class TextPattern {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit TextPattern(std::string_view pattern);

    // The groups of every match, left to right; [0] is the whole match, none for a group that
    // took no part.
    std::vector<std::vector<std::optional<std::string>>> matches(std::string_view text) const;
    // Whether one match covers the whole text.
    bool matchesWhole(std::string_view text) const;
    // The text with every match removed.
    std::string removingMatches(std::string_view text) const;

private:
    RegularExpression expression_;
};

} // namespace QuarloCore
