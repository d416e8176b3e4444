#include "common/window_id.h"

#include <array>
#include <utility>

namespace Quarlo {

namespace {

constexpr std::array<std::pair<WindowID, std::string_view>, 10> names{{
    {WindowID::library, "library"},
    {WindowID::editVideo, "edit-video"},
    {WindowID::upload, "upload"},
    {WindowID::bulkUpload, "bulk-upload"},
    {WindowID::vimeoSync, "vimeo-sync"},
    {WindowID::siteCheck, "site-check"},
    {WindowID::siteSettings, "site-settings"},
    {WindowID::setup, "setup"},
    {WindowID::join, "join"},
    {WindowID::settings, "settings"},
}};

} // namespace

std::string_view toString(WindowID id) {
    for (const auto& [value, name] : names)
        if (value == id) return name;
    return {};
}

std::optional<WindowID> windowID(std::string_view text) {
    for (const auto& [value, name] : names)
        if (name == text) return value;
    return std::nullopt;
}

} // namespace Quarlo
