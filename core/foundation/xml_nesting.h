// How the elements of XML text nest, read without building its tree: a document from outside is
// measured first, so that one that never closes its elements, or nests them far deeper than any
// manifest, is refused before a tree of it takes many times its size.
#pragma once

#include <string_view>

namespace QuarloCore {

struct XmlNesting {
    int deepest = 0;     // 1 for a root without children, 0 for no element
    bool closed = false; // every element opened was closed, and nothing was left open
    bool operator==(const XmlNesting&) const = default;
};

// One pass over the text, in time linear in it, keeping nothing. Comments, CDATA sections,
// processing instructions, declarations (with their bracketed subset) and quoted attribute
// values are read past.
XmlNesting xmlNesting(std::string_view text);

} // namespace QuarloCore
