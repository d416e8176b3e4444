// Any JSON value whose shape the system does not model with a type of its own.
#pragma once

#include "platform/json.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace QuarloCore {

// Orders texts so that canonically equivalent ones are the same key.
struct CanonicalTextLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, CanonicalTextLess>;
    // The cases in order: bool, number, string, array, object, null.
    using Value = std::variant<bool, double, std::string, Array, Object, std::nullptr_t>;

    // Literals of every JSON kind. Made in the library, so that a file that names a value does
    // not instantiate the variant's constructors of every case.
    JSONValue();
    JSONValue(std::nullptr_t);
    JSONValue(bool value);
    JSONValue(double value);
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    JSONValue(I value) : JSONValue(static_cast<double>(value)) {}
    JSONValue(char) = delete;
    JSONValue(const char* value);
    JSONValue(std::string value);
    JSONValue(std::string_view value);
    JSONValue(Array value);
    JSONValue(Object value);

    static JSONValue boolean(bool value);
    static JSONValue number(double value);
    static JSONValue string(std::string value);
    static JSONValue array(std::initializer_list<JSONValue> elements);
    // A key given twice keeps the value given last.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSONValue null();

    const Value& value() const { return value_; }
    // The payload of case T (bool, double, std::string, Array, Object), or null.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }

    // The same case with equal payloads: numbers by IEEE equality, texts by canonical
    // equivalence, objects by their keys and values whatever their order.
    bool operator==(const JSONValue& other) const;

    // Whether every part of `part` is found in this value: objects by their keys, recursively;
    // arrays and everything else by equality.
    bool contains(const JSONValue& part) const;

    static JSONValue fromJson(const json::value& json);

private:
    Value value_;
};

// Throws std::invalid_argument for a number that is NaN or infinite, which JSON cannot hold.
json::value toJson(const JSONValue& value);

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::JSONValue> {
    std::size_t operator()(const QuarloCore::JSONValue& value) const;
};
