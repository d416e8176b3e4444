// Matching the video files of a local folder to Vimeo videos, by name first and by duration
// second, with a verdict for every video.
#pragma once

#include "media/tools.h"
#include "platform/async.h"
#include "vimeo/vimeo_video.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

struct VimeoLocalFile {
    std::filesystem::path url;
    std::optional<double> duration; // seconds; none when it cannot be read
    bool operator==(const VimeoLocalFile&) const = default;

    // The file name without its extension.
    std::string baseName() const;
    // The name of the folder that holds the file.
    std::string parentFolderName() const;
};

// In what an accepted file differs from its video.
enum class VimeoFileDifference {
    name,     // it fits by match key or by prefix, not by exact name
    duration, // the durations, rounded to whole seconds, differ
};

struct VimeoFileMatch {
    struct Matched {
        VimeoLocalFile file;
        std::set<VimeoFileDifference> differences;
        bool operator==(const Matched&) const = default;
    };
    // Files fit by name, but none within a second of the video's duration.
    struct DurationDiffers {
        std::vector<VimeoLocalFile> files;
        bool operator==(const DurationDiffers&) const = default;
    };
    // The one accepted file was accepted by other videos too, listed in video order.
    struct Shared {
        VimeoLocalFile file;
        std::vector<std::string> otherVideoIDs;
        bool operator==(const Shared&) const = default;
    };
    struct Several {
        std::vector<VimeoLocalFile> files;
        bool operator==(const Several&) const = default;
    };
    struct NoFile {
        bool operator==(const NoFile&) const = default;
    };
    std::variant<Matched, DurationDiffers, Shared, Several, NoFile> value;

    static VimeoFileMatch matched(VimeoLocalFile file, std::set<VimeoFileDifference> differences = {}) {
        return {Matched{std::move(file), std::move(differences)}};
    }
    static VimeoFileMatch durationDiffers(std::vector<VimeoLocalFile> files) {
        return {DurationDiffers{std::move(files)}};
    }
    static VimeoFileMatch shared(VimeoLocalFile file, std::vector<std::string> otherVideoIDs) {
        return {Shared{std::move(file), std::move(otherVideoIDs)}};
    }
    static VimeoFileMatch several(std::vector<VimeoLocalFile> files) { return {Several{std::move(files)}}; }
    static VimeoFileMatch noFile() { return {NoFile{}}; }

    // The file of a matched verdict.
    std::optional<VimeoLocalFile> matchedFile() const;
    bool operator==(const VimeoFileMatch&) const = default;
};

// Operations without state.
class VimeoFileMatcher {
public:
    // Extensions of video files, compared in lower case.
    static const std::set<std::string>& videoExtensions();
    // Probes run at once.
    static constexpr std::size_t probesInFlight = 8;
    // A key this long (in user-perceived characters) may match the beginning of a title's key.
    static constexpr std::size_t prefixKeyLength = 16;

    using Verdicts = std::map<std::string, VimeoFileMatch>;

    // Lists the folder, probes the files whose names can fit a title, and assigns them. Throws
    // the file system's error when the folder cannot be read.
    static Async<Verdicts> match(std::vector<VimeoVideo> videos, std::filesystem::path folder, Tools tools);

    // The video files in the folder and below it, hidden ones left out, sorted by path.
    static std::vector<std::filesystem::path> videoFiles(const std::filesystem::path& folder);
    // The trimmed name, the name before a copy number " (n)", and a lower-case stem before a
    // version "_vN" and a parenthesised tail: at most three.
    static std::vector<std::string> nameCandidates(std::string_view baseName);
    // The files, in order, with a name candidate whose key is a title key or a long beginning
    // of one.
    static std::vector<std::filesystem::path> candidateFiles(const std::vector<std::filesystem::path>& files,
                                                             const std::vector<VimeoVideo>& videos);
    // One probe per file, at most 8 at once; a failed probe leaves the duration absent. In the
    // order the probes finished.
    static Async<std::vector<VimeoLocalFile>> readDurations(std::vector<std::filesystem::path> files, Tools tools);
    static Verdicts assign(const std::vector<VimeoVideo>& videos, const std::vector<VimeoLocalFile>& files);

    // The match key of a text: folded, letters, marks and digits only.
    static std::string matchKey(std::string_view text);
};

} // namespace QuarloCore
