// Rewrites a packaged HLS media playlist so that its init segment and its segments are byte
// ranges of the stream's chunk files.
#pragma once

#include "media/chunker.h"

#include <string>
#include <string_view>

namespace QuarloCore::HLSRewriter {

// The playlist's EXT-X-MAP becomes URI and BYTERANGE of the layout's init segment (one is put
// before the first segment when there is none); the n-th segment URI becomes an
// EXT-X-BYTERANGE line and the chunk file of the layout's n-th segment. Lines end in LF.
// Throws QuarloError::manifest "media playlist has fewer segments than the packaged stream"
// (or "more segments").
std::string rewrite(std::string_view playlist, const StreamLayout& layout);

} // namespace QuarloCore::HLSRewriter
