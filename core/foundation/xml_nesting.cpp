#include "foundation/xml_nesting.h"

#include <algorithm>

namespace QuarloCore {

namespace {

constexpr std::size_t none = std::string_view::npos;

// The place after `close` found from `from`, or none.
std::size_t after(std::string_view text, std::string_view close, std::size_t from) {
    const std::size_t at = text.find(close, from);
    return at == none ? none : at + close.size();
}

// The place after the ">" that ends a tag or declaration whose inside starts at `from`, quoted
// values and a declaration's bracketed subset read past; none when it never ends.
std::size_t afterTag(std::string_view text, std::size_t from, bool& selfClosing) {
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == none) return none;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = std::max(0, brackets - 1);
        } else if (c == '>' && brackets == 0) {
            selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    return none;
}

} // namespace

XmlNesting xmlNesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool balanced = true, leftOpen = false;
    for (std::size_t i = text.find('<'); i != none; i = text.find('<', i)) {
        const std::string_view rest = text.substr(i);
        bool selfClosing = false;
        if (rest.starts_with("<!--")) {
            i = after(text, "-->", i + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            i = after(text, "]]>", i + 9);
        } else if (rest.starts_with("<?")) {
            i = after(text, "?>", i + 2);
        } else if (rest.starts_with("<!")) {
            i = afterTag(text, i + 2, selfClosing);
        } else if (rest.starts_with("</")) {
            balanced = balanced && depth > 0;
            depth = std::max(0, depth - 1);
            i = afterTag(text, i + 2, selfClosing);
        } else {
            i = afterTag(text, i + 1, selfClosing);
            if (i != none) {
                deepest = std::max(deepest, depth + 1);
                if (!selfClosing) ++depth;
            }
        }
        if (i == none) {
            leftOpen = true;
            break;
        }
    }
    return {deepest, deepest > 0 && balanced && !leftOpen && depth == 0};
}

} // namespace QuarloCore
