// Where the application's resources keep the page Worker bundle.
#pragma once

#include <filesystem>
#include <optional>

namespace Quarlo {

// "Worker" in the application's resources, <prefix>/share/quarlo beside <prefix>/bin of the
// running executable; none when the executable's location is unknown.
std::optional<std::filesystem::path> workerDirectoryURL();
// The same for the program at `program`.
std::filesystem::path workerDirectoryURL(const std::filesystem::path& program);
// The same, with the current directory standing for the prefix when the location is unknown.
std::filesystem::path setupWorkerDirectory();

} // namespace Quarlo
