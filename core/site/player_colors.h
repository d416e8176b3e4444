// Colours of the player: colour texts, the three colour sets of the player settings file and
// the lenient field reader of that file.
#pragma once

#include "platform/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// One sRGB colour with opacity, each component from 0 to 1.
struct CSSColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Clamps each component: not finite or at most 0 gives 0, above 1 gives 1.
    CSSColor(double red, double green, double blue, double alpha);
    bool operator==(const CSSColor&) const = default;

    // "#" with 3, 4, 6 or 8 hexadecimal digits, or "rgb(" / "rgba(" with three or four
    // arguments separated by commas, or by spaces with an optional "/" before the alpha.
    static std::optional<CSSColor> parse(std::string_view text);
    // "rgb(r, g, b)", or "rgba(r, g, b, a)" when the alpha rounded to three decimals is below 1.
    std::string cssText() const;
};

// Reads the members of one JSON object without ever failing: a missing, null or wrongly typed
// member is absent.
class CheckedReader {
public:
    explicit CheckedReader(const json::object& container) : container_(container) {}

    const json::object& container() const { return container_; }

    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    // Absent unless an array of which every element is a string.
    std::optional<std::vector<std::string>> strings(std::string_view key) const;
    // Absent unless an array of which every element is a number.
    std::optional<std::vector<double>> numbers(std::string_view key) const;
    // Absent unless an object.
    const json::object* object(std::string_view key) const;

    // Absent when the member is not an object or the set read from it is empty.
    template <class Set>
    std::optional<Set> colorSet(std::string_view key) const {
        const auto* member = object(key);
        if (!member) return std::nullopt;
        Set set = Set::fromJson(*member);
        if (set.isEmpty()) return std::nullopt;
        return set;
    }

private:
    const json::object& container_;
};

struct SeekBarColors {
    std::optional<std::string> base;
    std::optional<std::string> buffered;
    std::optional<std::string> played;
    std::optional<std::string> adBreaks;
    std::optional<std::string> chapters;

    bool operator==(const SeekBarColors&) const = default;
    bool isEmpty() const;
    // One member per present colour.
    json::value toJson() const;
    // Each colour on its own; one that is not a string is absent.
    static SeekBarColors fromJson(const json::object& object);
};

struct VolumeBarColors {
    std::optional<std::string> base;
    std::optional<std::string> level;

    bool operator==(const VolumeBarColors&) const = default;
    bool isEmpty() const;
    json::value toJson() const;
    static VolumeBarColors fromJson(const json::object& object);
};

// Keys written with underscores: "controls", "button_background", "fade", "menu_background",
// "menu_text".
struct PlayerColors {
    std::optional<std::string> controls;
    std::optional<std::string> buttonBackground;
    std::optional<std::string> fade;
    std::optional<std::string> menuBackground;
    std::optional<std::string> menuText;

    bool operator==(const PlayerColors&) const = default;
    // Every colour present: what a colour picker shows for an absent colour.
    static const PlayerColors& defaults();
    bool isEmpty() const;
    json::value toJson() const;
    static PlayerColors fromJson(const json::object& object);
};

} // namespace QuarloCore
