#include "media/chunker.h"

#include "foundation/quarlo_error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace QuarloCore {

std::vector<std::string> StreamLayout::files() const {
    std::vector<std::string> names;
    auto add = [&](const std::string& file) {
        if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
    };
    add(initSegment.file);
    for (const auto& segment : segments) add(segment.file);
    return names;
}

namespace Chunker {
namespace {

QuarloError streamError(const std::string& directory, const std::string& problem) {
    return QuarloError::tool("packager", "the packaged stream “" + directory + "” " + problem);
}

std::string chunkName(const std::string& directory, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.mp4", number);
    return directory + "/" + name;
}

// The segment number of a name "n.m4s" (n from 1, no sign or leading zero); 0 otherwise.
std::uint64_t segmentNumber(const std::string& name) {
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.empty() || stem.front() == '0') return 0;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    if (error != std::errc() || end != stem.data() + stem.size()) return 0;
    return number;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::filesystem::path& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file)
        throw std::filesystem::filesystem_error("cannot open file", path,
                                                std::error_code(errno, std::generic_category()));
    return file;
}

} // namespace

StreamLayout Plan::layout() const {
    StreamLayout result;
    result.directory = directory;
    if (!pieces.empty()) result.initSegment = pieces.front().target;
    for (std::size_t i = 1; i < pieces.size(); ++i) result.segments.push_back(pieces[i].target);
    return result;
}

namespace {

// The segments "1.m4s" … "n.m4s" of a stream, in order, with the errors of `plan`.
std::vector<std::filesystem::path> segmentFiles(const std::string& directory, const std::filesystem::path& source) {
    std::map<std::uint64_t, std::filesystem::path> segments;
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".m4s") != 0) continue;
        const std::uint64_t number = segmentNumber(name);
        if (number == 0) throw streamError(directory, "has a segment named “" + name + "”");
        segments.emplace(number, entry.path());
    }
    if (segments.empty()) throw streamError(directory, "has no segments");
    std::uint64_t expected = 1;
    for (const auto& [number, path] : segments) {
        if (number != expected) throw streamError(directory, "has no segment " + std::to_string(expected));
        ++expected;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& [number, path] : segments) files.push_back(path);
    return files;
}

} // namespace

Plan plan(const PackagedStream& stream, const std::filesystem::path& packageDirectory, std::uint64_t maxChunkBytes) {
    const std::string& directory = stream.directoryName;
    const std::filesystem::path source = packageDirectory / directory;
    const std::filesystem::path init = source / "init.mp4";
    if (!std::filesystem::is_regular_file(init)) throw streamError(directory, "has no init segment");

    std::vector<std::filesystem::path> sources{init};
    for (auto& path : segmentFiles(directory, source)) sources.push_back(std::move(path));

    Plan result{directory, {}};
    int chunk = 1;
    std::uint64_t used = 0;
    for (const auto& path : sources) {
        const std::uint64_t size = std::filesystem::file_size(path);
        if (used > 0 && used + size > maxChunkBytes) {
            ++chunk;
            used = 0;
        }
        result.pieces.push_back({path, ByteRange{chunkName(directory, chunk), used, size}});
        used += size;
    }
    return result;
}

namespace {

// A top-level box of a segment file.
struct Box {
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

void putBigEndian32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void readExactly(std::FILE* file, const std::filesystem::path& path, std::uint64_t offset, unsigned char* into,
                 std::size_t length) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(into, 1, length, file) != length)
        throw std::filesystem::filesystem_error("cannot read file", path,
                                                std::error_code(errno, std::generic_category()));
}

// The top-level boxes of a segment file, each within the file.
std::vector<Box> boxesOf(std::FILE* file, const std::filesystem::path& path, const std::string& directory) {
    const std::uint64_t fileSize = std::filesystem::file_size(path);
    const auto unreadable = [&] {
        return streamError(directory, "has a segment “" + path.filename().string() + "” that does not read as boxes");
    };
    std::vector<Box> boxes;
    for (std::uint64_t offset = 0; offset < fileSize;) {
        if (fileSize - offset < 8) throw unreadable();
        unsigned char header[16];
        readExactly(file, path, offset, header, 8);
        std::uint64_t size = bigEndian32(header);
        if (size == 1) {
            if (fileSize - offset < 16) throw unreadable();
            readExactly(file, path, offset + 8, header + 8, 8);
            size = std::uint64_t(bigEndian32(header + 8)) << 32 | bigEndian32(header + 12);
        } else if (size == 0) {
            size = fileSize - offset;
        }
        if (size < 8 || size > fileSize - offset) throw unreadable();
        boxes.push_back({std::string(reinterpret_cast<const char*>(header) + 4, 4), offset, size});
        offset += size;
    }
    return boxes;
}

// The place of the one reference of a segment index ("sidx") and the index's timescale; none for
// an index of another form.
struct SingleReference {
    std::uint64_t offset = 0; // of the reference's size field in the file
    std::uint32_t timescale = 0;
    std::uint32_t referencedSize = 0;
    std::uint32_t duration = 0;
};

std::optional<SingleReference> singleReference(std::FILE* file, const std::filesystem::path& path, const Box& sidx) {
    unsigned char body[44];
    if (sidx.size < 8 + 32) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(sidx.size - 8, sizeof body));
    readExactly(file, path, sidx.offset + 8, body, length);
    const unsigned version = body[0];
    // version and flags, reference_ID, timescale, earliest time and first offset (32 or 64 bits
    // each), reserved, reference_count, then the references of 12 bytes.
    const std::size_t reserved = version == 0 ? 20 : 28;
    if (version > 1 || length < reserved + 4 + 12) return std::nullopt;
    if ((std::uint32_t(body[reserved + 2]) << 8 | body[reserved + 3]) != 1) return std::nullopt;
    const std::uint32_t reference = bigEndian32(body + reserved + 4);
    if (reference >> 31) return std::nullopt; // a reference to another index
    return SingleReference{sidx.offset + 8 + reserved + 4, bigEndian32(body + 8), reference,
                           bigEndian32(body + reserved + 8)};
}

std::optional<Box> firstBox(const std::vector<Box>& boxes, std::string_view type) {
    for (const auto& box : boxes)
        if (box.type == type) return box;
    return std::nullopt;
}

} // namespace

void joinLastSegment(const PackagedStream& stream, const std::filesystem::path& packageDirectory) {
    const std::string& directory = stream.directoryName;
    const std::vector<std::filesystem::path> segments = segmentFiles(directory, packageDirectory / directory);
    if (segments.size() < 2) throw streamError(directory, "has no segment before its last to join it to");
    const std::filesystem::path& before = segments[segments.size() - 2];
    const std::filesystem::path& last = segments.back();

    File tail = openFile(last, "rb");
    const std::vector<Box> tailBoxes = boxesOf(tail.get(), last, directory);
    File head = openFile(before, "r+b");
    const std::vector<Box> headBoxes = boxesOf(head.get(), before, directory);

    std::vector<unsigned char> fragments;
    for (const auto& box : tailBoxes) {
        if (box.type == "styp" || box.type == "sidx") continue;
        const std::size_t at = fragments.size();
        fragments.resize(at + static_cast<std::size_t>(box.size));
        readExactly(tail.get(), last, box.offset, fragments.data() + at, static_cast<std::size_t>(box.size));
    }

    // The index of the segment before then spans both, when both have one of a single reference.
    const auto headIndex = firstBox(headBoxes, "sidx"), tailIndex = firstBox(tailBoxes, "sidx");
    const auto headReference = headIndex ? singleReference(head.get(), before, *headIndex) : std::nullopt;
    const auto tailReference = tailIndex ? singleReference(tail.get(), last, *tailIndex) : std::nullopt;
    std::uint32_t size = 0, duration = 0;
    if (headReference && tailReference && headReference->timescale == tailReference->timescale &&
        fragments.size() < (1u << 31) &&
        !__builtin_add_overflow(headReference->referencedSize, static_cast<std::uint32_t>(fragments.size()), &size) &&
        size < (1u << 31) && !__builtin_add_overflow(headReference->duration, tailReference->duration, &duration)) {
        unsigned char fields[8];
        putBigEndian32(fields, size);
        putBigEndian32(fields + 4, duration);
        if (std::fseek(head.get(), static_cast<long>(headReference->offset), SEEK_SET) != 0 ||
            std::fwrite(fields, 1, sizeof fields, head.get()) != sizeof fields)
            throw std::filesystem::filesystem_error("cannot write file", before,
                                                    std::error_code(errno, std::generic_category()));
    }
    if (std::fseek(head.get(), 0, SEEK_END) != 0 ||
        std::fwrite(fragments.data(), 1, fragments.size(), head.get()) != fragments.size() ||
        std::fclose(head.release()) != 0)
        throw std::filesystem::filesystem_error("cannot write file", before,
                                                std::error_code(errno, std::generic_category()));
    tail.reset();
    std::filesystem::remove(last);
}

Async<StreamLayout> write(Plan plan, std::filesystem::path publishDirectory) {
    co_await checkCancellation();
    std::filesystem::create_directories(publishDirectory / plan.directory);
    std::vector<char> buffer(1 << 20);
    File output;
    std::string outputName;
    for (const auto& piece : plan.pieces) {
        co_await checkCancellation();
        const std::filesystem::path target = publishDirectory / piece.target.file;
        if (piece.target.file != outputName) {
            if (output && std::fclose(output.release()) != 0)
                throw std::filesystem::filesystem_error("cannot write file", publishDirectory / outputName,
                                                        std::error_code(errno, std::generic_category()));
            output = openFile(target, "wb");
            outputName = piece.target.file;
        }
        File input = openFile(piece.source, "rb");
        std::uint64_t copied = 0;
        for (;;) {
            const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), input.get());
            if (read == 0) {
                if (std::ferror(input.get()))
                    throw std::filesystem::filesystem_error("cannot read file", piece.source,
                                                            std::error_code(errno, std::generic_category()));
                break;
            }
            copied += read;
            if (copied > piece.target.length) break;
            if (std::fwrite(buffer.data(), 1, read, output.get()) != read)
                throw std::filesystem::filesystem_error("cannot write file", target,
                                                        std::error_code(errno, std::generic_category()));
        }
        if (copied != piece.target.length)
            throw QuarloError::tool("packager", "the segment “" + plan.directory + "/" +
                                                    piece.source.filename().string() +
                                                    "” changed size while it was packed");
    }
    if (output && std::fclose(output.release()) != 0)
        throw std::filesystem::filesystem_error("cannot write file", publishDirectory / outputName,
                                                std::error_code(errno, std::generic_category()));
    co_return plan.layout();
}

Async<StreamLayout> chunk(PackagedStream stream, std::filesystem::path packageDirectory,
                          std::filesystem::path publishDirectory, std::uint64_t maxChunkBytes) {
    co_await checkCancellation();
    Plan planned = plan(stream, packageDirectory, maxChunkBytes);
    co_return co_await write(std::move(planned), std::move(publishDirectory));
}

} // namespace Chunker
} // namespace QuarloCore
