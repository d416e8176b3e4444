// The part of the site's player settings that the application shows and edits.
#pragma once

#include <QColor>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

enum class SeekBarPart { played, buffered, base };
enum class ControlColorPart { controls, buttonBackground, fade, menuBackground, menuText };

const std::vector<SeekBarPart>& allSeekBarParts();
const std::vector<ControlColorPart>& allControlColorParts();
std::string rawValue(SeekBarPart part);
std::string rawValue(ControlColorPart part);
std::optional<SeekBarPart> seekBarPart(const std::string& rawValue);
std::optional<ControlColorPart> controlColorPart(const std::string& rawValue);
// Localized.
std::string title(SeekBarPart part);
std::string title(ControlColorPart part);
// The colour the player uses when none is set.
std::string defaultColor(SeekBarPart part);
std::string defaultColor(ControlColorPart part);

struct PlayerOptions {
    bool autoplay = false;
    bool muted = false;
    bool loop = false;
    std::optional<std::vector<std::string>> controlPanelElements;
    std::optional<std::vector<std::string>> overflowMenuButtons;
    std::optional<std::vector<std::string>> bigButtons;
    std::optional<std::vector<double>> playbackRates;
    std::optional<bool> enableTooltips;
    std::map<SeekBarPart, std::string> seekBarColors;
    std::map<ControlColorPart, std::string> controlColors;
    bool operator==(const PlayerOptions&) const = default;

    static const PlayerOptions& defaults();
    // The options to store when `edited` was made from `read` and the file now has `stored`:
    // each option that the edit changed from `read`, and each part's colour on its own, comes
    // from `edited`, every other from `stored`. So two computers that save different options
    // keep both.
    static PlayerOptions withChanges(const PlayerOptions& stored, const PlayerOptions& read,
                                     const PlayerOptions& edited);
};

// The CSS text of a picked colour in sRGB; "rgb(0, 0, 0)" when it has no sRGB form.
std::string cssColorText(const QColor& color);
// The speed in `locale` with at most two fraction digits, then "×".
std::string playbackRateLabel(double rate, const std::string& locale);

} // namespace Quarlo
