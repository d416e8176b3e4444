#include "vimeo/vimeo_file_matcher.h"

#include "foundation/text_reading.h"
#include "media/source_info.h"
#include "platform/text_folding.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace QuarloCore {

namespace fs = std::filesystem;

namespace {

// A copy number at the end: "name (2)".
const RegularExpression& copyNumberPattern() {
    static const RegularExpression pattern(u"\\A(.+) \\(\\d+\\)\\z");
    return pattern;
}

// A stem, then a version "_v2" and a parenthesised tail " (final)", each optional.
const RegularExpression& versionPattern() {
    static const RegularExpression pattern(u"\\A(\\S+?)(_v\\d+)?( \\([^()]*\\))?\\z");
    return pattern;
}

// The groups of a whole match; none when the text does not match (or cannot be matched).
std::optional<std::vector<std::optional<std::string>>> wholeMatch(const RegularExpression& pattern,
                                                                  std::string_view text) {
    const std::u16string utf16 = utf16FromUTF8(text);
    std::vector<RegularExpression::Match> matches;
    try {
        matches = pattern.matches(utf16);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (matches.empty()) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    for (const auto& range : matches.front().groups) {
        if (!range)
            groups.emplace_back(std::nullopt);
        else
            groups.emplace_back(utf8FromUTF16(std::u16string_view(utf16).substr(
                static_cast<std::size_t>(range->location), static_cast<std::size_t>(range->length))));
    }
    return groups;
}

bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

bool withinASecond(const std::optional<double>& a, const std::optional<double>& b) {
    return a && b && std::fabs(*a - *b) < 1;
}

// The sorted title keys, so that the keys beginning with a text lie together.
class TitleKeys {
public:
    explicit TitleKeys(const std::vector<VimeoVideo>& videos) {
        for (const auto& video : videos)
            if (std::string key = VimeoFileMatcher::matchKey(video.title); !key.empty())
                keys_.push_back(std::move(key));
        std::sort(keys_.begin(), keys_.end());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    }
    bool empty() const { return keys_.empty(); }
    bool contains(const std::string& key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
    // Whether some key begins with `prefix` at a character boundary.
    bool beginsSome(const std::string& prefix) const {
        for (auto it = std::lower_bound(keys_.begin(), keys_.end(), prefix);
             it != keys_.end() && it->starts_with(prefix); ++it)
            if (hasGraphemePrefix(*it, prefix)) return true;
        return false;
    }

private:
    std::vector<std::string> keys_;
};

bool isLongPrefixOf(const std::string& key, const std::string& titleKey) {
    return graphemeCount(key) >= VimeoFileMatcher::prefixKeyLength && hasGraphemePrefix(titleKey, key);
}

} // namespace

std::string VimeoLocalFile::baseName() const { return url.stem().string(); }

std::string VimeoLocalFile::parentFolderName() const { return url.parent_path().filename().string(); }

std::optional<VimeoLocalFile> VimeoFileMatch::matchedFile() const {
    if (const auto* matched = std::get_if<Matched>(&value)) return matched->file;
    return std::nullopt;
}

const std::set<std::string>& VimeoFileMatcher::videoExtensions() {
    static const std::set<std::string> extensions{"mp4", "m4v", "mov"};
    return extensions;
}

std::string VimeoFileMatcher::matchKey(std::string_view text) { return looseKey(text); }

std::vector<fs::path> VimeoFileMatcher::videoFiles(const fs::path& folder) {
    // Only to learn whether the folder can be read: its error is the caller's.
    { fs::directory_iterator contents(folder); }

    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return files;
    for (const fs::recursive_directory_iterator end; walk != end;) {
        const fs::directory_entry& entry = *walk;
        if (isHidden(entry.path())) {
            walk.disable_recursion_pending();
        } else {
            std::error_code statusError;
            const auto status = entry.symlink_status(statusError);
            std::string extension = entry.path().extension().string();
            if (!extension.empty()) extension.erase(0, 1);
            if (!statusError && fs::is_regular_file(status) && videoExtensions().contains(asciiLowercased(extension)))
                files.push_back(entry.path());
        }
        walk.increment(error);
        // One entry that cannot be read does not end the walk: step over it.
        while (error && walk != end) {
            error.clear();
            walk.disable_recursion_pending();
            walk.increment(error);
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

std::vector<std::string> VimeoFileMatcher::nameCandidates(std::string_view baseName) {
    std::vector<std::string> candidates{std::string(trimWhitespaceAndNewlines(baseName))};
    if (const auto copy = wholeMatch(copyNumberPattern(), candidates.front()); copy && (*copy)[1])
        candidates.push_back(*(*copy)[1]);
    if (const auto version = wholeMatch(versionPattern(), candidates.back())) {
        const auto& stem = (*version)[1];
        const bool tookPart = (*version)[2] || (*version)[3];
        if (stem && tookPart && lowercased(*stem) == *stem) candidates.push_back(*stem);
    }
    return candidates;
}

std::vector<fs::path> VimeoFileMatcher::candidateFiles(const std::vector<fs::path>& files,
                                                       const std::vector<VimeoVideo>& videos) {
    const TitleKeys titleKeys(videos);
    std::vector<fs::path> chosen;
    if (titleKeys.empty()) return chosen;
    for (const auto& file : files) {
        for (const auto& candidate : nameCandidates(file.stem().string())) {
            const std::string key = matchKey(candidate);
            if (key.empty()) continue;
            if (titleKeys.contains(key) || (graphemeCount(key) >= prefixKeyLength && titleKeys.beginsSome(key))) {
                chosen.push_back(file);
                break;
            }
        }
    }
    return chosen;
}

Async<std::vector<VimeoLocalFile>> VimeoFileMatcher::readDurations(std::vector<fs::path> files, Tools tools) {
    std::mutex mutex;
    std::vector<VimeoLocalFile> read;
    read.reserve(files.size());
    co_await runBounded(probesInFlight, files.size(), [&](std::size_t index) -> Async<void> {
        VimeoLocalFile file{files[index], std::nullopt};
        try {
            const SourceInfo info = co_await SourceInfo::probe(file.url, tools);
            file.duration = info.durationSeconds;
        } catch (...) {
            // Whatever keeps the probe from reading the file leaves its duration unknown.
        }
        co_await checkCancellation();
        std::lock_guard lock(mutex);
        read.push_back(std::move(file));
    });
    co_return read;
}

VimeoFileMatcher::Verdicts VimeoFileMatcher::assign(const std::vector<VimeoVideo>& videos,
                                                    const std::vector<VimeoLocalFile>& files) {
    // The files under each of their name candidates, and under each candidate's key.
    struct Names {
        std::vector<std::string> candidates;
        std::vector<std::string> keys; // distinct, non-empty
    };
    std::vector<Names> names(files.size());
    std::unordered_map<std::string, std::vector<std::size_t>> byName, byKey;
    for (std::size_t i = 0; i < files.size(); ++i) {
        names[i].candidates = nameCandidates(files[i].baseName());
        std::unordered_set<std::string> seenNames;
        for (const auto& candidate : names[i].candidates) {
            if (seenNames.insert(candidate).second) byName[candidate].push_back(i);
            std::string key = matchKey(candidate);
            if (key.empty() || std::find(names[i].keys.begin(), names[i].keys.end(), key) != names[i].keys.end())
                continue;
            byKey[key].push_back(i);
            names[i].keys.push_back(std::move(key));
        }
    }

    struct Hits {
        std::vector<std::size_t> files;
        bool exact = false;
    };
    std::vector<Hits> hits(videos.size());
    std::vector<std::string> titleKeys(videos.size());
    std::vector<bool> claimed(files.size(), false);
    for (std::size_t v = 0; v < videos.size(); ++v) {
        titleKeys[v] = matchKey(videos[v].title);
        const std::string title(trimWhitespaceAndNewlines(videos[v].title));
        if (!title.empty()) {
            std::string lower = lowercased(title);
            std::replace(lower.begin(), lower.end(), ' ', '_');
            for (const std::string* name : {&title, static_cast<const std::string*>(&lower)}) {
                const auto found = byName.find(*name);
                if (found == byName.end()) continue;
                for (std::size_t file : found->second)
                    if (std::find(hits[v].files.begin(), hits[v].files.end(), file) == hits[v].files.end())
                        hits[v].files.push_back(file);
            }
            hits[v].exact = !hits[v].files.empty();
        }
        if (hits[v].files.empty() && !titleKeys[v].empty())
            if (const auto found = byKey.find(titleKeys[v]); found != byKey.end()) hits[v].files = found->second;
        for (std::size_t file : hits[v].files) claimed[file] = true;
    }

    // Files that no video took by name may fit by a long beginning of a title's key.
    for (std::size_t v = 0; v < videos.size(); ++v) {
        if (!hits[v].files.empty() || titleKeys[v].empty()) continue;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (claimed[i] || !withinASecond(files[i].duration, videos[v].duration)) continue;
            const auto& keys = names[i].keys;
            if (std::any_of(keys.begin(), keys.end(),
                            [&](const std::string& key) { return isLongPrefixOf(key, titleKeys[v]); }))
                hits[v].files.push_back(i);
        }
    }

    std::vector<std::vector<std::size_t>> accepted(videos.size());
    std::vector<std::vector<std::string>> acceptedBy(files.size());
    for (std::size_t v = 0; v < videos.size(); ++v) {
        for (std::size_t file : hits[v].files)
            if (withinASecond(files[file].duration, videos[v].duration)) accepted[v].push_back(file);
        const std::string folderKey = videos[v].folderName ? matchKey(*videos[v].folderName) : std::string();
        if (accepted[v].size() > 1 && !folderKey.empty()) {
            std::vector<std::size_t> inFolder;
            for (std::size_t file : accepted[v])
                if (matchKey(files[file].parentFolderName()) == folderKey) inFolder.push_back(file);
            if (!inFolder.empty()) accepted[v] = std::move(inFolder);
        }
        for (std::size_t file : accepted[v]) acceptedBy[file].push_back(videos[v].id);
    }

    Verdicts verdicts;
    auto listed = [&](const std::vector<std::size_t>& indexes) {
        std::vector<VimeoLocalFile> list;
        for (std::size_t file : indexes) list.push_back(files[file]);
        return list;
    };
    for (std::size_t v = 0; v < videos.size(); ++v) {
        const VimeoVideo& video = videos[v];
        VimeoFileMatch verdict = VimeoFileMatch::noFile();
        if (hits[v].files.empty()) {
            verdict = VimeoFileMatch::noFile();
        } else if (accepted[v].empty()) {
            verdict = VimeoFileMatch::durationDiffers(listed(hits[v].files));
        } else if (accepted[v].size() > 1) {
            verdict = VimeoFileMatch::several(listed(accepted[v]));
        } else {
            const VimeoLocalFile& file = files[accepted[v].front()];
            std::vector<std::string> others;
            for (const auto& id : acceptedBy[accepted[v].front()])
                if (id != video.id) others.push_back(id);
            if (!others.empty()) {
                verdict = VimeoFileMatch::shared(file, std::move(others));
            } else {
                std::set<VimeoFileDifference> differences;
                if (!hits[v].exact) differences.insert(VimeoFileDifference::name);
                if (std::round(*file.duration) != std::round(*video.duration))
                    differences.insert(VimeoFileDifference::duration);
                verdict = VimeoFileMatch::matched(file, std::move(differences));
            }
        }
        verdicts.insert_or_assign(video.id, std::move(verdict));
    }
    return verdicts;
}

Async<VimeoFileMatcher::Verdicts> VimeoFileMatcher::match(std::vector<VimeoVideo> videos, fs::path folder,
                                                          Tools tools) {
    const std::vector<fs::path> listed = videoFiles(folder);
    std::vector<fs::path> candidates = candidateFiles(listed, videos);
    const std::vector<VimeoLocalFile> files = co_await readDurations(std::move(candidates), std::move(tools));
    co_return assign(videos, files);
}

} // namespace QuarloCore
