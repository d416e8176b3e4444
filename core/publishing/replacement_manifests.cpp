#include "publishing/replacement_manifests.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/naming.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "platform/files.h"
#include "publishing/built_folder.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"

#include <system_error>

namespace QuarloCore {

namespace {

constexpr const char* masterName = "master.m3u8";
constexpr const char* mpdName = "manifest.mpd";

std::string rebasedTagLine(const std::string& line, const std::string& prefix) {
    static constexpr std::string_view uri = "URI=\"";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = line.find(uri); at != std::string::npos; at = line.find(uri, from)) {
        result.append(line, from, at + uri.size() - from);
        result += prefix;
        from = at + uri.size();
    }
    result.append(line, from, std::string::npos);
    return result;
}

// The file's text; bytes that are not UTF-8 fail as the file system fails a text read.
std::string readUTF8File(const std::filesystem::path& file) {
    const Bytes bytes = readFile(file);
    std::string text(bytes.begin(), bytes.end());
    if (decodeUTF8Lossy(bytes) != text)
        throw std::filesystem::filesystem_error("the file is not UTF-8 text", file,
                                                std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

} // namespace

std::string newReplacementSubfolder() { return "r-" + Naming::randomSuffix(); }

std::string rebaseMasterPlaylist(std::string_view subfolder, std::string_view text) {
    const std::string prefix = std::string(subfolder) + "/";
    std::vector<std::string> lines = playlistLines(text);
    for (auto& line : lines) {
        if (line.starts_with("#"))
            line = rebasedTagLine(line, prefix);
        else if (!line.empty())
            line = prefix + line;
    }
    return joinPlaylistLines(lines);
}

std::string rebaseMPD(std::string_view subfolder, std::string_view text) {
    MPDDocument parsed = parseMPDPeriod(text);
    const pugi::xml_node root = parsed.document->document_element();
    if (!root) throw QuarloError::manifest("the MPD has no root element");
    rebaseMediaReferences(root, subfolder);
    return serializeMPD(*parsed.document);
}

ReplacementManifests rebasedManifests(const std::filesystem::path& directory, std::string_view subfolder) {
    std::string master = rebaseMasterPlaylist(subfolder, readUTF8File(directory / masterName));
    std::string mpd = rebaseMPD(subfolder, readUTF8File(directory / mpdName));
    return ReplacementManifests(std::move(master), std::move(mpd));
}

std::vector<std::vector<UploadFile>> replacementUploadGroups(const ReplacementTarget& target, const Built& built,
                                                             const std::filesystem::path& directory,
                                                             std::string_view subfolder) {
    const std::string& prefix = target.video.prefix;
    std::vector<UploadFile> poster;
    if (built.poster && (!target.metadata.poster || target.metadata.poster->name != built.poster->name))
        poster.push_back(
            UploadFile{directory / built.poster->name, prefix + built.poster->name, ObjectHeaders::immutableJPEG()});
    std::vector<std::string> playlists;
    for (const auto& name : built.manifests)
        if (name != masterName && name != mpdName) playlists.push_back(name);

    std::vector<std::vector<UploadFile>> groups;
    groups.push_back(replacementUploadFiles(built.media, directory, prefix, subfolder));
    groups.push_back(std::move(poster));
    groups.push_back(replacementUploadFiles(playlists, directory, prefix, subfolder));
    std::erase_if(groups, [](const auto& group) { return group.empty(); });
    return groups;
}

std::vector<UploadFile> replacementUploadFiles(const std::vector<std::string>& names,
                                               const std::filesystem::path& directory, std::string_view prefix,
                                               std::string_view subfolder) {
    return makeUploadFiles(names, directory, std::string(prefix) + std::string(subfolder) + "/");
}

} // namespace QuarloCore
