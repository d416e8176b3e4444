// DASH manifests as XML documents: reading one with its Period, walking its elements and
// writing it back in the one form every manifest of ours takes.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct MPDDocument {
    std::unique_ptr<pugi::xml_document> document;
    pugi::xml_node period; // the first child element of the root named "Period"
};

// Parses a DASH manifest (external entities are never loaded). Throws QuarloError::manifest
// "MPD XML: " + the parser's description, or "the MPD has no Period", and, before any of it is
// read into a tree, for a manifest nested deeper than maximumMPDDepth (below).
MPDDocument parseMPDPeriod(std::string_view text);

// Every descendant element of `element` in document order, each before its own descendants;
// `element` itself not included.
std::vector<pugi::xml_node> descendantElements(pugi::xml_node element);

// Puts `subfolder` + "/" in front of every media reference among the descendants of
// `element`: the sourceURL of an Initialization, the media of a SegmentURL and the text of a
// BaseURL (an empty one becomes subfolder + "/"). Nothing else changes.
void rebaseMediaReferences(pugi::xml_node element, std::string_view subfolder);

// Ids for elements added to a manifest, each above every id noted and at least `least`. Throws
// QuarloError::manifest when the manifest's largest id leaves none above it.
class MPDIDSupply {
public:
    explicit MPDIDSupply(std::int64_t least) : next_(least) {}
    void note(std::int64_t id);
    std::int64_t take();

private:
    std::int64_t next_;
    bool exhausted_ = false;
};

// The deepest nesting of elements a manifest is written with: a manifest of ours nests seven
// (MPD, Period, AdaptationSet, Representation, SegmentList, SegmentTimeline, S), and every line
// is indented by its depth, so that a deeper one would be written out far larger than it was read.
inline constexpr int maximumMPDDepth = 32;

// The deepest nesting a manifest is indented for: ours nest seven, and a manifest of a deeper
// one is written with a line an element and no indentation.
inline constexpr int maximumIndentedMPDDepth = 10;

// The document without a standalone flag, pretty-printed, empty elements as "<Name ... />".
// Throws QuarloError::manifest for a document nested deeper than maximumMPDDepth, before
// anything is written.
std::string serializeMPD(pugi::xml_document& document);

} // namespace QuarloCore
