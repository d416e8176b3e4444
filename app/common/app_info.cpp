#include "common/app_info.h"

#include <charconv>

#ifndef QUARLO_SHORT_VERSION
#error "the build defines QUARLO_SHORT_VERSION and QUARLO_BUILD_NUMBER"
#endif

namespace Quarlo {

AppBundleInfo AppBundleInfo::running() { return {QUARLO_SHORT_VERSION, QUARLO_BUILD_NUMBER}; }

std::string appVersionText(const AppBundleInfo& info) {
    return info.shortVersion.value_or("0") + " (" + info.build.value_or("0") + ")";
}

std::int64_t appMajorVersion(const AppBundleInfo& info) {
    const std::string text = info.shortVersion.value_or("");
    std::string part = text.substr(0, text.find('.'));
    if (!part.empty() && part.front() == '+') {
        part.erase(0, 1);
        if (!part.empty() && part.front() == '-') return 1;
    }
    if (part.empty()) return 1;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return 1;
    return value;
}

std::int64_t appMajorVersion() { return appMajorVersion(AppBundleInfo::running()); }

} // namespace Quarlo
