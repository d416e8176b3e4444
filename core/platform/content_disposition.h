// The file name an HTTP answer suggests for a download.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore::Http {

// The last component of a suggested name (after the last "/" or "\"); none for an empty one,
// "." or "..".
std::optional<std::string> baseName(std::string name);

// The file name of a Content-Disposition value: its filename* parameter (charset'language'
// percent-encoded text), else its filename parameter, each by baseName; none without either.
std::optional<std::string> dispositionFileName(std::string_view value);

} // namespace QuarloCore::Http
