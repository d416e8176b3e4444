// Showing a file in this computer's file manager.
#pragma once

#include <filesystem>

namespace Quarlo {

// Asks the desktop's file manager to show `item` selected in its folder (the freedesktop
// FileManager1 service); without one on the session bus, the folder that holds the item opens in
// the desktop's default file manager. Returns at once.
void revealInFileManager(const std::filesystem::path& item);

} // namespace Quarlo
