#include "description/description_markup.h"

#include "library/description_text.h"

#include <unicode/uchar.h>

#include <set>
#include <string>

namespace Quarlo {

using namespace QuarloCore;

namespace {

// Appends the run unless it is empty, joined to the last run where their styles are one.
template <typename Run>
void appendNormalized(std::vector<StyledText::Run>& runs, Run&& run) {
    if (run.text.empty()) return;
    if (!runs.empty()) {
        auto& last = runs.back();
        if (last.emphasis == run.emphasis && last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    runs.push_back(std::forward<Run>(run));
}

} // namespace

StyledText StyledText::normalized() const& {
    StyledText result;
    for (const auto& run : runs) appendNormalized(result.runs, run);
    return result;
}

StyledText StyledText::normalized() && {
    StyledText result;
    for (auto& run : runs) appendNormalized(result.runs, std::move(run));
    return result;
}

namespace DescriptionMarkup {

namespace {

std::u16string_view slice(std::u16string_view text, UTF16Range range) {
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The scalar that starts at `index`, and moves `index` past it.
char32_t nextScalar(std::u16string_view text, std::size_t& index) {
    const char16_t unit = text[index++];
    if (isHighSurrogate(unit) && index < text.size() && isLowSurrogate(text[index]))
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index++] - 0xDC00);
    return unit;
}

void appendScalar(std::u16string& text, char32_t scalar) {
    if (scalar < 0x10000) {
        text.push_back(static_cast<char16_t>(scalar));
        return;
    }
    scalar -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
}

// The scalar that ends at `index` (above 0).
char32_t previousScalar(std::u16string_view text, std::size_t index) {
    const char16_t unit = text[index - 1];
    if (isLowSurrogate(unit) && index >= 2 && isHighSurrogate(text[index - 2]))
        return 0x10000 + ((static_cast<char32_t>(text[index - 2]) - 0xD800) << 10) + (unit - 0xDC00);
    return unit;
}

bool isVisible(char32_t c) { return !isLinkWhitespace(c); }
// What may stand next to an underscore on its outer side: no letter, digit or other visible
// scalar that is not punctuation, a symbol or private use.
bool isWordLike(char32_t c) {
    return isVisible(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_CO_MASK)) == 0;
}

// The emphasis constructs, left to right and without overlaps: "**" or "__" around bold text and
// "*" or "_" around italic text, on one line, the inner text neither starting nor ending with
// white space; "*" not next to another "*" outside, "_" not next to a word-like scalar or
// another "_" outside, and the inner text of italics not ending with its marker. At each place
// the first of star bold, star italic, underscore bold and underscore italic that closes wins,
// with its nearest close. Descriptions come from outside, so the text is read in one pass: each
// kind of close is looked for from where its last search ended.
class EmphasisScanner {
public:
    explicit EmphasisScanner(std::u16string_view text) : text_(text) {}

    std::vector<Match> matches() {
        std::vector<Match> found;
        for (std::size_t at = 0; at < text_.size();) {
            if (auto match = matchAt(at)) {
                at = static_cast<std::size_t>(match->range.end());
                found.push_back(*match);
            } else {
                (void)nextScalar(text_, at);
            }
        }
        return found;
    }

private:
    enum Kind { starBold, starItalic, underscoreBold, underscoreItalic };
    static constexpr char16_t markerOf(Kind kind) { return kind == starBold || kind == starItalic ? u'*' : u'_'; }
    static constexpr std::size_t widthOf(Kind kind) { return kind == starBold || kind == underscoreBold ? 2 : 1; }

    bool markerAt(Kind kind, std::size_t at) const {
        if (at + widthOf(kind) > text_.size()) return false;
        for (std::size_t i = 0; i < widthOf(kind); ++i)
            if (text_[at + i] != markerOf(kind)) return false;
        return true;
    }
    // Whether the inner text may end (or start) with the scalar.
    static bool innerEdge(Kind kind, char32_t c) {
        return isVisible(c) && (widthOf(kind) == 2 || c != static_cast<char32_t>(markerOf(kind)));
    }
    // Whether the scalar may stand outside a marker.
    static bool outside(Kind kind, char32_t c) {
        if (markerOf(kind) == u'*') return c != u'*';
        return c != u'_' && !isWordLike(c);
    }
    bool closeAt(Kind kind, std::size_t at) const {
        if (at == 0 || !markerAt(kind, at) || !innerEdge(kind, previousScalar(text_, at))) return false;
        std::size_t after = at + widthOf(kind);
        if (after == text_.size()) return true;
        if (markerOf(kind) == u'*') return text_[after] != u'*';
        return outside(kind, nextScalar(text_, after));
    }

    // A search from `from` that is known to have found `found` (none: the end) answers a later
    // search from up to `found` as well.
    struct Search {
        std::size_t from = std::u16string_view::npos;
        std::size_t found = 0;
        bool answers(std::size_t at) const { return from <= at && at <= found; }
    };
    std::size_t closeFrom(Kind kind, std::size_t from) {
        Search& search = closes_[kind];
        if (!search.answers(from)) {
            search.from = from;
            search.found = from;
            while (search.found < text_.size() && !closeAt(kind, search.found)) ++search.found;
        }
        return search.found;
    }
    std::size_t lineBreakFrom(std::size_t from) {
        if (!lineBreaks_.answers(from)) {
            lineBreaks_.from = from;
            for (std::size_t at = from;;) {
                lineBreaks_.found = at;
                if (at == text_.size() || isLineBreak(nextScalar(text_, at))) break;
            }
        }
        return lineBreaks_.found;
    }

    std::optional<Match> matchAt(std::size_t at) {
        const char16_t unit = text_[at];
        if (unit != u'*' && unit != u'_') return std::nullopt;
        if (at > 0 && !outside(unit == u'*' ? starBold : underscoreBold, previousScalar(text_, at)))
            return std::nullopt;
        const Kind kinds[2] = {unit == u'*' ? starBold : underscoreBold, unit == u'*' ? starItalic : underscoreItalic};
        for (const Kind kind : kinds) {
            const std::size_t inner = at + widthOf(kind);
            if (!markerAt(kind, at) || inner == text_.size()) continue;
            std::size_t firstEnd = inner;
            if (!innerEdge(kind, nextScalar(text_, firstEnd))) continue;
            const std::size_t close = closeFrom(kind, firstEnd);
            if (close == text_.size() || close > lineBreakFrom(inner)) continue;
            const auto emphasis = widthOf(kind) == 2 ? TextEmphasis::bold : TextEmphasis::italic;
            return Match{{static_cast<std::int64_t>(at), static_cast<std::int64_t>(close + widthOf(kind) - at)},
                         {static_cast<std::int64_t>(inner), static_cast<std::int64_t>(close - inner)},
                         Match::Emphasis{emphasis}};
        }
        return std::nullopt;
    }

    std::u16string_view text_;
    Search closes_[4];
    Search lineBreaks_;
};

// Private-use scalars that the markup does not use, in order: U+E000 to U+F8FF, then planes 15
// and 16 without their last two scalars. Each has its ordinal, its place in that order.
class PlaceholderSupply {
public:
    explicit PlaceholderSupply(std::u16string_view markup) {
        for (std::size_t i = 0; i < markup.size();) {
            const char32_t scalar = nextScalar(markup, i);
            if (ordinalOf(scalar)) used_.insert(scalar);
        }
    }

    std::optional<char32_t> draw() {
        while (next_ != 0) {
            const char32_t candidate = next_;
            advance();
            if (used_.empty() || !used_.contains(candidate)) return candidate;
        }
        return std::nullopt;
    }

    static std::optional<std::size_t> ordinalOf(char32_t c) {
        if (c >= 0xE000 && c <= 0xF8FF) return c - 0xE000;
        if (c >= 0xF0000 && c <= 0xFFFFD) return c - 0xF0000 + 0x1900;
        if (c >= 0x100000 && c <= 0x10FFFD) return c - 0x100000 + 0x1900 + 0xFFFE;
        return std::nullopt;
    }

private:
    void advance() {
        if (next_ == 0xF8FF)
            next_ = 0xF0000;
        else if (next_ == 0xFFFFD)
            next_ = 0x100000;
        else if (next_ == 0x10FFFD)
            next_ = 0;
        else
            ++next_;
    }

    std::set<char32_t> used_;
    char32_t next_ = 0xE000;
};

struct PlaceholderItem {
    // A link: its text (bare addresses in it placeheld too) and address; a bare address: its text,
    // in the markup.
    std::optional<LinkAddress> address;
    std::u16string linkText;
    std::u16string_view text;
};

// The items of the placeholders drawn, by ordinal; none for the markup's own private-use scalars.
class PlaceholderItems {
public:
    void set(char32_t placeholder, PlaceholderItem item) {
        const std::size_t ordinal = *PlaceholderSupply::ordinalOf(placeholder);
        if (items_.size() <= ordinal) items_.resize(ordinal + 1);
        items_[ordinal] = std::move(item);
    }
    const PlaceholderItem* find(char32_t scalar) const {
        const auto ordinal = PlaceholderSupply::ordinalOf(scalar);
        if (!ordinal || *ordinal >= items_.size() || !items_[*ordinal]) return nullptr;
        return &*items_[*ordinal];
    }

private:
    std::vector<std::optional<PlaceholderItem>> items_;
};

// The markup with each link and each bare address outside links in place of one placeholder,
// and the bare addresses inside each link's text too. It reads the markup in place, which must
// outlive it.
class Placeholders {
public:
    explicit Placeholders(std::u16string_view markup) : supply_(markup) {
        std::int64_t position = 0;
        for (const auto& link : linkMatches(markup)) {
            const auto placeholder = supply_.draw();
            if (!placeholder) break;
            withLinks_ += slice(markup, {position, link.range.location - position});
            appendScalar(withLinks_, *placeholder);
            auto linkText = placeholdingBareURLs(slice(markup, link.textRange));
            items_.set(*placeholder,
                       PlaceholderItem{std::get<Match::Link>(link.style).address, std::move(linkText), {}});
            position = link.range.end();
        }
        if (position == 0) {
            text_ = placeholdingBareURLs(markup);
        } else {
            withLinks_ += markup.substr(static_cast<std::size_t>(position));
            text_ = placeholdingBareURLs(withLinks_);
        }
    }
    Placeholders(const Placeholders&) = delete;
    Placeholders& operator=(const Placeholders&) = delete;

    const std::u16string& text() const { return text_; }
    const PlaceholderItems& items() const { return items_; }

private:
    // The text with its bare addresses placeheld; each address's item is a view of `text`.
    std::u16string placeholdingBareURLs(std::u16string_view text) {
        const auto addresses = DescriptionText::bareLinks(text);
        if (addresses.empty()) return std::u16string(text);
        std::u16string output;
        output.reserve(text.size());
        std::int64_t position = 0;
        for (const auto& address : addresses) {
            const auto placeholder = supply_.draw();
            if (!placeholder) break;
            output += slice(text, {position, address.location - position});
            appendScalar(output, *placeholder);
            items_.set(*placeholder, PlaceholderItem{std::nullopt, {}, slice(text, address)});
            position = address.end();
        }
        output += text.substr(static_cast<std::size_t>(position));
        return output;
    }

    PlaceholderSupply supply_;
    PlaceholderItems items_;
    std::u16string withLinks_; // the markup with its links placeheld, where it has any
    std::u16string text_;
};

class EmphasisReader {
public:
    EmphasisReader(const PlaceholderItems& items, std::vector<StyledText::Run>& runs) : items_(items), runs_(runs) {}

    // Emphasis inside emphasis is read this many levels deep; deeper markers stay as they are, so
    // that the reading of nested markers takes neither the square of the text's time nor a stack
    // as deep as the text is long.
    static constexpr int maxDepth = 16;

    void parseEmphasis(std::u16string_view text, TextEmphasis emphasis, const std::optional<LinkAddress>& link,
                       int depth = 0) {
        std::int64_t position = 0;
        const auto matches = depth < maxDepth ? emphasisMatches(text) : std::vector<Match>();
        for (const auto& match : matches) {
            if (position < match.range.location)
                appendPlainRuns(slice(text, {position, match.range.location - position}), emphasis, link, depth);
            parseEmphasis(slice(text, match.textRange), emphasis | std::get<Match::Emphasis>(match.style).emphasis,
                          link, depth + 1);
            position = match.range.end();
        }
        if (position < static_cast<std::int64_t>(text.size()))
            appendPlainRuns(text.substr(static_cast<std::size_t>(position)), emphasis, link, depth);
    }

private:
    void appendPlainRuns(std::u16string_view text, TextEmphasis emphasis, const std::optional<LinkAddress>& link,
                         int depth) {
        std::u16string buffer;
        std::size_t plain = 0; // where the text not yet in the buffer starts
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            const char32_t scalar = nextScalar(text, i);
            const PlaceholderItem* const item = scalar < 0xE000 ? nullptr : items_.find(scalar);
            if (!item) continue;
            buffer += text.substr(plain, start - plain);
            plain = i;
            if (item->address) {
                runs_.push_back({utf8FromUTF16(buffer), emphasis, link});
                buffer.clear();
                parseEmphasis(item->linkText, emphasis, item->address, depth);
            } else {
                buffer += item->text;
            }
        }
        buffer += text.substr(plain);
        runs_.push_back({utf8FromUTF16(buffer), emphasis, link});
    }

    const PlaceholderItems& items_;
    std::vector<StyledText::Run>& runs_;
};

} // namespace

std::vector<Match> emphasisMatches(std::u16string_view text) { return EmphasisScanner(text).matches(); }

std::vector<Match> emphasisMatches(std::string_view text) { return emphasisMatches(utf16FromUTF8(text)); }

std::vector<Match> linkMatches(std::u16string_view text) {
    std::vector<Match> matches;
    for (auto& link : DescriptionText::links(text))
        if (auto address = LinkAddress::markupAddress(link.address))
            matches.push_back(Match{link.range, link.textRange, Match::Link{std::move(*address)}});
    return matches;
}

std::vector<Match> linkMatches(std::string_view text) { return linkMatches(utf16FromUTF8(text)); }

bool isWhitespace(char32_t scalar) { return isLinkWhitespace(scalar); }

bool isLineBreak(char32_t scalar) { return scalar == '\n' || scalar == '\r' || scalar == 0x2028 || scalar == 0x2029; }

StyledText styledText(std::u16string_view markup) {
    const Placeholders placeholders(markup);
    std::vector<StyledText::Run> runs;
    EmphasisReader(placeholders.items(), runs).parseEmphasis(placeholders.text(), TextEmphasis{}, std::nullopt);
    return StyledText{std::move(runs)}.normalized();
}

StyledText styledText(std::string_view markup) { return styledText(utf16FromUTF8(markup)); }

} // namespace DescriptionMarkup

} // namespace Quarlo
