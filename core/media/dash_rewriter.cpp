#include "media/dash_rewriter.h"

#include "foundation/quarlo_error.h"
#include "media/mpd_document.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace QuarloCore::DASHRewriter {
namespace {

bool named(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == name;
}

std::string rangeText(const ByteRange& range) {
    const std::uint64_t last = range.length == 0 ? range.offset : range.offset + range.length - 1;
    return std::to_string(range.offset) + "-" + std::to_string(last);
}

// The repeat count of an S element: 0 when absent or not a whole number, negative for a repeat
// to the period's end.
long long repeatOf(pugi::xml_node s) {
    long long repeat = 0;
    const std::string_view text = s.attribute("r").value();
    if (text.empty()) return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), repeat);
    return error == std::errc() && end == text.data() + text.size() ? repeat : 0;
}

// The segments a timeline names: how many its repeat counts give (the largest count for a sum
// past 64 bits), and whether a repeat runs to the period's end, which then adds any number.
struct TimelineCount {
    std::uint64_t fixed = 0;
    bool open = false;
};

TimelineCount timelineCount(pugi::xml_node timeline) {
    TimelineCount count;
    for (pugi::xml_node s = timeline.child("S"); s; s = s.next_sibling("S")) {
        const long long repeat = repeatOf(s);
        if (repeat < 0) count.open = true;
        const std::uint64_t segments = repeat < 0 ? 1 : static_cast<std::uint64_t>(repeat) + 1;
        if (__builtin_add_overflow(count.fixed, segments, &count.fixed)) count.fixed = UINT64_MAX;
    }
    return count;
}

std::optional<std::uint64_t> unsignedAttribute(pugi::xml_node node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The timeline with every segment as an S element of its own, its start and duration written
// out: the same times as the repeat counts give, which players of a SegmentList follow
// segment by segment. A repeat to the period's end repeats up to `segmentCount` segments, and no
// more than `segmentCount` are written in all.
void appendExpandedTimeline(pugi::xml_node list, pugi::xml_node timeline, std::size_t segmentCount) {
    pugi::xml_node expanded = list.append_child("SegmentTimeline");
    std::uint64_t time = 0;
    std::size_t written = 0;
    for (pugi::xml_node s = timeline.child("S"); s && written < segmentCount; s = s.next_sibling("S")) {
        if (const auto start = unsignedAttribute(s, "t")) time = *start;
        const std::uint64_t duration = unsignedAttribute(s, "d").value_or(0);
        const long long repeat = repeatOf(s);
        const std::size_t left = segmentCount - written;
        const std::size_t copies =
            repeat < 0
                ? left
                : static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(repeat), left - 1) + 1);
        for (std::size_t i = 0; i < copies; ++i) {
            pugi::xml_node one = expanded.append_child("S");
            one.append_attribute("t") = std::to_string(time).c_str();
            one.append_attribute("d") = std::to_string(duration).c_str();
            for (pugi::xml_attribute attribute : s.attributes()) {
                const std::string_view name = attribute.name();
                if (name != "t" && name != "d" && name != "r")
                    one.append_attribute(attribute.name()) = attribute.value();
            }
            time += duration;
            ++written;
        }
    }
}

std::string streamDirectory(pugi::xml_node segmentTemplate) {
    const std::string initialization = segmentTemplate.attribute("initialization").value();
    const std::size_t slash = initialization.rfind('/');
    return slash == std::string::npos ? std::string() : initialization.substr(0, slash);
}

void replaceTemplate(pugi::xml_node representation, pugi::xml_node segmentTemplate, const StreamLayout& layout) {
    pugi::xml_node list = segmentTemplate.parent() == representation
                              ? representation.insert_child_before("SegmentList", segmentTemplate)
                              : representation.append_child("SegmentList");
    for (pugi::xml_attribute attribute : segmentTemplate.attributes()) {
        const std::string_view name = attribute.name();
        if (name == "initialization" || name == "media" || name == "index" || name == "bitstreamSwitching") continue;
        list.append_attribute(attribute.name()) = attribute.value();
    }
    pugi::xml_node initialization = list.append_child("Initialization");
    initialization.append_attribute("sourceURL") = layout.initSegment.file.c_str();
    initialization.append_attribute("range") = rangeText(layout.initSegment).c_str();
    if (pugi::xml_node timeline = segmentTemplate.child("SegmentTimeline"))
        appendExpandedTimeline(list, timeline, layout.segments.size());
    for (const auto& segment : layout.segments) {
        pugi::xml_node url = list.append_child("SegmentURL");
        url.append_attribute("media") = segment.file.c_str();
        url.append_attribute("mediaRange") = rangeText(segment).c_str();
    }
    if (segmentTemplate.parent() == representation) representation.remove_child(segmentTemplate);
}

std::string_view contentType(pugi::xml_node set) {
    const std::string_view type = set.attribute("contentType").value();
    if (!type.empty()) return type;
    const std::string_view mime = set.attribute("mimeType").value();
    return mime.substr(0, mime.find('/'));
}

// The channel count of an audio set, from its own or its first representation's channel
// configuration; sets without one come last.
unsigned channelCount(pugi::xml_node set) {
    pugi::xml_node configuration = set.child("AudioChannelConfiguration");
    if (!configuration) configuration = set.child("Representation").child("AudioChannelConfiguration");
    return unsignedAttribute(configuration, "value").value_or(~0u);
}

// The packager writes the audio sets in no fixed order: they are put in order of their
// channels (stereo first), one after the other where the first of them stood.
void orderAudioSets(pugi::xml_node period) {
    std::vector<pugi::xml_node> sets;
    for (pugi::xml_node child : period.children("AdaptationSet"))
        if (contentType(child) == "audio") sets.push_back(child);
    if (sets.size() < 2) return;
    pugi::xml_node anchor = sets.front().previous_sibling();
    std::stable_sort(sets.begin(), sets.end(),
                     [](pugi::xml_node a, pugi::xml_node b) { return channelCount(a) < channelCount(b); });
    for (pugi::xml_node set : sets) {
        anchor = anchor ? period.insert_move_after(set, anchor) : period.prepend_move(set);
    }
}

void setRepeat(pugi::xml_node s, long long repeat) {
    if (repeat == 0)
        s.remove_attribute("r");
    else if (pugi::xml_attribute r = s.attribute("r"))
        r.set_value(std::to_string(repeat).c_str());
    else
        s.append_attribute("r") = std::to_string(repeat).c_str();
}

// An S element of duration `duration` after `after`, taking `start` as its t when given.
void insertSegmentAfter(pugi::xml_node timeline, pugi::xml_node after, std::optional<std::uint64_t> start,
                        std::uint64_t duration) {
    pugi::xml_node s = timeline.insert_child_after("S", after);
    if (start) s.append_attribute("t") = std::to_string(*start).c_str();
    s.append_attribute("d") = std::to_string(duration).c_str();
}

// Makes the timeline's last two segments one; false when it does not end in two segments of
// known durations (or in a repeat to the period's end).
bool foldLastTwo(pugi::xml_node timeline) {
    pugi::xml_node last;
    for (pugi::xml_node s = timeline.child("S"); s; s = s.next_sibling("S")) last = s;
    if (!last) return false;
    const long long repeat = repeatOf(last);
    const auto duration = unsignedAttribute(last, "d");
    if (repeat < 0 || !duration) return false;
    std::uint64_t joined = 0;
    if (repeat >= 1) {
        // Both are repeats of the last element: it keeps the others, and the two follow as one.
        if (__builtin_add_overflow(*duration, *duration, &joined)) return false;
        if (repeat == 1) {
            insertSegmentAfter(timeline, last, unsignedAttribute(last, "t"), joined);
            timeline.remove_child(last);
        } else {
            setRepeat(last, repeat - 2);
            insertSegmentAfter(timeline, last, std::nullopt, joined);
        }
        return true;
    }
    pugi::xml_node before = last.previous_sibling("S");
    if (!before) return false;
    const long long beforeRepeat = repeatOf(before);
    const auto beforeDuration = unsignedAttribute(before, "d");
    if (beforeRepeat < 0 || !beforeDuration || __builtin_add_overflow(*beforeDuration, *duration, &joined))
        return false;
    if (beforeRepeat == 0) {
        before.attribute("d").set_value(std::to_string(joined).c_str());
    } else {
        setRepeat(before, beforeRepeat - 1);
        insertSegmentAfter(timeline, before, std::nullopt, joined);
    }
    timeline.remove_child(last);
    return true;
}

} // namespace

std::string foldLastSegments(std::string_view manifest, const std::vector<std::string>& directories) {
    MPDDocument mpd = parseMPDPeriod(manifest);
    std::vector<std::string> folded;
    for (pugi::xml_node element : descendantElements(mpd.document->document_element())) {
        if (!named(element, "SegmentTemplate")) continue;
        const std::string directory = streamDirectory(element);
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) continue;
        if (!foldLastTwo(element.child("SegmentTimeline")))
            throw QuarloError::manifest("the DASH stream “" + directory + "” has no last two segments to join");
        folded.push_back(directory);
    }
    for (const auto& directory : directories)
        if (std::find(folded.begin(), folded.end(), directory) == folded.end())
            throw QuarloError::manifest("the DASH stream “" + directory + "” has no segment template");
    return serializeMPD(*mpd.document);
}

std::string rewrite(std::string_view manifest, const std::vector<StreamLayout>& layouts) {
    MPDDocument mpd = parseMPDPeriod(manifest);
    // Collected first: replacing a template frees its nodes.
    std::vector<pugi::xml_node> representations;
    for (pugi::xml_node element : descendantElements(mpd.document->document_element())) {
        if (named(element, "Representation")) representations.push_back(element);
    }
    std::vector<pugi::xml_node> sharedTemplates;
    for (pugi::xml_node element : representations) {
        pugi::xml_node segmentTemplate = element.child("SegmentTemplate");
        if (!segmentTemplate) {
            segmentTemplate = element.parent().child("SegmentTemplate");
            if (!segmentTemplate) continue;
            if (std::find(sharedTemplates.begin(), sharedTemplates.end(), segmentTemplate) == sharedTemplates.end())
                sharedTemplates.push_back(segmentTemplate);
        }
        const std::string directory = streamDirectory(segmentTemplate);
        const StreamLayout* layout = nullptr;
        for (const auto& candidate : layouts) {
            if (candidate.directory == directory) layout = &candidate;
        }
        if (layout == nullptr) throw QuarloError::manifest("the DASH stream “" + directory + "” has no chunk layout");
        if (pugi::xml_node timeline = segmentTemplate.child("SegmentTimeline")) {
            const TimelineCount count = timelineCount(timeline);
            if (!count.open && count.fixed < layout->segments.size())
                throw QuarloError::manifest("the DASH stream “" + directory +
                                            "” has fewer segments than the packaged stream");
            if (count.fixed > layout->segments.size())
                throw QuarloError::manifest("the DASH stream “" + directory +
                                            "” has more segments than the packaged stream");
        }
        replaceTemplate(element, segmentTemplate, *layout);
    }
    for (pugi::xml_node segmentTemplate : sharedTemplates) segmentTemplate.parent().remove_child(segmentTemplate);
    orderAudioSets(mpd.period);
    return serializeMPD(*mpd.document);
}

} // namespace QuarloCore::DASHRewriter
