// Removing a local file or directory where a failure does not matter.
#pragma once

#include <filesystem>

namespace QuarloCore {

// Removes the file or directory (with everything in it) at `location`; a failure is ignored.
void removeItemQuietly(const std::filesystem::path& location) noexcept;

} // namespace QuarloCore
