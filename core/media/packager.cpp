#include "media/packager.h"

#include "foundation/quarlo_error.h"
#include "media/chunker.h"
#include "media/dash_rewriter.h"
#include "media/hls_rewriter.h"
#include "media/tool_runner.h"
#include "platform/files.h"

#include <cmath>
#include <sstream>

namespace QuarloCore::Packager {
namespace {

std::string checkedPath(const std::filesystem::path& path) {
    std::string text = path.string();
    // The descriptor's fields are separated by commas and cannot quote one.
    if (text.find(',') != std::string::npos)
        throw QuarloError::tool("packager", "cannot package “" + text + "”: its path holds a comma");
    return text;
}

std::string descriptor(const std::filesystem::path& input, const std::string& streamType,
                       const std::string& directoryName, const std::filesystem::path& outputDirectory) {
    const std::filesystem::path directory = outputDirectory / directoryName;
    return "in=" + checkedPath(input) + ",stream=" + streamType +
           ",init_segment=" + checkedPath(directory / "init.mp4") +
           ",segment_template=" + checkedPath(directory / "$Number$.m4s") + ",playlist_name=" + directoryName + ".m3u8";
}

std::string decimal(double value) {
    if (std::floor(value) == value && std::abs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    std::ostringstream out;
    out.precision(6);
    out << value;
    return out.str();
}

} // namespace

std::vector<PackagedStream> streams(const std::vector<EncodedRung>& rungs, const std::vector<EncodedAudio>& audio) {
    std::vector<PackagedStream> result;
    for (const auto& rung : rungs) result.push_back({"v_" + rung.rung.id});
    for (const auto& rendition : audio) result.push_back({"a_" + rendition.rendition.name});
    return result;
}

std::vector<std::string> arguments(const std::vector<EncodedRung>& rungs, const std::vector<EncodedAudio>& audio,
                                   double segmentDuration, const std::filesystem::path& outputDirectory) {
    if (outputDirectory.string().find('$') != std::string::npos)
        throw QuarloError::tool("packager",
                                "cannot package into “" + outputDirectory.string() + "”: its path holds a “$”");
    std::vector<std::string> args;
    for (const auto& rung : rungs) args.push_back(descriptor(rung.file, "video", "v_" + rung.rung.id, outputDirectory));
    for (const auto& rendition : audio) {
        const std::string name = rendition.rendition.name;
        // Each channel layout is an adaptation set of its own in DASH, stereo the main one, so
        // that a player never switches between layouts by bandwidth in mid-play.
        const bool isStereo = rendition.rendition.channels <= 2;
        args.push_back(descriptor(rendition.file, "audio", "a_" + name, outputDirectory) + ",hls_group_id=" +
                       audioGroupID + ",hls_name=" + name + ",dash_roles=" + (isStereo ? "main" : "alternate"));
    }
    args.insert(args.end(), {"--segment_duration", decimal(segmentDuration), "--hls_master_playlist_output",
                             checkedPath(outputDirectory / "master.m3u8"), "--mpd_output",
                             checkedPath(outputDirectory / "manifest.mpd"), "--generate_static_live_mpd"});
    return args;
}

void foldShortLastSegments(const std::vector<PackagedStream>& streams, const std::filesystem::path& outputDirectory) {
    std::vector<std::string> folded;
    for (const auto& stream : streams) {
        const std::filesystem::path playlist = outputDirectory / stream.playlistName();
        auto shorter = HLSRewriter::foldShortLastSegment(readTextFile(playlist), minimumLastSegmentSeconds);
        if (!shorter) continue;
        Chunker::joinLastSegment(stream, outputDirectory);
        writeFileAtomically(playlist, *shorter);
        folded.push_back(stream.directoryName);
    }
    if (folded.empty()) return;
    const std::filesystem::path manifest = outputDirectory / "manifest.mpd";
    writeFileAtomically(manifest, DASHRewriter::foldLastSegments(readTextFile(manifest), folded));
}

Async<std::vector<PackagedStream>> run(std::vector<EncodedRung> rungs, std::vector<EncodedAudio> audio, Tools tools,
                                       double segmentDuration, std::filesystem::path outputDirectory) {
    co_await checkCancellation();
    std::vector<std::string> args = arguments(rungs, audio, segmentDuration, outputDirectory);
    std::vector<PackagedStream> result = streams(rungs, audio);
    for (const auto& stream : result) std::filesystem::create_directories(outputDirectory / stream.directoryName);
    co_await ToolRunner::run("packager", tools.packager, std::move(args));
    co_await checkCancellation();
    foldShortLastSegments(result, outputDirectory);
    co_return result;
}

} // namespace QuarloCore::Packager
