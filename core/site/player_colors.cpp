#include "site/player_colors.h"

#include "platform/unicode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace QuarloCore {

namespace {

double clamped(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return value > 1 ? 1 : value;
}

std::string_view trimmedBlanks(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// The whole text as a floating-point number: optional sign, digits, fraction and exponent.
std::optional<double> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A channel or an alpha: a number divided by `scale`, or a percentage divided by 100.
std::optional<double> component(std::string_view argument, double scale) {
    if (!argument.empty() && argument.back() == '%') {
        const auto number = wholeNumber(argument.substr(0, argument.size() - 1));
        if (!number) return std::nullopt;
        return *number / 100;
    }
    const auto number = wholeNumber(argument);
    if (!number) return std::nullopt;
    return *number / scale;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<CSSColor> hexColor(std::string_view digits) {
    const std::size_t length = digits.size();
    if (length != 3 && length != 4 && length != 6 && length != 8) return std::nullopt;
    for (char c : digits)
        if (hexValue(c) < 0) return std::nullopt;
    const bool shortForm = length <= 4;
    const std::size_t channelCount = shortForm ? length : length / 2;
    double channels[4] = {0, 0, 0, 1};
    for (std::size_t index = 0; index < channelCount; ++index) {
        const int value = shortForm ? hexValue(digits[index]) * 17
                                    : hexValue(digits[2 * index]) * 16 + hexValue(digits[2 * index + 1]);
        channels[index] = value / 255.0;
    }
    return CSSColor(channels[0], channels[1], channels[2], channels[3]);
}

std::optional<CSSColor> functionalColor(std::string_view arguments) {
    std::vector<std::string_view> pieces;
    if (arguments.find(',') != std::string_view::npos) {
        for (auto piece : split(arguments, ',')) pieces.push_back(trimmedBlanks(piece));
    } else {
        const auto slashed = split(arguments, '/');
        if (slashed.size() > 2) return std::nullopt;
        std::string_view first = slashed[0];
        for (std::size_t start = 0; start < first.size();) {
            const std::size_t at = first.find_first_of(" \t", start);
            const auto word = first.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
            if (!word.empty()) pieces.push_back(word);
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        if (slashed.size() == 2) pieces.push_back(trimmedBlanks(slashed[1]));
    }
    if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
    double values[4] = {0, 0, 0, 1};
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const auto value = component(pieces[index], index < 3 ? 255.0 : 1.0);
        if (!value) return std::nullopt;
        values[index] = *value;
    }
    return CSSColor(values[0], values[1], values[2], values[3]);
}

// The colour sets, as tables of their keys and fields.
template <class Set>
using ColorFields = std::initializer_list<std::pair<std::string_view, std::optional<std::string> Set::*>>;

template <class Set>
bool allAbsent(const Set& set, ColorFields<Set> fields) {
    for (const auto& [key, field] : fields)
        if (set.*field) return false;
    return true;
}

template <class Set>
json::value colorsJson(const Set& set, ColorFields<Set> fields) {
    json::object object;
    for (const auto& [key, field] : fields)
        if (set.*field) object[key] = *(set.*field);
    return object;
}

template <class Set>
Set colorsFromJson(const json::object& object, ColorFields<Set> fields) {
    const CheckedReader reader(object);
    Set set;
    for (const auto& [key, field] : fields) set.*field = reader.string(key);
    return set;
}

const ColorFields<SeekBarColors> seekBarFields = {{"base", &SeekBarColors::base},
                                                  {"buffered", &SeekBarColors::buffered},
                                                  {"played", &SeekBarColors::played},
                                                  {"adBreaks", &SeekBarColors::adBreaks},
                                                  {"chapters", &SeekBarColors::chapters}};
const ColorFields<VolumeBarColors> volumeBarFields = {{"base", &VolumeBarColors::base},
                                                      {"level", &VolumeBarColors::level}};
const ColorFields<PlayerColors> playerFields = {{"controls", &PlayerColors::controls},
                                                {"button_background", &PlayerColors::buttonBackground},
                                                {"fade", &PlayerColors::fade},
                                                {"menu_background", &PlayerColors::menuBackground},
                                                {"menu_text", &PlayerColors::menuText}};

} // namespace

// ---- CSSColor.

CSSColor::CSSColor(double red, double green, double blue, double alpha)
    : red(clamped(red)), green(clamped(green)), blue(clamped(blue)), alpha(clamped(alpha)) {}

std::optional<CSSColor> CSSColor::parse(std::string_view text) {
    const std::string lower = lowercased(trimmedBlanks(text));
    const std::string_view colour = lower;
    if (!colour.empty() && colour.front() == '#') return hexColor(colour.substr(1));
    const std::size_t open = colour.find('(');
    if (open == std::string_view::npos || colour.back() != ')') return std::nullopt;
    const std::string_view name = trimmedBlanks(colour.substr(0, open));
    if (name != "rgb" && name != "rgba") return std::nullopt;
    return functionalColor(colour.substr(open + 1, colour.size() - open - 2));
}

std::string CSSColor::cssText() const {
    auto channel = [](double value) { return std::to_string(static_cast<long long>(std::round(value * 255))); };
    const std::string channels = channel(red) + ", " + channel(green) + ", " + channel(blue);
    const double roundedAlpha = std::round(alpha * 1000) / 1000;
    if (roundedAlpha >= 1) return "rgb(" + channels + ")";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", roundedAlpha);
    std::string number = buffer;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return "rgba(" + channels + ", " + number + ")";
}

// ---- CheckedReader.

std::optional<bool> CheckedReader::boolean(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    if (!value || !value->is_bool()) return std::nullopt;
    return value->get_bool();
}

std::optional<double> CheckedReader::number(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->to_number<double>();
}

std::optional<std::string> CheckedReader::string(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

std::optional<std::vector<std::string>> CheckedReader::strings(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : value->get_array()) {
        if (!element.is_string()) return std::nullopt;
        list.emplace_back(element.get_string());
    }
    return list;
}

std::optional<std::vector<double>> CheckedReader::numbers(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<double> list;
    for (const auto& element : value->get_array()) {
        if (!element.is_number()) return std::nullopt;
        list.push_back(element.to_number<double>());
    }
    return list;
}

const json::object* CheckedReader::object(std::string_view key) const {
    const auto* value = container_.if_contains(key);
    return value ? value->if_object() : nullptr;
}

// ---- Colour sets.

bool SeekBarColors::isEmpty() const { return allAbsent(*this, seekBarFields); }
json::value SeekBarColors::toJson() const { return colorsJson(*this, seekBarFields); }
SeekBarColors SeekBarColors::fromJson(const json::object& object) { return colorsFromJson(object, seekBarFields); }

bool VolumeBarColors::isEmpty() const { return allAbsent(*this, volumeBarFields); }
json::value VolumeBarColors::toJson() const { return colorsJson(*this, volumeBarFields); }
VolumeBarColors VolumeBarColors::fromJson(const json::object& object) {
    return colorsFromJson(object, volumeBarFields);
}

const PlayerColors& PlayerColors::defaults() {
    static const PlayerColors colors{"rgb(255, 255, 255)", "rgba(0, 0, 0, 0.5)", "rgba(0, 0, 0, 0.5)",
                                     "rgba(28, 28, 28, 0.9)", "rgb(255, 255, 255)"};
    return colors;
}
bool PlayerColors::isEmpty() const { return allAbsent(*this, playerFields); }
json::value PlayerColors::toJson() const { return colorsJson(*this, playerFields); }
PlayerColors PlayerColors::fromJson(const json::object& object) { return colorsFromJson(object, playerFields); }

} // namespace QuarloCore
