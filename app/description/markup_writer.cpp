// Writing styled text as description markup, line by line.
#include "description/description_markup.h"
#include "library/description_text.h"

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

class Writer {
public:
    explicit Writer(std::u32string& out) : out_(out) {}

    void writeElements(const Elements& elements, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (std::size_t k = begin; k < end;) {
            if (elements[k].emphasis == outer) {
                writePlain(elements[k++], outer);
                continue;
            }
            std::size_t j = k;
            while (j < end && elements[j].emphasis != outer) ++j;
            writeStretch(elements, k, j, outer);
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
        writeElements(element.text, 0, element.text.size(), outer);
        out_ += U"](";
        out_ += unicodeScalars(element.address->string());
        out_ += U")";
    }

    void writePlainRange(const Elements& elements, std::size_t begin, std::size_t end, TextEmphasis outer) {
        for (std::size_t k = begin; k < end; ++k) writePlain(elements[k], outer);
    }

    void writeStretch(const Elements& elements, std::size_t begin, std::size_t end, TextEmphasis outer) {
        std::size_t lead = begin, trail = end;
        while (lead < end && isSpace(elements[lead])) ++lead;
        while (trail > lead && isSpace(elements[trail - 1])) --trail;
        writePlainRange(elements, begin, lead, outer);
        if (lead < trail) writeMarked(elements, lead, trail, outer);
        writePlainRange(elements, trail, end, outer);
    }

    static bool isStar(const Element& element) {
        return element.kind == Element::Kind::scalar && element.scalars[0] == '*';
    }

    static std::optional<TextEmphasis> openingEmphasis(const Elements& elements, std::size_t begin, std::size_t end,
                                                       TextEmphasis outer) {
        const auto added = intersectionOf(elements, begin, end) - outer;
        if (added.contains(TextEmphasis::bold)) return TextEmphasis::bold;
        if (!added.contains(TextEmphasis::italic) || begin == end) return std::nullopt;
        const auto& first = elements[begin];
        const auto& last = elements[end - 1];
        if ((first.emphasis - outer) == TextEmphasis::italic && (last.emphasis - outer) == TextEmphasis::italic &&
            !isStar(first) && !isStar(last))
            return TextEmphasis::italic;
        return std::nullopt;
    }

    void writeMarkedAs(const Elements& elements, std::size_t begin, std::size_t end, TextEmphasis outer,
                       TextEmphasis marker) {
        const std::u32string text = marker == TextEmphasis::bold ? U"**" : U"*";
        out_ += text;
        writeElements(elements, begin, end, outer | marker);
        out_ += text;
    }

    void writeMarked(const Elements& elements, std::size_t begin, std::size_t end, TextEmphasis outer) {
        if (const auto marker = openingEmphasis(elements, begin, end, outer)) {
            writeMarkedAs(elements, begin, end, outer, *marker);
            return;
        }
        std::vector<std::size_t> splits;
        for (std::size_t k = begin + 1; k < end; ++k)
            if (isSpace(elements[k]) && !isSpace(elements[k - 1])) splits.push_back(k);
        for (auto split = splits.rbegin(); split != splits.rend(); ++split) {
            if (const auto marker = openingEmphasis(elements, begin, *split, outer)) {
                writeMarkedAs(elements, begin, *split, outer, *marker);
                writeStretch(elements, *split, end, outer);
                return;
            }
        }
        // "*" cannot delimit this stretch: its first word is written bold.
        const std::size_t part = splits.empty() ? end : splits.front();
        if (!outer.contains(TextEmphasis::bold)) {
            Elements bolded;
            for (std::size_t k = begin; k < part; ++k) bolded.push_back(adding(elements[k], TextEmphasis::bold));
            out_ += U"**";
            writeElements(bolded, 0, bolded.size(), outer | TextEmphasis::bold);
            out_ += U"**";
        } else {
            writePlainRange(elements, begin, part, outer);
        }
        if (part < end) writeStretch(elements, part, end, outer);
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
        writer.writeElements(elements, 0, elements.size(), TextEmphasis{});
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
