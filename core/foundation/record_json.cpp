#include "foundation/record_json.h"

#include "foundation/decoding_error.h"
#include "platform/json.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace QuarloCore::RecordJson {

namespace {

[[noreturn]] void mismatch(const json::value& value, std::string_view key, std::string_view expected) {
    throw DecodingError::typeMismatch("Expected to decode " + std::string(expected) + " for the key “" +
                                      std::string(key) + "” but found " + jsonKindName(value) + " instead.");
}

} // namespace

const json::object& object(const json::value& value, std::string_view what) {
    if (!value.is_object())
        throw DecodingError::typeMismatch("Expected to decode " + std::string(what) + " as an object but found " +
                                          jsonKindName(value) + " instead.");
    return value.get_object();
}

const json::value* member(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value || value->is_null()) return nullptr;
    return value;
}

const json::value& required(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) throw DecodingError::dataCorrupted("No value for the key “" + std::string(key) + "”.");
    return *value;
}

std::int64_t integer(const json::value& value, std::string_view key) {
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64()) {
        if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            mismatch(value, key, "an integer");
        return static_cast<std::int64_t>(value.get_uint64());
    }
    if (value.is_double()) {
        const double number = value.get_double();
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)
            return static_cast<std::int64_t>(number);
        throw DecodingError::dataCorrupted("The number for the key “" + std::string(key) + "” is not an integer.");
    }
    mismatch(value, key, "an integer");
}

double number(const json::value& value, std::string_view key) {
    if (value.is_int64()) return static_cast<double>(value.get_int64());
    if (value.is_uint64()) return static_cast<double>(value.get_uint64());
    if (value.is_double()) return value.get_double();
    mismatch(value, key, "a number");
}

const json::string& string(const json::value& value, std::string_view key) {
    if (!value.is_string()) mismatch(value, key, "a string");
    return value.get_string();
}

bool boolean(const json::value& value, std::string_view key) {
    if (!value.is_bool()) mismatch(value, key, "a boolean");
    return value.get_bool();
}

std::optional<std::int64_t> optionalInteger(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    return integer(*value, key);
}

std::optional<double> optionalNumber(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    return number(*value, key);
}

std::optional<std::string> optionalString(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    return std::string(string(*value, key));
}

std::optional<std::string_view> stringIfString(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_string());
}

json::value parse(std::string_view text) {
    try {
        return parseJson(text);
    } catch (const std::invalid_argument& error) {
        throw DecodingError::dataCorrupted(std::string("The data is not valid JSON: ") + error.what() + ".");
    }
}

} // namespace QuarloCore::RecordJson
