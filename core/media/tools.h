// Where the media programs ffmpeg, ffprobe and packager were found.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Tools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    std::filesystem::path packager;
    bool operator==(const Tools&) const = default;

    // Searches `firstDirectory` (when given), the entries of PATH, "/opt/homebrew/bin" and
    // "/usr/local/bin". Throws QuarloError::config "cannot find " + the missing names.
    static Tools locate(const std::optional<std::filesystem::path>& firstDirectory = std::nullopt);
    // Searches the directories in order, each program on its own.
    static Tools locate(const std::vector<std::filesystem::path>& directories);
    // The first directory holding a regular, executable file (links followed) of that name.
    static std::optional<std::filesystem::path> find(std::string_view name,
                                                     const std::vector<std::filesystem::path>& directories);
    // The directories `locate` searches, in order, duplicates kept.
    static std::vector<std::filesystem::path> searchList(const std::optional<std::filesystem::path>& firstDirectory);
    // The application's own helper programs: <prefix>/libexec/quarlo beside <prefix>/bin of the
    // running executable; none when the executable's location is unknown.
    static std::optional<std::filesystem::path> helpersDirectory();
    // The same for the program at `program` (<prefix>/bin/quarlo, or build/app/quarlo of the
    // build tree, which has the installed layout).
    static std::filesystem::path helpersDirectory(const std::filesystem::path& program);
    // The running executable; none when its location is unknown.
    static std::optional<std::filesystem::path> runningProgram();
};

} // namespace QuarloCore
