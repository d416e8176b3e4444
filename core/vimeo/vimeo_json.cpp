#include "vimeo/vimeo_json.h"

#include "foundation/record_json.h"

#include <boost/url/parse.hpp>

#include <chrono>
#include <string>

namespace QuarloCore::VimeoJson {

namespace {

[[noreturn]] void wrongForm(const json::value& value, std::string_view key, std::string_view expected) {
    throw DecodingError::typeMismatch("Expected to decode " + std::string(expected) + " for the key “" +
                                      std::string(key) + "” but found " + jsonKindName(value) + " instead.");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the two digits at `at`, or -1.
int twoDigits(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || !isDigit(text[at]) || !isDigit(text[at + 1])) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

} // namespace

const json::object* optionalObject(const json::object& object, std::string_view key) {
    const json::value* value = RecordJson::member(object, key);
    if (!value) return nullptr;
    if (!value->is_object()) wrongForm(*value, key, "an object");
    return &value->get_object();
}

const json::array* optionalArray(const json::object& object, std::string_view key) {
    const json::value* value = RecordJson::member(object, key);
    if (!value) return nullptr;
    if (!value->is_array()) wrongForm(*value, key, "an array");
    return &value->get_array();
}

std::optional<boost::urls::url> optionalLink(const json::object& object, std::string_view key) {
    const json::value* value = RecordJson::member(object, key);
    if (!value) return std::nullopt;
    const json::string& text = RecordJson::string(*value, key);
    auto parsed = boost::urls::parse_uri(std::string_view(text));
    if (!parsed || !parsed->has_scheme())
        throw DecodingError::dataCorrupted("Invalid URL string for the key “" + std::string(key) + "”.");
    return boost::urls::url(*parsed);
}

std::optional<Timestamp> optionalDate(const json::object& object, std::string_view key) {
    const auto text = RecordJson::optionalString(object, key);
    if (!text) return std::nullopt;
    return vimeoDate(*text);
}

std::optional<Timestamp> vimeoDate(std::string_view text) {
    using namespace std::chrono;
    // The shared style reads the date and time to the second; the rest is read here.
    if (text.size() < 20) return std::nullopt;
    auto time = iso8601Style().parse(std::string(text.substr(0, 19)) + "Z");
    if (!time) return std::nullopt;
    std::string_view rest = text.substr(19);

    nanoseconds fraction{0};
    if (rest.starts_with('.')) {
        std::size_t digits = 1;
        std::int64_t scale = 100'000'000;
        while (digits < rest.size() && isDigit(rest[digits])) {
            fraction += nanoseconds((rest[digits] - '0') * scale);
            scale /= 10;
            ++digits;
        }
        if (digits == 1) return std::nullopt;
        rest.remove_prefix(digits);
    }

    minutes offset{0};
    if (rest == "Z") {
        rest = {};
    } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        const int hours = twoDigits(rest, 1);
        int mins = 0;
        std::size_t end = 3;
        if (rest.size() > 3) {
            const std::size_t at = rest[3] == ':' ? 4 : 3;
            mins = twoDigits(rest, at);
            end = at + 2;
        }
        if (hours < 0 || hours > 23 || mins < 0 || mins > 59 || end != rest.size()) return std::nullopt;
        offset = minutes(hours * 60 + mins);
        if (rest[0] == '-') offset = -offset;
        rest = {};
    } else {
        return std::nullopt;
    }
    if (!rest.empty()) return std::nullopt;
    // Near the ends of the clock's range the fraction or the offset could take the time past them.
    const auto adjustment =
        duration_cast<system_clock::duration>(fraction) - duration_cast<system_clock::duration>(offset);
    system_clock::duration::rep total = 0;
    if (__builtin_add_overflow(time->time_since_epoch().count(), adjustment.count(), &total)) return std::nullopt;
    return Timestamp(system_clock::duration(total));
}

} // namespace QuarloCore::VimeoJson
