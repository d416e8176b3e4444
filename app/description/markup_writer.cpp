// Writing styled text as description markup, line by line.
#include "description/description_markup.h"
#include "library/description_text.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace Quarlo::DescriptionMarkup {

using namespace QuarloCore;

namespace {

constexpr TextEmphasis boldItalic = TextEmphasis::bold | TextEmphasis::italic;

struct StyledScalar {
    char32_t scalar;
    TextEmphasis emphasis;
    const LinkAddress* link;
};

struct Element {
    enum class Kind { scalar, bareURL, link };
    Kind kind = Kind::scalar;
    std::u32string scalars; // one for a scalar, the address for a bare URL
    TextEmphasis emphasis;  // of a link: the intersection of its text's
    std::optional<LinkAddress> address;
    std::vector<Element> text; // a link's text
};
using Elements = std::vector<Element>;

// White space within a line (line breaks never occur there).
bool isSpace(char32_t scalar) { return isWhitespace(scalar) && !isLineBreak(scalar); }
bool isSpace(const Element& element) { return element.kind == Element::Kind::scalar && isSpace(element.scalars[0]); }
bool isAsciiAlphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

TextEmphasis intersectionOf(const Elements& elements, std::size_t begin, std::size_t end) {
    TextEmphasis common = boldItalic;
    for (std::size_t k = begin; k < end; ++k) common = common & elements[k].emphasis;
    return common;
}

Element scalarElement(const StyledScalar& styled) {
    return Element{Element::Kind::scalar, std::u32string(1, styled.scalar), styled.emphasis, std::nullopt, {}};
}

Elements groupingBareURLs(Elements elements) {
    std::u16string probe;
    std::vector<std::int64_t> offsets;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        offsets.push_back(static_cast<std::int64_t>(probe.size()));
        const auto& element = elements[k];
        if (element.kind != Element::Kind::scalar) {
            probe += u'\uE000';
            continue;
        }
        const char32_t scalar = element.scalars[0];
        const bool styleEnds = k + 1 < elements.size() && elements[k + 1].emphasis != element.emphasis;
        probe += isAsciiAlphanumeric(scalar) && styleEnds ? std::u16string(u"-")
                                                          : utf16FromUTF8(utf8FromScalars(element.scalars));
    }
    const auto addresses = DescriptionText::bareLinks(utf8FromUTF16(probe));
    if (addresses.empty()) return elements;

    Elements grouped;
    std::size_t k = 0;
    for (const auto& address : addresses) {
        while (k < elements.size() && offsets[k] < address.location) grouped.push_back(std::move(elements[k++]));
        Element url{Element::Kind::bareURL, {}, TextEmphasis{}, std::nullopt, {}};
        while (k < elements.size() && offsets[k] < address.end()) {
            url.scalars += elements[k].scalars;
            url.emphasis = url.emphasis | elements[k].emphasis;
            ++k;
        }
        grouped.push_back(std::move(url));
    }
    while (k < elements.size()) grouped.push_back(std::move(elements[k++]));
    return grouped;
}

void appendLinkElements(const std::vector<StyledScalar>& group, Elements& out) {
    std::size_t begin = 0, end = group.size();
    while (begin < end && isSpace(group[begin].scalar)) ++begin;
    while (end > begin && isSpace(group[end - 1].scalar)) --end;
    bool bracket = false;
    for (std::size_t k = begin; k < end; ++k) bracket = bracket || group[k].scalar == '[' || group[k].scalar == ']';
    if (begin == end || bracket) {
        for (const auto& styled : group) out.push_back(scalarElement(styled));
        return;
    }
    for (std::size_t k = 0; k < begin; ++k) out.push_back(scalarElement(group[k]));
    Elements inner;
    for (std::size_t k = begin; k < end; ++k) inner.push_back(scalarElement(group[k]));
    inner = groupingBareURLs(std::move(inner));
    const auto emphasis = intersectionOf(inner, 0, inner.size());
    out.push_back(Element{Element::Kind::link, {}, emphasis, *group[begin].link, std::move(inner)});
    for (std::size_t k = end; k < group.size(); ++k) out.push_back(scalarElement(group[k]));
}

Elements markupElements(const std::vector<StyledScalar>& line) {
    Elements elements;
    for (std::size_t i = 0; i < line.size();) {
        if (!line[i].link) {
            elements.push_back(scalarElement(line[i++]));
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size() && line[j].link && *line[j].link == *line[i].link) ++j;
        appendLinkElements(
            {line.begin() + static_cast<std::ptrdiff_t>(i), line.begin() + static_cast<std::ptrdiff_t>(j)}, elements);
        i = j;
    }
    return groupingBareURLs(std::move(elements));
}

Element adding(Element element, TextEmphasis emphasis) {
    if (element.kind != Element::Kind::link) {
        element.emphasis = element.emphasis | emphasis;
        return element;
    }
    for (auto& child : element.text) child = adding(std::move(child), emphasis);
    element.emphasis = intersectionOf(element.text, 0, element.text.size());
    return element;
}

bool isStar(const Element& element) { return element.kind == Element::Kind::scalar && element.scalars[0] == '*'; }

// The elements of a line or a link's text, with what the writer asks of their ranges answered
// without reading the range again: how many elements before each place lack bold and italic,
// and where the words end (a white-space element after one that is not). A stretch of many
// words that no marker can delimit at once is then written in time near linear in its length,
// where looking at every word end with every element before it took time growing with the
// square of its words, and their cube where each word falls back to bold.
class Indexed {
public:
    explicit Indexed(const Elements& elements) : elements(elements) {
        withoutBold_.reserve(elements.size() + 1);
        withoutItalic_.reserve(elements.size() + 1);
        withoutBold_.push_back(0);
        withoutItalic_.push_back(0);
        for (std::size_t k = 0; k < elements.size(); ++k) {
            const auto emphasis = elements[k].emphasis;
            withoutBold_.push_back(withoutBold_.back() + (emphasis.contains(TextEmphasis::bold) ? 0 : 1));
            withoutItalic_.push_back(withoutItalic_.back() + (emphasis.contains(TextEmphasis::italic) ? 0 : 1));
            if (k > 0 && isSpace(elements[k]) && !isSpace(elements[k - 1])) wordEnds_.push_back(k);
        }
    }

    const Elements& elements;

    // The emphasis that every element of [begin, end) has (bold and italic for an empty range).
    TextEmphasis common(std::size_t begin, std::size_t end) const {
        TextEmphasis common;
        if (withoutBold_[end] == withoutBold_[begin]) common.insert(TextEmphasis::bold);
        if (withoutItalic_[end] == withoutItalic_[begin]) common.insert(TextEmphasis::italic);
        return common;
    }

    // The furthest place up to which every element from `begin` has `emphasis` (bold or italic).
    std::size_t reach(std::size_t begin, TextEmphasis emphasis) const {
        const auto& without = emphasis == TextEmphasis::bold ? withoutBold_ : withoutItalic_;
        const auto first =
            std::upper_bound(without.begin() + static_cast<std::ptrdiff_t>(begin), without.end(), without[begin]);
        return static_cast<std::size_t>(first - without.begin()) - 1;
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

    // The same, of the word ends whose word ends in an element that is italic and nothing more
    // at the outer emphasis `outer` (none or bold) and is no "*".
    std::optional<std::size_t> lastItalicWordEnd(std::size_t begin, std::size_t last, TextEmphasis outer) const {
        auto& ends = italicWordEnds_[outer.contains(TextEmphasis::bold) ? 1 : 0];
        if (!ends) {
            ends.emplace();
            for (const auto k : wordEnds_)
                if ((elements[k - 1].emphasis - outer) == TextEmphasis::italic && !isStar(elements[k - 1]))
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

    std::vector<std::size_t> withoutBold_, withoutItalic_, wordEnds_;
    mutable std::optional<std::vector<std::size_t>> italicWordEnds_[2];
};

class Writer {
public:
    explicit Writer(std::u32string& out) : out_(out) {}

    void writeElements(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        const Elements& elements = line.elements;
        for (std::size_t k = begin; k < end;) {
            if (elements[k].emphasis == outer) {
                writePlain(elements[k++], outer);
                continue;
            }
            std::size_t j = k;
            while (j < end && elements[j].emphasis != outer) ++j;
            writeStretch(line, k, j, outer);
            k = j;
        }
    }

private:
    void writePlain(const Element& element, TextEmphasis outer) {
        if (element.kind != Element::Kind::link) {
            out_ += element.scalars;
            return;
        }
        out_ += U"[";
        const Indexed text(element.text);
        writeElements(text, 0, element.text.size(), outer);
        out_ += U"](";
        out_ += unicodeScalars(element.address->string());
        out_ += U")";
    }

    void writePlainRange(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (std::size_t k = begin; k < end; ++k) writePlain(line.elements[k], outer);
    }

    void writeStretch(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer) {
        std::size_t lead = begin, trail = end;
        while (lead < end && isSpace(line.elements[lead])) ++lead;
        while (trail > lead && isSpace(line.elements[trail - 1])) --trail;
        writePlainRange(line, begin, lead, outer);
        if (lead < trail) writeMarked(line, lead, trail, outer);
        writePlainRange(line, trail, end, outer);
    }

    static std::optional<TextEmphasis> openingEmphasis(const Indexed& line, std::size_t begin, std::size_t end,
                                                       TextEmphasis outer) {
        const auto added = line.common(begin, end) - outer;
        if (added.contains(TextEmphasis::bold)) return TextEmphasis::bold;
        if (!added.contains(TextEmphasis::italic) || begin == end) return std::nullopt;
        const auto& first = line.elements[begin];
        const auto& last = line.elements[end - 1];
        if ((first.emphasis - outer) == TextEmphasis::italic && (last.emphasis - outer) == TextEmphasis::italic &&
            !isStar(first) && !isStar(last))
            return TextEmphasis::italic;
        return std::nullopt;
    }

    // The last word end inside [begin, end) up to which the elements from `begin` can open a
    // marker: bold where all of them are bold, italic where all are italic and the first and
    // the last element of the part are italic alone and no "*".
    static std::optional<std::size_t> longestMarkable(const Indexed& line, std::size_t begin, std::size_t end,
                                                      TextEmphasis outer) {
        std::optional<std::size_t> longest;
        if (!outer.contains(TextEmphasis::bold))
            longest = line.lastWordEnd(begin, std::min(line.reach(begin, TextEmphasis::bold), end - 1));
        const auto& first = line.elements[begin];
        if (!outer.contains(TextEmphasis::italic) && (first.emphasis - outer) == TextEmphasis::italic &&
            !isStar(first)) {
            const auto italic =
                line.lastItalicWordEnd(begin, std::min(line.reach(begin, TextEmphasis::italic), end - 1), outer);
            if (italic && (!longest || *italic > *longest)) longest = italic;
        }
        return longest;
    }

    void writeMarkedAs(const Indexed& line, std::size_t begin, std::size_t end, TextEmphasis outer,
                       TextEmphasis marker) {
        const std::u32string text = marker == TextEmphasis::bold ? U"**" : U"*";
        out_ += text;
        writeElements(line, begin, end, outer | marker);
        out_ += text;
    }

    // A trimmed stretch: marked whole where it can be, else its longest part up to a word end that
    // can be, else its first word bold; what follows such a part is written as a stretch of its
    // own, in this loop rather than by a call, so that a stretch of many words does not nest as
    // deep as it has words. The stretch ends with an element that is not white space, so what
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
                    Elements bolded;
                    for (std::size_t k = begin; k < next; ++k)
                        bolded.push_back(adding(line.elements[k], TextEmphasis::bold));
                    out_ += U"**";
                    writeElements(Indexed(bolded), 0, bolded.size(), outer | TextEmphasis::bold);
                    out_ += U"**";
                } else {
                    writePlainRange(line, begin, next, outer);
                }
            }
            std::size_t lead = next;
            while (lead < end && isSpace(line.elements[lead])) ++lead;
            writePlainRange(line, next, lead, outer);
            if (lead == end) return;
            begin = lead;
        }
    }

    std::u32string& out_;
};

} // namespace

std::string markup(const StyledText& text) {
    std::u32string out;
    Writer writer(out);
    std::vector<StyledScalar> line;
    const auto writeLine = [&] {
        const auto elements = markupElements(line);
        writer.writeElements(Indexed(elements), 0, elements.size(), TextEmphasis{});
        line.clear();
    };
    for (const auto& run : text.runs) {
        if (run.text.empty()) continue;
        const LinkAddress* link = run.link ? &*run.link : nullptr;
        for (const char32_t scalar : unicodeScalars(run.text)) {
            if (isLineBreak(scalar)) {
                writeLine();
                out += scalar;
            } else {
                line.push_back({scalar, run.emphasis, link});
            }
        }
    }
    writeLine();
    return utf8FromScalars(out);
}

} // namespace Quarlo::DescriptionMarkup
