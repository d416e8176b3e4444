#include "common/local_json.h"

#include "platform/json.h"

#include <stdexcept>

namespace Quarlo {

std::string writeLocalJson(const boost::json::value& value) {
    // In compact JSON a "/" can only stand inside a string.
    const std::string text = QuarloCore::writeJson(value, QuarloCore::JsonStyle::compact);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<std::uint8_t> localJsonData(const boost::json::value& value) {
    const auto text = writeLocalJson(value);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<boost::json::value> parseLocalJson(const std::vector<std::uint8_t>& data) {
    try {
        return QuarloCore::parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

} // namespace Quarlo
