#include "media/chunker.h"

#include "foundation/quarlo_error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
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

Plan plan(const PackagedStream& stream, const std::filesystem::path& packageDirectory, std::uint64_t maxChunkBytes) {
    const std::string& directory = stream.directoryName;
    const std::filesystem::path source = packageDirectory / directory;
    const std::filesystem::path init = source / "init.mp4";
    if (!std::filesystem::is_regular_file(init)) throw streamError(directory, "has no init segment");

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

    std::vector<std::filesystem::path> sources{init};
    for (const auto& [number, path] : segments) sources.push_back(path);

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
