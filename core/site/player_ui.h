// The options of the player's user interface in the player settings file, and the player's
// table of elements that its lists may name.
#pragma once

#include "platform/json.h"
#include "site/player_colors.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// Thirty options under the player's own option names; an absent option leaves the choice to the
// player.
struct PlayerUISettings {
    std::optional<std::vector<std::string>> controlPanelElements;
    std::optional<std::vector<std::string>> topControlPanelElements;
    std::optional<std::vector<std::string>> overflowMenuButtons;
    std::optional<std::vector<std::string>> contextMenuElements;
    std::optional<std::vector<std::string>> bigButtons;
    std::optional<std::vector<double>> playbackRates;
    std::optional<std::vector<double>> fastForwardRates;
    std::optional<std::vector<double>> rewindRates;
    std::optional<SeekBarColors> seekBarColors;
    std::optional<VolumeBarColors> volumeBarColors;
    std::optional<bool> addSeekBar;
    std::optional<bool> customContextMenu;
    std::optional<bool> doubleClickForFullscreen;
    std::optional<bool> singleClickForPlayAndPause;
    std::optional<bool> enableKeyboardPlaybackControls;
    std::optional<bool> enableFullscreenOnRotation;
    std::optional<bool> forceLandscapeOnFullscreen;
    std::optional<bool> enableTooltips;
    std::optional<bool> seekOnTaps;
    std::optional<bool> alwaysShowVolumeBar;
    std::optional<bool> showUnbufferedStart;
    std::optional<bool> showRemainingTimeInPresentationTime;
    std::optional<bool> showUIOnPaused;
    std::optional<bool> showBufferingSpinner;
    std::optional<double> fadeDelay;
    std::optional<double> closeMenusDelay;
    std::optional<double> keyboardSeekDistance;
    std::optional<double> keyboardLargeSeekDistance;
    std::optional<double> tapSeekDistance;
    std::optional<double> seekButtonDistance;

    bool operator==(const PlayerUISettings&) const = default;

    bool isEmpty() const;
    // The present options; empty colour sets are left out. Throws std::invalid_argument for a
    // number that is not finite.
    json::value toJson() const;
    // Member by member: a bad member is absent alone.
    static PlayerUISettings fromJson(const json::object& object);
};

struct PlayerElement {
    // Where an element may stand.
    struct Places {
        int rawValue = 0;

        static constexpr int controlPanel = 1;
        static constexpr int overflowMenu = 2;
        static constexpr int bigButtons = 4;

        bool contains(Places other) const { return (other.rawValue & ~rawValue) == 0; }
        bool operator==(const Places&) const = default;
    };

    std::string name;
    std::string label;
    Places places;
    bool appliesToQuarloVideos = true;

    bool operator==(const PlayerElement&) const = default;
};

namespace ShakaPlayerUI {

// The version of the player interface whose names and defaults these follow.
inline constexpr std::string_view version = "5.3.3";

// The player's own values of the options the application presents; every other option absent.
const PlayerUISettings& defaults();
// The 46 elements, in table order.
const std::vector<PlayerElement>& elements();
// The element of exactly that name.
std::optional<PlayerElement> element(std::string_view name);
// The elements that may stand in every one of the places.
std::vector<PlayerElement> elements(PlayerElement::Places places);

} // namespace ShakaPlayerUI

} // namespace QuarloCore
