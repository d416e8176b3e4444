#include "site/player_ui.h"

#include <boost/json/value_from.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace QuarloCore {

namespace {

using S = PlayerUISettings;

template <class T>
using Fields = std::initializer_list<std::pair<std::string_view, std::optional<T> S::*>>;

const Fields<std::vector<std::string>> listFields = {{"controlPanelElements", &S::controlPanelElements},
                                                     {"topControlPanelElements", &S::topControlPanelElements},
                                                     {"overflowMenuButtons", &S::overflowMenuButtons},
                                                     {"contextMenuElements", &S::contextMenuElements},
                                                     {"bigButtons", &S::bigButtons}};
const Fields<std::vector<double>> rateFields = {
    {"playbackRates", &S::playbackRates}, {"fastForwardRates", &S::fastForwardRates}, {"rewindRates", &S::rewindRates}};
const Fields<bool> flagFields = {{"addSeekBar", &S::addSeekBar},
                                 {"customContextMenu", &S::customContextMenu},
                                 {"doubleClickForFullscreen", &S::doubleClickForFullscreen},
                                 {"singleClickForPlayAndPause", &S::singleClickForPlayAndPause},
                                 {"enableKeyboardPlaybackControls", &S::enableKeyboardPlaybackControls},
                                 {"enableFullscreenOnRotation", &S::enableFullscreenOnRotation},
                                 {"forceLandscapeOnFullscreen", &S::forceLandscapeOnFullscreen},
                                 {"enableTooltips", &S::enableTooltips},
                                 {"seekOnTaps", &S::seekOnTaps},
                                 {"alwaysShowVolumeBar", &S::alwaysShowVolumeBar},
                                 {"showUnbufferedStart", &S::showUnbufferedStart},
                                 {"showRemainingTimeInPresentationTime", &S::showRemainingTimeInPresentationTime},
                                 {"showUIOnPaused", &S::showUIOnPaused},
                                 {"showBufferingSpinner", &S::showBufferingSpinner}};
const Fields<double> distanceFields = {{"fadeDelay", &S::fadeDelay},
                                       {"closeMenusDelay", &S::closeMenusDelay},
                                       {"keyboardSeekDistance", &S::keyboardSeekDistance},
                                       {"keyboardLargeSeekDistance", &S::keyboardLargeSeekDistance},
                                       {"tapSeekDistance", &S::tapSeekDistance},
                                       {"seekButtonDistance", &S::seekButtonDistance}};

json::value finiteNumber(double value, std::string_view key) {
    if (!std::isfinite(value))
        throw std::invalid_argument("The player option " + std::string(key) + " is not a finite number.");
    return value;
}

} // namespace

bool PlayerUISettings::isEmpty() const { return *this == PlayerUISettings(); }

json::value PlayerUISettings::toJson() const {
    json::object object;
    for (const auto& [key, field] : listFields)
        if (this->*field) object[key] = json::value_from(*(this->*field));
    for (const auto& [key, field] : rateFields) {
        if (!(this->*field)) continue;
        json::array rates;
        for (double rate : *(this->*field)) rates.push_back(finiteNumber(rate, key));
        object[key] = std::move(rates);
    }
    if (seekBarColors && !seekBarColors->isEmpty()) object["seekBarColors"] = seekBarColors->toJson();
    if (volumeBarColors && !volumeBarColors->isEmpty()) object["volumeBarColors"] = volumeBarColors->toJson();
    for (const auto& [key, field] : flagFields)
        if (this->*field) object[key] = *(this->*field);
    for (const auto& [key, field] : distanceFields)
        if (this->*field) object[key] = finiteNumber(*(this->*field), key);
    return object;
}

PlayerUISettings PlayerUISettings::fromJson(const json::object& object) {
    const CheckedReader reader(object);
    PlayerUISettings settings;
    for (const auto& [key, field] : listFields) settings.*field = reader.strings(key);
    for (const auto& [key, field] : rateFields) {
        auto rates = reader.numbers(key);
        const bool usable = rates && std::all_of(rates->begin(), rates->end(),
                                                 [](double rate) { return std::isfinite(rate) && rate > 0; });
        if (usable) settings.*field = std::move(rates);
    }
    settings.seekBarColors = reader.colorSet<SeekBarColors>("seekBarColors");
    settings.volumeBarColors = reader.colorSet<VolumeBarColors>("volumeBarColors");
    for (const auto& [key, field] : flagFields) settings.*field = reader.boolean(key);
    for (const auto& [key, field] : distanceFields) {
        const auto distance = reader.number(key);
        if (distance && std::isfinite(*distance) && *distance >= 0) settings.*field = distance;
    }
    return settings;
}

namespace ShakaPlayerUI {

const PlayerUISettings& defaults() {
    static const PlayerUISettings settings = [] {
        PlayerUISettings value;
        value.controlPanelElements = std::vector<std::string>{
            "play_pause", "skip_previous", "skip_next", "mute_volume",   "time_and_duration", "spacer",
            "queue",      "autoplay",      "captions",  "overflow_menu", "fullscreen"};
        value.overflowMenuButtons = std::vector<std::string>{"captions-settings", "quality",     "video_type",
                                                             "language",          "chapter",     "picture_in_picture",
                                                             "playback_rate",     "recenter_vr", "toggle_stereoscopic"};
        value.bigButtons = std::vector<std::string>{};
        value.playbackRates = std::vector<double>{1, 1.25, 1.5, 2, 3};
        value.seekBarColors = SeekBarColors{"rgba(255, 255, 255, 0.3)", "rgba(255, 255, 255, 0.54)",
                                            "rgb(255, 255, 255)", "rgb(255, 204, 0)", "rgba(255, 0, 0, 0.8)"};
        value.enableTooltips = true;
        return value;
    }();
    return settings;
}

const std::vector<PlayerElement>& elements() {
    constexpr int panel = PlayerElement::Places::controlPanel;
    constexpr int menu = PlayerElement::Places::overflowMenu;
    constexpr int big = PlayerElement::Places::bigButtons;
    static const std::vector<PlayerElement> table = {
        {"play_pause", "Play and pause", {panel | big}, true},
        {"play_pause_buffering", "Play and pause, with buffering", {panel | big}, true},
        {"seek_backward", "Seek backward", {panel | big}, true},
        {"seek_forward", "Seek forward", {panel | big}, true},
        {"rewind", "Rewind", {panel | big}, true},
        {"fast_forward", "Fast forward", {panel | big}, true},
        {"mute_volume", "Mute and volume", {panel}, true},
        {"mute", "Mute", {panel | menu | big}, true},
        {"volume", "Volume", {panel}, true},
        {"time_and_duration", "Time and duration", {panel}, true},
        {"spacer", "Flexible space", {panel}, true},
        {"remote", "AirPlay and remote playback", {panel | menu | big}, true},
        {"overflow_menu", "Overflow menu", {panel}, true},
        {"fullscreen", "Full screen", {panel | big}, true},
        {"quality", "Quality", {panel | menu}, true},
        {"language", "Audio", {panel | menu}, true},
        {"playback_rate", "Playback speed", {panel | menu}, true},
        {"picture_in_picture", "Picture in picture", {panel | menu | big}, true},
        {"loop", "Loop", {panel | menu | big}, true},
        {"statistics", "Statistics", {menu}, true},
        {"copy_video_frame", "Copy video frame", {menu}, true},
        {"save_video_frame", "Save video frame", {menu}, true},
        {"captions", "Subtitles", {panel | menu}, true},
        {"captions-settings", "Subtitle settings", {panel | menu}, true},
        {"content_title", "Video title", {panel}, false},
        {"skip_previous", "Previous video", {panel | big}, false},
        {"skip_previous_always", "Previous video, always shown", {panel | big}, false},
        {"skip_next", "Next video", {panel | big}, false},
        {"skip_next_always", "Next video, always shown", {panel | big}, false},
        {"queue", "Playlist", {panel | menu}, false},
        {"autoplay", "Autoplay next video", {panel | menu}, false},
        {"chapter", "Chapters", {panel | menu}, false},
        {"captions-style", "Subtitle style", {panel | menu}, false},
        {"captions-font-family", "Subtitle font", {panel | menu}, false},
        {"captions-font-color", "Subtitle colour", {panel | menu}, false},
        {"captions-font-opacity", "Subtitle opacity", {panel | menu}, false},
        {"captions-size", "Subtitle size", {panel | menu}, false},
        {"captions-background-color", "Subtitle background colour", {panel | menu}, false},
        {"captions-background-opacity", "Subtitle background opacity", {panel | menu}, false},
        {"captions-character-edge-style", "Subtitle edge style", {panel | menu}, false},
        {"captions-position", "Subtitle position", {panel | menu}, false},
        {"captions-style-reset", "Reset subtitle style", {menu}, false},
        {"video_type", "Video type", {panel | menu}, false},
        {"recenter_vr", "Recentre VR view", {panel | menu}, false},
        {"toggle_stereoscopic", "Stereoscopic view", {panel | menu}, false},
        {"ad_statistics", "Ad statistics", {menu}, false},
    };
    return table;
}

std::optional<PlayerElement> element(std::string_view name) {
    for (const auto& entry : elements())
        if (entry.name == name) return entry;
    return std::nullopt;
}

std::vector<PlayerElement> elements(PlayerElement::Places places) {
    std::vector<PlayerElement> found;
    for (const auto& entry : elements())
        if (entry.places.contains(places)) found.push_back(entry);
    return found;
}

} // namespace ShakaPlayerUI

} // namespace QuarloCore
