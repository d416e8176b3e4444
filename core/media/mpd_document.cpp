#include "media/mpd_document.h"

#include "foundation/quarlo_error.h"
#include "foundation/xml_nesting.h"

#include <algorithm>
#include <limits>
#include <string>

namespace QuarloCore {

namespace {

QuarloError tooDeep() {
    return QuarloError::manifest("the MPD nests its elements more than " + std::to_string(maximumMPDDepth) +
                                 " deep, deeper than a manifest is written");
}

} // namespace

MPDDocument parseMPDPeriod(std::string_view text) {
    // Measured before it is read: a tree of elements that never close takes many times the text.
    if (xmlNesting(text).deepest > maximumMPDDepth) throw tooDeep();
    MPDDocument result{std::make_unique<pugi::xml_document>(), {}};
    // pugixml expands only the predefined and numeric entities; a document type declaration
    // is read past, never followed.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;
    const pugi::xml_parse_result parsed =
        result.document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!parsed) throw QuarloError::manifest(std::string("MPD XML: ") + parsed.description());
    const pugi::xml_node root = result.document->document_element();
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && std::string_view(child.name()) == "Period") {
            result.period = child;
            break;
        }
    }
    if (!result.period) throw QuarloError::manifest("the MPD has no Period");
    return result;
}

std::vector<pugi::xml_node> descendantElements(pugi::xml_node element) {
    std::vector<pugi::xml_node> elements;
    // Iterative pre-order walk, so deep documents cannot exhaust the stack.
    pugi::xml_node node = element.first_child();
    while (node) {
        if (node.type() == pugi::node_element) elements.push_back(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) node = node.parent();
        if (!node || node == element) break;
        node = node.next_sibling();
    }
    return elements;
}

void rebaseMediaReferences(pugi::xml_node element, std::string_view subfolder) {
    const std::string prefix = std::string(subfolder) + "/";
    for (pugi::xml_node node : descendantElements(element)) {
        const std::string_view name = node.name();
        if (name == "Initialization" || name == "SegmentURL") {
            pugi::xml_attribute reference = node.attribute(name == "Initialization" ? "sourceURL" : "media");
            if (reference && *reference.value()) reference.set_value((prefix + reference.value()).c_str());
        } else if (name == "BaseURL") {
            node.text().set((prefix + node.text().get()).c_str());
        }
    }
}

namespace {

// The depth of the deepest node, from 1 for the document's own children; the walk stops past
// maximumMPDDepth.
class DepthMeasure : public pugi::xml_tree_walker {
public:
    int deepest = 0;
    bool for_each(pugi::xml_node&) override {
        deepest = std::max(deepest, depth() + 1);
        return deepest <= maximumMPDDepth;
    }
};

} // namespace

std::string serializeMPD(pugi::xml_document& document) {
    DepthMeasure measure;
    document.traverse(measure);
    if (measure.deepest > maximumMPDDepth) throw tooDeep();
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) node.remove_attribute("standalone");
    }
    // Written straight into the text, with no stream's copy beside it.
    struct TextWriter : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    } out;
    // Indented by depth as deep as manifests are written; a deeper one gets a line an element and
    // no indentation, so that its text stays within a small multiple of what was read.
    document.save(out, measure.deepest <= maximumIndentedMPDDepth ? "  " : "", pugi::format_indent,
                  pugi::encoding_utf8);
    return std::move(out.text);
}

void MPDIDSupply::note(std::int64_t id) {
    if (id == std::numeric_limits<std::int64_t>::max())
        exhausted_ = true;
    else
        next_ = std::max(next_, id + 1);
}

std::int64_t MPDIDSupply::take() {
    if (exhausted_)
        throw QuarloError::manifest("the MPD has an id of " + std::to_string(std::numeric_limits<std::int64_t>::max()) +
                                    ", which leaves no id for another set");
    const std::int64_t id = next_;
    if (id == std::numeric_limits<std::int64_t>::max())
        exhausted_ = true;
    else
        ++next_;
    return id;
}

} // namespace QuarloCore
