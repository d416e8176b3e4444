// The one JSON writer of the system: keys sorted, "/" unescaped, compact or pretty; and a
// parser. Values are Boost.JSON values.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore {

namespace json = boost::json;

enum class JsonStyle { compact, pretty };

// Objects with their keys in byte order of their UTF-8 text, "/" never escaped, other
// characters escaped as JSON requires (non-ASCII stays as UTF-8). Pretty: two-space indent,
// " : " between key and value as the system's encoder writes it, one member per line.
std::string writeJson(const json::value& value, JsonStyle style = JsonStyle::compact);

// The kind of a value as error texts name it: "null", "a boolean", "a number", "a string",
// "an array" or "an object".
const char* jsonKindName(const json::value& value);

// Parses a whole document; throws std::invalid_argument with the parser's message.
json::value parseJson(std::string_view text);

// The text of a JSON number as a parser's handler is given it, in parts, and the double it reads
// as, rounded correctly, as parseJson reads every number with a fraction or an exponent.
class JsonNumberText {
public:
    void append(std::string_view part) { text_.append(part); }
    void clear() { text_.clear(); }
    // The double of the text that ends with `last` (the parser's own reading is `approximate`),
    // and the text cleared; none, with the words why in `refusal`, when it is beyond the range of
    // a double.
    std::optional<double> read(std::string_view last, double approximate, std::string& refusal);

private:
    std::string text_;
};

} // namespace QuarloCore
