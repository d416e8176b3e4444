// Reading the JSON answers of the Cloudflare API into our value types: strict about the keys a
// type requires, ignoring every other key, with a description of the first mismatch.
#pragma once

#include "platform/json.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// A JSON value that does not have the form a type expects.
class JsonDecodingError : public std::exception {
public:
    explicit JsonDecodingError(std::string problem) : problem_(std::move(problem)) { update(); }

    // Called while the error leaves a nested value: "buckets", then "[0]", and so on.
    void prependPath(std::string element) {
        path_.insert(path_.begin(), std::move(element));
        update();
    }
    const std::string& problem() const { return problem_; }
    const char* what() const noexcept override { return text_.c_str(); }
    std::string description() const { return text_; }

private:
    void update();
    std::string problem_;
    std::vector<std::string> path_;
    std::string text_;
};

namespace CloudflareJson {

const json::object& object(const json::value& value);
const json::array& array(const json::value& value);
std::string string(const json::value& value);
bool boolean(const json::value& value);
std::int64_t integer(const json::value& value);

// Runs `decode` and marks a failure inside it with `element` of the path.
template <class F>
auto at(std::string element, F&& decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (JsonDecodingError& error) {
        error.prependPath(std::move(element));
        throw;
    }
}

// A present key, null included; fails when the key is missing.
const json::value& required(const json::object& object, std::string_view key);
// A key that is present and not null, or none.
const json::value* present(const json::object& object, std::string_view key);

template <class F>
auto requiredField(const json::object& object, std::string_view key, F&& decode) {
    const json::value& value = required(object, key);
    return at(std::string(key), [&] { return decode(value); });
}
template <class F>
auto optionalField(const json::object& object, std::string_view key, F&& decode)
    -> std::optional<decltype(decode(std::declval<const json::value&>()))> {
    const json::value* value = present(object, key);
    if (!value) return std::nullopt;
    return at(std::string(key), [&] { return decode(*value); });
}

inline std::string requiredString(const json::object& o, std::string_view key) {
    return requiredField(o, key, [](const json::value& v) { return string(v); });
}
inline std::optional<std::string> optionalString(const json::object& o, std::string_view key) {
    return optionalField(o, key, [](const json::value& v) { return string(v); });
}
inline bool requiredBool(const json::object& o, std::string_view key) {
    return requiredField(o, key, [](const json::value& v) { return boolean(v); });
}
inline std::optional<bool> optionalBool(const json::object& o, std::string_view key) {
    return optionalField(o, key, [](const json::value& v) { return boolean(v); });
}
inline std::optional<std::int64_t> optionalInteger(const json::object& o, std::string_view key) {
    return optionalField(o, key, [](const json::value& v) { return integer(v); });
}

template <class F>
auto list(const json::value& value, F&& decode) {
    using Item = decltype(decode(std::declval<const json::value&>()));
    std::vector<Item> items;
    const json::array& elements = array(value);
    items.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        items.push_back(at("[" + std::to_string(i) + "]", [&] { return decode(elements[i]); }));
    return items;
}

inline std::vector<std::string> strings(const json::value& value) {
    return list(value, [](const json::value& v) { return string(v); });
}

// Ours to JSON: an array of strings.
json::array toArray(const std::vector<std::string>& texts);

} // namespace CloudflareJson

// How a result type is read from JSON: T::fromJson by default, lists element by element.
template <class T>
struct JsonDecoder {
    static T decode(const json::value& value) { return T::fromJson(value); }
};
template <class T>
struct JsonDecoder<std::vector<T>> {
    static std::vector<T> decode(const json::value& value) {
        return CloudflareJson::list(value, [](const json::value& v) { return JsonDecoder<T>::decode(v); });
    }
};

template <class T>
T decodeJson(const json::value& value) {
    return JsonDecoder<T>::decode(value);
}

} // namespace QuarloCore
