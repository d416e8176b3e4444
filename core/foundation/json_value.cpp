#include "foundation/json_value.h"

#include "platform/unicode.h"

#include <boost/container_hash/hash.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace QuarloCore {

bool CanonicalTextLess::operator()(const std::string& a, const std::string& b) const { return canonicallyLess(a, b); }

JSONValue::JSONValue() : value_(nullptr) {}
JSONValue::JSONValue(std::nullptr_t) : value_(nullptr) {}
JSONValue::JSONValue(bool value) : value_(value) {}
JSONValue::JSONValue(double value) : value_(value) {}
JSONValue::JSONValue(const char* value) : value_(std::string(value)) {}
JSONValue::JSONValue(std::string value) : value_(std::move(value)) {}
JSONValue::JSONValue(std::string_view value) : value_(std::string(value)) {}
JSONValue::JSONValue(Array value) : value_(std::move(value)) {}
JSONValue::JSONValue(Object value) : value_(std::move(value)) {}

JSONValue JSONValue::boolean(bool value) { return JSONValue(value); }
JSONValue JSONValue::number(double value) { return JSONValue(value); }
JSONValue JSONValue::string(std::string value) { return JSONValue(std::move(value)); }
JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }
JSONValue JSONValue::null() { return JSONValue(nullptr); }

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object object;
    for (const auto& [key, value] : members) object.insert_or_assign(key, value);
    return JSONValue(std::move(object));
}

namespace {

struct Equal {
    bool operator()(bool a, bool b) const { return a == b; }
    bool operator()(double a, double b) const { return a == b; }
    bool operator()(const std::string& a, const std::string& b) const { return canonicallyEqual(a, b); }
    bool operator()(const JSONValue::Array& a, const JSONValue::Array& b) const { return a == b; }
    bool operator()(const JSONValue::Object& a, const JSONValue::Object& b) const {
        if (&a == &b) return true;
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const auto found = b.find(key);
            if (found == b.end() || !(found->second == value)) return false;
        }
        return true;
    }
    bool operator()(std::nullptr_t, std::nullptr_t) const { return true; }
    template <class A, class B>
    bool operator()(const A&, const B&) const {
        return false;
    }
};

} // namespace

bool JSONValue::operator==(const JSONValue& other) const {
    if (value_.index() != other.value_.index()) return false;
    return std::visit(Equal{}, value_, other.value_);
}

bool JSONValue::contains(const JSONValue& part) const {
    if (const auto* wanted = part.as<Object>()) {
        const auto* object = as<Object>();
        if (!object) return false;
        for (const auto& [key, value] : *wanted) {
            const auto found = object->find(key);
            if (found == object->end() || !found->second.contains(value)) return false;
        }
        return true;
    }
    return *this == part;
}

JSONValue JSONValue::fromJson(const json::value& json) {
    switch (json.kind()) {
    case json::kind::null: return JSONValue(nullptr);
    case json::kind::bool_: return JSONValue(json.get_bool());
    case json::kind::int64: return JSONValue(static_cast<double>(json.get_int64()));
    case json::kind::uint64: return JSONValue(static_cast<double>(json.get_uint64()));
    case json::kind::double_: return JSONValue(json.get_double());
    case json::kind::string: return JSONValue(std::string(json.get_string()));
    case json::kind::array: {
        Array array;
        array.reserve(json.get_array().size());
        for (const auto& element : json.get_array()) array.push_back(fromJson(element));
        return JSONValue(std::move(array));
    }
    case json::kind::object: {
        Object object;
        for (const auto& member : json.get_object())
            object.insert_or_assign(std::string(member.key()), fromJson(member.value()));
        return JSONValue(std::move(object));
    }
    }
    return JSONValue(nullptr);
}

namespace {

struct Encode {
    json::value operator()(bool value) const { return json::value(value); }
    json::value operator()(double value) const {
        if (std::isnan(value)) throw std::invalid_argument("Unable to encode NaN directly in JSON.");
        if (std::isinf(value)) throw std::invalid_argument("Unable to encode an infinite number directly in JSON.");
        return json::value(value);
    }
    json::value operator()(const std::string& value) const { return json::value(value); }
    json::value operator()(const JSONValue::Array& array) const {
        json::array out;
        out.reserve(array.size());
        for (const auto& element : array) out.push_back(toJson(element));
        return out;
    }
    json::value operator()(const JSONValue::Object& object) const {
        json::object out;
        out.reserve(object.size());
        for (const auto& [key, value] : object) out.insert_or_assign(key, toJson(value));
        return out;
    }
    json::value operator()(std::nullptr_t) const { return json::value(nullptr); }
};

} // namespace

json::value toJson(const JSONValue& value) { return std::visit(Encode{}, value.value()); }

} // namespace QuarloCore

namespace {

struct Hash {
    std::size_t& seed;

    void operator()(bool value) const { boost::hash_combine(seed, static_cast<std::uint8_t>(value)); }
    void operator()(double value) const {
        const double number = value == 0 ? 0.0 : value; // -0 hashes as +0
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        boost::hash_combine(seed, bits);
    }
    void operator()(const std::string& value) const {
        boost::hash_combine(seed, std::hash<std::string>{}(QuarloCore::nfc(value)));
    }
    void operator()(const QuarloCore::JSONValue::Array& array) const {
        boost::hash_combine(seed, array.size());
        for (const auto& element : array) boost::hash_combine(seed, std::hash<QuarloCore::JSONValue>{}(element));
    }
    void operator()(const QuarloCore::JSONValue::Object& object) const {
        // Each member hashed alone and the results combined with exclusive or: key order does not matter.
        std::size_t members = 0;
        for (const auto& [key, value] : object) {
            std::size_t member = std::hash<std::string>{}(QuarloCore::nfc(key));
            boost::hash_combine(member, std::hash<QuarloCore::JSONValue>{}(value));
            members ^= member;
        }
        boost::hash_combine(seed, members);
    }
    void operator()(std::nullptr_t) const {}
};

} // namespace

std::size_t std::hash<QuarloCore::JSONValue>::operator()(const QuarloCore::JSONValue& value) const {
    std::size_t seed = 0;
    // The case number: null 0, then bool 1 … object 5 in the order of the cases.
    const std::size_t caseNumber = value.isNull() ? 0 : value.value().index() + 1;
    boost::hash_combine(seed, caseNumber);
    std::visit(Hash{seed}, value.value());
    return seed;
}
