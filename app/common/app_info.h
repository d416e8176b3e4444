// The application's version, as its build records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Quarlo {

// The version facts of the program: its short version ("1.4") and its build number ("27");
// either may be absent.
struct AppBundleInfo {
    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
    bool operator==(const AppBundleInfo&) const = default;

    // The facts this program was built with.
    static AppBundleInfo running();
};

// shortVersion + " (" + build + ")", each "0" when absent: "1.4 (27)".
std::string appVersionText(const AppBundleInfo& info);
// The number before the first "." of the short version; 1 when it is absent, empty or not a
// decimal integer in the signed 64-bit range.
std::int64_t appMajorVersion(const AppBundleInfo& info);
std::int64_t appMajorVersion();

} // namespace Quarlo
