// The windows of the application, each opened by its identifier (and, for a site's window, the
// site or a video of it as its value).
#pragma once

#include <optional>
#include <string_view>

namespace Quarlo {

enum class WindowID {
    library,
    editVideo,
    upload,
    bulkUpload,
    vimeoSync,
    siteCheck,
    siteSettings,
    setup,
    join,
    settings
};

// "library", "edit-video", "upload", "bulk-upload", "vimeo-sync", "site-check", "site-settings",
// "setup", "join", "settings".
std::string_view toString(WindowID id);
std::optional<WindowID> windowID(std::string_view text);

} // namespace Quarlo
