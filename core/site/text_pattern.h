// A regular expression over UTF-8 text, for the scanning of stylesheets and font rules.
#pragma once

#include "platform/unicode.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class TextPattern {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit TextPattern(std::string_view pattern);

    // The groups of a match; [0] is the whole match, none for a group that took no part.
    using Groups = std::vector<std::optional<std::string>>;
    // The groups of every match, left to right.
    std::vector<Groups> matches(std::string_view text) const;
    // The same, each match handed over as it is found and none kept.
    void forEachMatch(std::string_view text, const std::function<void(const Groups&)>& visit) const;
    // Whether one match covers the whole text.
    bool matchesWhole(std::string_view text) const;
    // The text with every match removed.
    std::string removingMatches(std::string_view text) const;

private:
    RegularExpression expression_;
};

} // namespace QuarloCore
