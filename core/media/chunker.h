// Packs a packaged stream's init segment and media segments into a few large chunk files,
// so that a published stream is a handful of objects addressed by byte ranges.
#pragma once

#include "media/packager.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuarloCore {

// Bytes [offset, offset + length) of a file named relative to the publish directory.
struct ByteRange {
    std::string file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// Where a stream's pieces lie after chunking.
struct StreamLayout {
    std::string directory;
    ByteRange initSegment;
    std::vector<ByteRange> segments;
    bool operator==(const StreamLayout&) const = default;

    // The chunk file names in order (the init segment's, then each segment's), each once.
    std::vector<std::string> files() const;
};

namespace Chunker {

inline constexpr std::uint64_t defaultMaxChunkBytes = 268435456; // 256 MiB

// One piece (the init segment or a media segment) and its place in a chunk file.
struct PlannedPiece {
    std::filesystem::path source; // in the package directory
    ByteRange target;
    bool operator==(const PlannedPiece&) const = default;
};

// The pieces of one stream, in order: the init segment, then segments 1 to n.
struct Plan {
    std::string directory;
    std::vector<PlannedPiece> pieces;
    bool operator==(const Plan&) const = default;

    StreamLayout layout() const;
};

// Lists "init.mp4" and the segments "1.m4s" … "n.m4s" of the stream and places them, in
// order, into chunk files "001.mp4", "002.mp4", … of the stream's directory, a new file
// whenever the next piece would make the current one larger than `maxChunkBytes` (a piece
// larger than that gets a file of its own). Throws QuarloError::tool ("packager") for a
// missing init segment, no segments, a segment file not named by a number, or a missing
// number.
Plan plan(const PackagedStream& stream, const std::filesystem::path& packageDirectory,
          std::uint64_t maxChunkBytes = defaultMaxChunkBytes);

// Writes the chunk files of a plan into `publishDirectory`. Throws QuarloError::tool
// ("packager") when a piece no longer has the size it was planned with, and the file
// system's errors.
Async<StreamLayout> write(Plan plan, std::filesystem::path publishDirectory);

// Takes the last segment of a packaged stream into the one before it: its fragments (every box
// but "styp" and "sidx") are appended to that segment's file, whose index ("sidx") of one
// reference then spans them and their duration, and its file is removed. Throws
// QuarloError::tool ("packager") for a stream of fewer than two segments or a segment that does
// not read as boxes, with the errors of `plan` and the file system's.
void joinLastSegment(const PackagedStream& stream, const std::filesystem::path& packageDirectory);

// plan, then write.
Async<StreamLayout> chunk(PackagedStream stream, std::filesystem::path packageDirectory,
                          std::filesystem::path publishDirectory, std::uint64_t maxChunkBytes = defaultMaxChunkBytes);

} // namespace Chunker
} // namespace QuarloCore
