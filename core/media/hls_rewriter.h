// Rewrites a packaged HLS media playlist so that its init segment and its segments are byte
// ranges of the stream's chunk files.
#pragma once

#include "media/chunker.h"

#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore::HLSRewriter {

// The playlist's EXT-X-MAP becomes URI and BYTERANGE of the layout's init segment (one is put
// before the first segment when there is none); the n-th segment URI becomes an
// EXT-X-BYTERANGE line and the chunk file of the layout's n-th segment, in place of any range
// the playlist gave it (so a rewritten playlist rewritten again stays as it is). Lines end in LF.
// Throws QuarloError::manifest "media playlist has fewer segments than the packaged stream"
// (or "more segments").
std::string rewrite(std::string_view playlist, const StreamLayout& layout);

// The packager cuts a stream's last segment where the stream ends, however short, and a player
// may stall before a sliver of a frame or two. A media playlist's last segment shorter than
// `minimumSeconds`, after at least one other, is taken into the one before: that segment's
// EXTINF becomes the sum of the two (three decimals), the last segment's lines go, and the
// target duration rises to the sum rounded when it is less. None when nothing is folded (one
// segment, a last segment long enough, a duration that does not read, or a tag other than
// EXTINF before the last segment's URI, whose meaning the fold could lose).
std::optional<std::string> foldShortLastSegment(std::string_view playlist, double minimumSeconds);

// The packager writes a master's audio renditions in no fixed order and marks none of them as
// the default, so players would pick stereo or surround by chance. The audio renditions are
// put in order of their channels (stereo first, a rendition without CHANNELS last, the order of
// the rest kept), where the master had them; the first gets DEFAULT=YES, the others DEFAULT=NO,
// and each AUTOSELECT=YES,
// written after NAME. Every other line stays as it was.
std::string defaultAudioFirst(std::string_view master);

} // namespace QuarloCore::HLSRewriter
