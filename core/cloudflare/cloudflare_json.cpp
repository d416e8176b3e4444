#include "cloudflare/cloudflare_json.h"

#include "platform/json.h"

#include <cmath>
#include <limits>

namespace QuarloCore {

void JsonDecodingError::update() {
    if (path_.empty()) {
        text_ = problem_;
        return;
    }
    std::string where;
    for (const auto& element : path_) {
        if (!where.empty() && element.front() != '[') where += '.';
        where += element;
    }
    text_ = problem_ + " at " + where;
}

namespace CloudflareJson {

namespace {
[[noreturn]] void mismatch(std::string_view expected, const json::value& value) {
    throw JsonDecodingError("expected " + std::string(expected) + " but found " + jsonKindName(value));
}
} // namespace

const json::object& object(const json::value& value) {
    if (!value.is_object()) mismatch("an object", value);
    return value.get_object();
}

const json::array& array(const json::value& value) {
    if (!value.is_array()) mismatch("an array", value);
    return value.get_array();
}

std::string string(const json::value& value) {
    if (!value.is_string()) mismatch("a string", value);
    return std::string(value.get_string());
}

bool boolean(const json::value& value) {
    if (!value.is_bool()) mismatch("a Boolean", value);
    return value.get_bool();
}

std::int64_t integer(const json::value& value) {
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64()) {
        if (value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.get_uint64());
        throw JsonDecodingError("the number " + std::to_string(value.get_uint64()) + " does not fit an integer");
    }
    if (value.is_double()) {
        double number = value.get_double();
        if (std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18)
            return static_cast<std::int64_t>(number);
        throw JsonDecodingError("the number " + std::to_string(number) + " is not an integer");
    }
    mismatch("an integer", value);
}

const json::value& required(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) throw JsonDecodingError("no value for the key “" + std::string(key) + "”");
    return found->value();
}

const json::value* present(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->value().is_null()) return nullptr;
    return &found->value();
}

json::array toArray(const std::vector<std::string>& texts) {
    json::array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

} // namespace CloudflareJson
} // namespace QuarloCore
