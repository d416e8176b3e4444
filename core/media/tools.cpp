#include "media/tools.h"

#include "foundation/quarlo_error.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

namespace fs = std::filesystem;

std::vector<fs::path> Tools::searchList(const std::optional<fs::path>& firstDirectory) {
    std::vector<fs::path> directories;
    if (firstDirectory) directories.push_back(*firstDirectory);
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view piece = rest.substr(0, colon);
            if (!piece.empty()) directories.emplace_back(std::string(piece));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    directories.emplace_back("/opt/homebrew/bin");
    directories.emplace_back("/usr/local/bin");
    return directories;
}

std::optional<fs::path> Tools::find(std::string_view name, const std::vector<fs::path>& directories) {
    for (const fs::path& directory : directories) {
        fs::path candidate = directory / fs::path(std::string(name));
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

Tools Tools::locate(const std::vector<fs::path>& directories) {
    const auto ffmpeg = find("ffmpeg", directories);
    const auto ffprobe = find("ffprobe", directories);
    const auto packager = find("packager", directories);
    if (ffmpeg && ffprobe && packager) return Tools{*ffmpeg, *ffprobe, *packager};
    std::string missing;
    const auto note = [&](const std::optional<fs::path>& found, const char* name) {
        if (found) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    note(ffmpeg, "ffmpeg");
    note(ffprobe, "ffprobe");
    note(packager, "packager");
    throw QuarloError::config("cannot find " + missing);
}

Tools Tools::locate(const std::optional<fs::path>& firstDirectory) { return locate(searchList(firstDirectory)); }

std::optional<fs::path> Tools::runningProgram() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable;
}

fs::path Tools::helpersDirectory(const fs::path& program) {
    return program.parent_path().parent_path() / "libexec" / "quarlo";
}

std::optional<fs::path> Tools::helpersDirectory() {
    const auto program = runningProgram();
    if (!program) return std::nullopt;
    return helpersDirectory(*program);
}

} // namespace QuarloCore
