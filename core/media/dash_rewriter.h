// Rewrites the packaged DASH manifest so that each stream's segments are byte ranges of the
// stream's chunk files.
#pragma once

#include "media/chunker.h"

#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore::DASHRewriter {

// Each Representation's SegmentTemplate (its own, or its AdaptationSet's) becomes a
// SegmentList of the same timing: an Initialization with the init segment's chunk file and
// range, the timeline with one S element (start and duration) per segment in place of repeat
// counts, and one SegmentURL with chunk file and mediaRange per segment. The
// stream is the directory of the template's initialization; Representations without a
// template stay as they are. Throws QuarloError::manifest for a manifest that does not read
// (parseMPDPeriod), a stream without a layout, or a timeline with other than the layout's
// number of segments. Written by serializeMPD.
std::string rewrite(std::string_view manifest, const std::vector<StreamLayout>& layouts);

// The manifest with the last two segments of each named stream (the directory of a
// SegmentTemplate's initialization, as `rewrite` finds it) made one, as
// HLSRewriter::foldShortLastSegment makes them in the stream's playlist: the timeline's last
// duration added to the one before, repeat counts split where the two stood in one S element.
// Throws the errors of parseMPDPeriod, and QuarloError::manifest for a named stream without a
// template whose timeline ends in two segments of known durations. Written by serializeMPD.
std::string foldLastSegments(std::string_view manifest, const std::vector<std::string>& directories);

} // namespace QuarloCore::DASHRewriter
