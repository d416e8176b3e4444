// Writing styled text as description markup, line by line.
//
// A line is held as its scalars and their emphasis, one place each; a bare address and a link
// stand at one place of their own, their text beside the line. The writer asks of ranges of
// places what their emphasis has in common and where their words end, answered from the runs of
// one emphasis and the word ends, so that a line takes a few bytes a character and is written in
// time near linear in its length.
#include "description/description_markup.h"
#include "library/description_text.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace Quarlo::DescriptionMarkup {

using namespace QuarloCore;

namespace {

constexpr TextEmphasis boldItalic = TextEmphasis::bold | TextEmphasis::italic;
// Stands at the place of a bare address or a link: above every Unicode scalar.
constexpr char32_t placeOfAnElement = 0x110000;

struct Line;

// A bare address, or a link with its text, at one place of a line.
struct LineElement {
    enum class Kind { bareURL, link };
    Kind kind = Kind::bareURL;
    std::u32string address;          // of a bare URL, its scalars
    std::optional<LinkAddress> link; // of a link
    std::unique_ptr<Line> text;      // of a link
    LineElement() = default;
    LineElement(LineElement&&) = default;
    LineElement& operator=(LineElement&&) = default;
    ~LineElement();
};

struct Line {
    std::u32string scalars;             // placeOfAnElement where an element stands
    std::vector<std::uint8_t> emphasis; // the raw emphasis of each place; of a link, its text's in common
    std::vector<std::pair<std::size_t, LineElement>> elements; // by place, ascending

    std::size_t size() const { return scalars.size(); }
    TextEmphasis emphasisAt(std::size_t k) const { return TextEmphasis{emphasis[k]}; }
    const LineElement* elementAt(std::size_t k) const {
        if (scalars[k] != placeOfAnElement) return nullptr;
        const auto at = std::lower_bound(elements.begin(), elements.end(), k,
                                         [](const auto& element, std::size_t place) { return element.first < place; });
        return &at->second;
    }
    void append(char32_t scalar, TextEmphasis emphasis) {
        scalars.push_back(scalar);
        this->emphasis.push_back(static_cast<std::uint8_t>(emphasis.rawValue));
    }
    void append(LineElement element, TextEmphasis emphasis) {
        elements.emplace_back(size(), std::move(element));
        append(placeOfAnElement, emphasis);
    }
};

LineElement::~LineElement() = default;

// White space within a line (line breaks never occur there).
bool isSpace(char32_t scalar) { return scalar != placeOfAnElement && isWhitespace(scalar) && !isLineBreak(scalar); }
bool isAsciiAlphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The scalars of UTF-8 text, as unicodeScalars reads them, decoded a stretch at a time: each
// stretch ends before a byte that begins a character, where no sequence of the text goes on.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
    constexpr std::size_t stretch = 64 * 1024;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + stretch);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        for (const char32_t scalar : unicodeScalars(text.substr(at, end - at))) visit(scalar);
        at = end;
    }
}

TextEmphasis intersectionOf(const Line& line) {
    std::uint8_t common = static_cast<std::uint8_t>(boldItalic.rawValue);
    for (const auto emphasis : line.emphasis) common &= emphasis;
    return TextEmphasis{common};
}

// The line with its bare addresses (outside its links) each at one place, of the emphasis of all
// their characters together. An alphanumeric character whose emphasis ends after it ends an
// address, as the marker written there would.
Line groupingBareURLs(Line line) {
    std::u16string probe;
    probe.reserve(line.size());
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char32_t scalar = line.scalars[k];
        if (scalar == placeOfAnElement) {
            probe += u'\uE000';
            continue;
        }
        const bool styleEnds = k + 1 < line.size() && line.emphasis[k + 1] != line.emphasis[k];
        if (styleEnds && isAsciiAlphanumeric(scalar))
            probe += u'-';
        else if (scalar < 0x10000)
            probe += static_cast<char16_t>(scalar);
        else {
            probe += static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10));
            probe += static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        }
    }
    const auto addresses = DescriptionText::bareLinks(std::u16string_view(probe));
    probe = {};
    if (addresses.empty()) return line;

    Line grouped;
    grouped.scalars.reserve(line.size());
    grouped.emphasis.reserve(line.size());
    grouped.elements.reserve(line.elements.size() + addresses.size());
    std::size_t element = 0; // the next of the line's elements
    std::int64_t offset = 0; // of place k in the probe
    std::size_t k = 0;
    const auto unitsAt = [&](std::size_t place) {
        return line.scalars[place] >= 0x10000 && line.scalars[place] != placeOfAnElement ? 2 : 1;
    };
    const auto moveOne = [&](Line& into) {
        if (line.scalars[k] == placeOfAnElement)
            into.append(std::move(line.elements[element++].second), line.emphasisAt(k));
        else
            into.append(line.scalars[k], line.emphasisAt(k));
        offset += unitsAt(k);
        ++k;
    };
    for (const auto& address : addresses) {
        while (k < line.size() && offset < address.location) moveOne(grouped);
        LineElement url;
        url.address.reserve(static_cast<std::size_t>(address.length));
        std::uint8_t emphasis = 0;
        while (k < line.size() && offset < address.end()) {
            if (line.scalars[k] == placeOfAnElement) {
                const LineElement& inside = line.elements[element++].second;
                if (inside.kind == LineElement::Kind::bareURL) url.address += inside.address;
            } else {
                url.address += line.scalars[k];
            }
            emphasis |= line.emphasis[k];
            offset += unitsAt(k);
            ++k;
        }
        grouped.append(std::move(url), TextEmphasis{emphasis});
    }
    while (k < line.size()) moveOne(grouped);
    return grouped;
}

// Scalars of one link address as typed into a line, then written into it: trimmed of white space
// and made a link of their own, or left plain where nothing or a bracket is left.
void appendLinkGroup(const Line& group, const LinkAddress& address, Line& out) {
    std::size_t begin = 0, end = group.size();
    while (begin < end && isSpace(group.scalars[begin])) ++begin;
    while (end > begin && isSpace(group.scalars[end - 1])) --end;
    bool bracket = false;
    for (std::size_t k = begin; k < end && !bracket; ++k) bracket = group.scalars[k] == '[' || group.scalars[k] == ']';
    if (begin == end || bracket) {
        for (std::size_t k = 0; k < group.size(); ++k) out.append(group.scalars[k], group.emphasisAt(k));
        return;
    }
    for (std::size_t k = 0; k < begin; ++k) out.append(group.scalars[k], group.emphasisAt(k));
    Line inner;
    for (std::size_t k = begin; k < end; ++k) inner.append(group.scalars[k], group.emphasisAt(k));
    LineElement link;
    link.kind = LineElement::Kind::link;
    link.link = address;
    link.text = std::make_unique<Line>(groupingBareURLs(std::move(inner)));
    const auto emphasis = intersectionOf(*link.text);
    out.append(std::move(link), emphasis);
    for (std::size_t k = end; k < group.size(); ++k) out.append(group.scalars[k], group.emphasisAt(k));
}

// A copy of the places [begin, end) of the line with `emphasis` added to each, and to the text
// of each link (whose emphasis is then its text's in common again).
Line adding(const Line& line, std::size_t begin, std::size_t end, TextEmphasis emphasis) {
    Line added;
    for (std::size_t k = begin; k < end; ++k) {
        const auto* element = line.elementAt(k);
        if (!element) {
            added.append(line.scalars[k], line.emphasisAt(k) | emphasis);
            continue;
        }
        LineElement copy;
        copy.kind = element->kind;
        copy.address = element->address;
        copy.link = element->link;
        if (element->kind == LineElement::Kind::bareURL) {
            added.append(std::move(copy), line.emphasisAt(k) | emphasis);
            continue;
        }
        copy.text = std::make_unique<Line>(adding(*element->text, 0, element->text->size(), emphasis));
        const auto common = intersectionOf(*copy.text);
        added.append(std::move(copy), common);
    }
    return added;
}

bool isStar(const Line& line, std::size_t k) { return line.scalars[k] == '*'; }
bool isSpaceAt(const Line& line, std::size_t k) { return isSpace(line.scalars[k]); }

// What the writer asks of a line's ranges, answered without reading the range again: the
// emphasis all of its places have in common, how far from a place they keep bold or italic,
// and where the words end (a white-space place after one that is not). A stretch of many words
// that no marker can delimit at once is then written in time near linear in its length.
class Indexed {
public:
    explicit Indexed(const Line& line) : line(line) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (k == 0 || line.emphasis[k] != line.emphasis[k - 1]) {
                runStarts_.push_back(k);
                runEmphasis_.push_back(line.emphasis[k]);
            }
            if (k > 0 && isSpaceAt(line, k) && !isSpaceAt(line, k - 1)) wordEnds_.push_back(k);
        }
        const std::size_t runs = runStarts_.size();
        for (int bit = 0; bit < 2; ++bit) {
            auto& next = nextRunWithout_[bit];
            next.resize(runs + 1, runs);
            for (std::size_t r = runs; r-- > 0;) next[r] = (runEmphasis_[r] & (1 << bit)) == 0 ? r : next[r + 1];
        }
    }

    const Line& line;

    // The emphasis that every place of [begin, end) has (bold and italic for an empty range).
    TextEmphasis common(std::size_t begin, std::size_t end) const {
        TextEmphasis common;
        if (reach(begin, TextEmphasis::bold) >= end) common.insert(TextEmphasis::bold);
        if (reach(begin, TextEmphasis::italic) >= end) common.insert(TextEmphasis::italic);
        return common;
    }

    // The furthest place up to which every place from `begin` has `emphasis` (bold or italic).
    std::size_t reach(std::size_t begin, TextEmphasis emphasis) const {
        if (begin >= line.size()) return line.size();
        const auto& next = nextRunWithout_[emphasis == TextEmphasis::bold ? 0 : 1];
        const auto run = static_cast<std::size_t>(std::upper_bound(runStarts_.begin(), runStarts_.end(), begin) -
                                                  runStarts_.begin() - 1);
        const std::size_t without = next[run];
        if (without == run) return begin;
        return without == runStarts_.size() ? line.size() : runStarts_[without];
    }

    // The first word end after `begin` and before `end`.
    std::optional<std::size_t> firstWordEnd(std::size_t begin, std::size_t end) const {
        const auto at = std::upper_bound(wordEnds_.begin(), wordEnds_.end(), begin);
        if (at == wordEnds_.end() || *at >= end) return std::nullopt;
        return *at;
    }

    // The last word end after `begin` and at `last` or before.
    std::optional<std::size_t> lastWordEnd(std::size_t begin, std::size_t last) const {
        return lastOf(wordEnds_, begin, last);
    }

    // The same, of the word ends whose word ends in a place that is italic and nothing more at the
    // outer emphasis `outer` (none or bold) and is no "*".
    std::optional<std::size_t> lastItalicWordEnd(std::size_t begin, std::size_t last, TextEmphasis outer) const {
        auto& ends = italicWordEnds_[outer.contains(TextEmphasis::bold) ? 1 : 0];
        if (!ends) {
            ends.emplace();
            for (const auto k : wordEnds_)
                if ((line.emphasisAt(k - 1) - outer) == TextEmphasis::italic && !isStar(line, k - 1))
                    ends->push_back(k);
        }
        return lastOf(*ends, begin, last);
    }

private:
    static std::optional<std::size_t> lastOf(const std::vector<std::size_t>& places, std::size_t begin,
                                             std::size_t last) {
        const auto after = std::upper_bound(places.begin(), places.end(), last);
        if (after == places.begin() || *std::prev(after) <= begin) return std::nullopt;
        return *std::prev(after);
    }

    std::vector<std::size_t> runStarts_;         // where the emphasis changes, from 0
    std::vector<std::uint8_t> runEmphasis_;      // of each run
    std::vector<std::size_t> nextRunWithout_[2]; // the first run from each that lacks bold, italic
    std::vector<std::size_t> wordEnds_;
    mutable std::optional<std::vector<std::size_t>> italicWordEnds_[2];
};

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void writeElements(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (std::size_t k = begin; k < end;) {
            if (line.line.emphasisAt(k) == outer) {
                writePlain(line.line, k++, outer);
                continue;
            }
            std::size_t j = k;
            while (j < end && line.line.emphasisAt(j) != outer) ++j;
            writeStretch(line, k, j, outer);
            k = j;
        }
    }

private:
    void writePlain(const Line& line, std::size_t k, TextEmphasis outer) {
        const auto* element = line.elementAt(k);
        if (!element) {
            appendUTF8(out_, line.scalars[k]);
            return;
        }
        if (element->kind == LineElement::Kind::bareURL) {
            for (const char32_t scalar : element->address) appendUTF8(out_, scalar);
            return;
        }
        out_ += "[";
        const Indexed text(*element->text);
        writeElements(text, 0, element->text->size(), outer);
        out_ += "](";
        out_ += element->link->string();
        out_ += ")";
    }

    void writePlainRange(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (std::size_t k = begin; k < end; ++k) writePlain(line.line, k, outer);
    }

    void writeStretch(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        std::size_t lead = begin, trail = end;
        while (lead < end && isSpaceAt(line.line, lead)) ++lead;
        while (trail > lead && isSpaceAt(line.line, trail - 1)) --trail;
        writePlainRange(line, begin, lead, outer);
        if (lead < trail) writeMarked(line, lead, trail, outer);
        writePlainRange(line, trail, end, outer);
    }

    static std::optional<TextEmphasis> openingEmphasis(const Indexed& line, std::size_t begin, std::size_t end,
                                                       TextEmphasis outer) {
        const auto added = line.common(begin, end) - outer;
        if (added.contains(TextEmphasis::bold)) return TextEmphasis::bold;
        if (!added.contains(TextEmphasis::italic) || begin == end) return std::nullopt;
        if ((line.line.emphasisAt(begin) - outer) == TextEmphasis::italic &&
            (line.line.emphasisAt(end - 1) - outer) == TextEmphasis::italic && !isStar(line.line, begin) &&
            !isStar(line.line, end - 1))
            return TextEmphasis::italic;
        return std::nullopt;
    }

    // The last word end inside [begin, end) up to which the places from `begin` can open a
    // marker: bold where all of them are bold, italic where all are italic and the first and
    // the last place of the part are italic alone and no "*".
    static std::optional<std::size_t> longestMarkable(const Indexed& line, std::size_t begin, std::size_t end,
                                                      TextEmphasis outer) {
        std::optional<std::size_t> longest;
        if (!outer.contains(TextEmphasis::bold))
            longest = line.lastWordEnd(begin, std::min(line.reach(begin, TextEmphasis::bold), end - 1));
        if (!outer.contains(TextEmphasis::italic) && (line.line.emphasisAt(begin) - outer) == TextEmphasis::italic &&
            !isStar(line.line, begin)) {
            const auto italic =
                line.lastItalicWordEnd(begin, std::min(line.reach(begin, TextEmphasis::italic), end - 1), outer);
            if (italic && (!longest || *italic > *longest)) longest = italic;
        }
        return longest;
    }

    void writeMarkedAs(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer,
                       TextEmphasis marker) {
        const char* text = marker == TextEmphasis::bold ? "**" : "*";
        out_ += text;
        writeElements(line, begin, end, outer | marker);
        out_ += text;
    }

    // A trimmed stretch: marked whole where it can be, else its longest part up to a word end that
    // can be, else its first word bold; what follows such a part is written as a stretch of its
    // own, in this loop rather than by a call, so that a stretch of many words does not nest as
    // deep as it has words. The stretch ends with a place that is not white space, so what
    // follows a part has no white space to trail.
    void writeMarked(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (;;) {
            if (const auto marker = openingEmphasis(line, begin, end, outer)) {
                writeMarkedAs(line, begin, end, outer, *marker);
                return;
            }
            std::size_t next = end;
            if (const auto part = longestMarkable(line, begin, end, outer)) {
                writeMarkedAs(line, begin, *part, outer, *openingEmphasis(line, begin, *part, outer));
                next = *part;
            } else {
                // "*" cannot delimit this stretch: its first word is written bold.
                next = line.firstWordEnd(begin, end).value_or(end);
                if (!outer.contains(TextEmphasis::bold)) {
                    const Line bolded = adding(line.line, begin, next, TextEmphasis::bold);
                    out_ += "**";
                    writeElements(Indexed(bolded), 0, bolded.size(), outer | TextEmphasis::bold);
                    out_ += "**";
                } else {
                    writePlainRange(line, begin, next, outer);
                }
            }
            std::size_t lead = next;
            while (lead < end && isSpaceAt(line.line, lead)) ++lead;
            writePlainRange(line, next, lead, outer);
            if (lead == end) return;
            begin = lead;
        }
    }

    std::string& out_;
};

} // namespace

std::string markup(const StyledText& text) {
    std::string out;
    Writer writer(out);
    Line line, group;
    const LinkAddress* groupLink = nullptr;
    const auto endGroup = [&] {
        if (!groupLink) return;
        appendLinkGroup(group, *groupLink, line);
        group = Line{};
        groupLink = nullptr;
    };
    const auto writeLine = [&] {
        endGroup();
        Line grouped = groupingBareURLs(std::move(line));
        writer.writeElements(Indexed(grouped), 0, grouped.size(), TextEmphasis{});
        // The next line reuses the places: as long as the text at most.
        grouped.scalars.clear();
        grouped.emphasis.clear();
        grouped.elements.clear();
        line = std::move(grouped);
    };
    std::size_t scalars = 0;
    for (const auto& run : text.runs)
        for (const char byte : run.text) scalars += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    line.scalars.reserve(scalars);
    line.emphasis.reserve(scalars);
    out.reserve(scalars);
    for (const auto& run : text.runs) {
        if (run.text.empty()) continue;
        const LinkAddress* link = run.link ? &*run.link : nullptr;
        forEachScalar(run.text, [&](char32_t scalar) {
            if (isLineBreak(scalar)) {
                writeLine();
                appendUTF8(out, scalar);
                return;
            }
            if (!link) {
                endGroup();
                line.append(scalar, run.emphasis);
                return;
            }
            if (groupLink && !(*groupLink == *link)) endGroup();
            groupLink = link;
            group.append(scalar, run.emphasis);
        });
    }
    writeLine();
    return out;
}

} // namespace Quarlo::DescriptionMarkup
