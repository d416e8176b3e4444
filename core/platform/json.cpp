#include "platform/json.h"

#include "platform/unicode.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace QuarloCore {

namespace {

void writeString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0x0f]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// The shortest text that reads back as the same double: plain decimals for ordinary
// magnitudes, an exponent only for very large or very small ones.
void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("JSON cannot represent a non-finite number");
    char buffer[400];
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) throw std::invalid_argument("cannot write a number as JSON");
    out.append(buffer, result.ptr);
}

template <class T>
void writeInteger(std::string& out, T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void newline(std::string& out, int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const json::value& value, bool pretty, int depth) {
    switch (value.kind()) {
    case json::kind::null: out.append("null"); break;
    case json::kind::bool_: out.append(value.get_bool() ? "true" : "false"); break;
    case json::kind::int64: writeInteger(out, value.get_int64()); break;
    case json::kind::uint64: writeInteger(out, value.get_uint64()); break;
    case json::kind::double_: writeDouble(out, value.get_double()); break;
    case json::kind::string: writeString(out, value.get_string()); break;
    case json::kind::array: {
        const auto& array = value.get_array();
        if (array.empty()) {
            out.append("[]");
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& element : array) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty) newline(out, depth + 1);
            writeValue(out, element, pretty, depth + 1);
        }
        if (pretty) newline(out, depth);
        out.push_back(']');
        break;
    }
    case json::kind::object: {
        const auto& object = value.get_object();
        if (object.empty()) {
            out.append("{}");
            break;
        }
        std::vector<const json::key_value_pair*> members;
        members.reserve(object.size());
        for (const auto& member : object) members.push_back(&member);
        // std::string_view compares as unsigned bytes, which is the byte order of the UTF-8 text.
        std::sort(members.begin(), members.end(),
                  [](const json::key_value_pair* a, const json::key_value_pair* b) { return a->key() < b->key(); });
        out.push_back('{');
        bool first = true;
        for (const auto* member : members) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty) newline(out, depth + 1);
            writeString(out, member->key());
            out.append(pretty ? " : " : ":");
            writeValue(out, member->value(), pretty, depth + 1);
        }
        if (pretty) newline(out, depth);
        out.push_back('}');
        break;
    }
    }
}

// Builds the value as Boost.JSON's own parser does, but reads every number with a fraction or an
// exponent from its text, rounded correctly, so that what writeDouble wrote reads back as the
// same double. A number beyond the range of a double is refused: there is no JSON for the
// infinity it would become, and a value that could not be written again would spoil its record.
class PreciseHandler {
public:
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack stack;
    std::string refusal;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(std::size_t n, json::error_code&) {
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(std::size_t n, json::error_code&) {
        stack.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        stack.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) {
        number_.append(s);
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        number_.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        number_.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double approximate, json::string_view s, json::error_code& ec) {
        const std::optional<double> exact = number_.read(s, approximate, refusal);
        if (!exact) {
            ec = json::error::exponent_overflow;
            return false;
        }
        stack.push_double(*exact);
        return true;
    }
    bool on_bool(bool b, json::error_code&) {
        stack.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&) {
        stack.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    JsonNumberText number_;
};

} // namespace

std::string writeJson(const json::value& value, JsonStyle style) {
    std::string out;
    writeValue(out, value, style == JsonStyle::pretty, 0);
    return out;
}

std::optional<double> JsonNumberText::read(std::string_view last, double approximate, std::string& refusal) {
    text_.append(last);
    double exact = 0;
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), exact);
    if (error == std::errc::result_out_of_range && std::isfinite(approximate) && std::fabs(approximate) < 1) {
        // Too close to zero for a double: zero, or the nearest the parser found.
        exact = approximate;
    } else if (error != std::errc() || end != text_.data() + text_.size() || !std::isfinite(exact)) {
        refusal = "the number " + quotedBeginning(text_) + " is beyond the range of a number that JSON can hold";
        return std::nullopt;
    }
    text_.clear();
    return exact;
}

json::value parseJson(std::string_view text) {
    json::parse_options options;
    options.max_depth = 512;
    json::basic_parser<PreciseHandler> parser(options);
    parser.handler().stack.reset();
    json::error_code error;
    const std::size_t read = parser.write_some(false, text.data(), text.size(), error);
    if (!parser.handler().refusal.empty()) throw std::invalid_argument(parser.handler().refusal);
    if (!error && read < text.size()) error = json::error::extra_data;
    if (error) throw std::invalid_argument(error.message());
    return parser.handler().stack.release();
}

const char* jsonKindName(const json::value& value) {
    switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "a number";
    case json::kind::string: return "a string";
    case json::kind::array: return "an array";
    case json::kind::object: return "an object";
    }
    return "a value";
}

} // namespace QuarloCore
