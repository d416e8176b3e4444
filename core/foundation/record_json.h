// Reading the JSON records of the library: members that may be absent (JSON null counts as
// absent) and the decoding errors of missing keys and mistyped values.
#pragma once

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore::RecordJson {

// The object, or DecodingError::typeMismatch.
const json::object& object(const json::value& value, std::string_view what);
// The member's value; none when absent or null.
const json::value* member(const json::object& object, std::string_view key);
// The member's value, or DecodingError for a missing (or null) key.
const json::value& required(const json::object& object, std::string_view key);

// Values of a member's JSON type; DecodingError::typeMismatch otherwise.
std::int64_t integer(const json::value& value, std::string_view key);
double number(const json::value& value, std::string_view key);
const json::string& string(const json::value& value, std::string_view key);
bool boolean(const json::value& value, std::string_view key);

std::optional<std::int64_t> optionalInteger(const json::object& object, std::string_view key);
std::optional<double> optionalNumber(const json::object& object, std::string_view key);
std::optional<std::string> optionalString(const json::object& object, std::string_view key);
// The member's text when it is a string; none when absent, null or of another type.
std::optional<std::string_view> stringIfString(const json::object& object, std::string_view key);

// Parses bytes as JSON; DecodingError::dataCorrupted when they are no JSON.
json::value parse(std::string_view text);

} // namespace QuarloCore::RecordJson
