// JSON that the application keeps for itself on this computer (user defaults, keychain items):
// compact, with every "/" in strings written "\/".
#pragma once

#include "platform/json_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

std::string writeLocalJson(const boost::json::value& value);
std::vector<std::uint8_t> localJsonData(const boost::json::value& value);
// The document, or none when the bytes are not JSON.
std::optional<boost::json::value> parseLocalJson(const std::vector<std::uint8_t>& data);

} // namespace Quarlo
