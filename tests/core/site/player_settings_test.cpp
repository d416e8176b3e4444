// Colour texts, the player's interface options and elements, and the player settings file.
#include "foundation/quarlo_error.h"
#include "platform/json.h"
#include "site/player_settings.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QuarloCore;

namespace {

json::object objectOf(std::string_view text) { return parseJson(text).as_object(); }

PlayerSettings readText(std::string_view text) {
    return PlayerSettings::fromJsonData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string written(const PlayerSettings& settings) {
    const Bytes data = settings.jsonData();
    return std::string(data.begin(), data.end());
}

} // namespace

TEST(CSSColor, ReadsHexadecimalAndFunctionalTexts) {
    struct Case {
        const char* text;
        std::optional<CSSColor> colour;
    };
    const CSSColor white(1, 1, 1, 1);
    const CSSColor red(1, 0, 0, 1);
    const CSSColor halfRed(1, 0, 0, 0.5);
    const Case cases[] = {
        {"#FFF", white},
        {" #fff ", white},
        {"#ffffff", white},
        {"#ffffffff", white},
        {"#0008", CSSColor(0, 0, 0, 136 / 255.0)},
        {"#ff", std::nullopt},
        {"#fffff", std::nullopt},
        {"#ggg", std::nullopt},
        {"RGB(255, 0, 0)", red},
        {"rgba(255, 0, 0)", red},
        {"rgb(255, 0, 0, 0.5)", halfRed},
        {"rgb(100%, 50%, 0%)", CSSColor(1, 0.5, 0, 1)},
        {"rgba(0, 0, 0, 50%)", CSSColor(0, 0, 0, 0.5)},
        {"rgb(255 0 0 / 0.5)", halfRed},
        {"rgb(255   0 0 0.5)", halfRed},
        {"rgb(255 0 0 / 0.5 / 1)", std::nullopt},
        {"rgb(255, 0, 0 / 0.5)", std::nullopt},
        {"rgb(1,,2,3)", std::nullopt},
        {"rgb(1,2,3,)", std::nullopt},
        {"rgb()", std::nullopt},
        {"rgb(1, 2)", std::nullopt},
        {"hsl(0, 0%, 0%)", std::nullopt},
        {"red", std::nullopt},
        {"rgb(1, 2, 3)x", std::nullopt},
        {"rgb (255, 0, 0)", red},
        {"rgb(300, -5, 20)", CSSColor(1, 0, 20 / 255.0, 1)},
        {"rgb(+255, 0, 0)", red},
        {"rgb(2e2, 0, 0)", CSSColor(200 / 255.0, 0, 0, 1)},
    };
    for (const auto& [text, colour] : cases) EXPECT_EQ(CSSColor::parse(text), colour) << text;
}

TEST(CSSColor, WritesRgbOrRgbaAndClampsWhatItIsGiven) {
    EXPECT_EQ(CSSColor::parse("rgba(28, 28, 28, 0.9)")->cssText(), "rgba(28, 28, 28, 0.9)");
    EXPECT_EQ(CSSColor::parse("#000")->cssText(), "rgb(0, 0, 0)");
    EXPECT_EQ(CSSColor(1, 0.8, 0, 1).cssText(), "rgb(255, 204, 0)");
    EXPECT_EQ(CSSColor(1, 0, 0, 0.8).cssText(), "rgba(255, 0, 0, 0.8)");
    EXPECT_EQ(CSSColor(1, 0, 0, 0.9996).cssText(), "rgb(255, 0, 0)");
    EXPECT_EQ(CSSColor(0, 0, 0, 0).cssText(), "rgba(0, 0, 0, 0)");
    EXPECT_EQ(CSSColor(0, 0, 0, 0.25).cssText(), "rgba(0, 0, 0, 0.25)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CSSColor(nan, infinity, -infinity, 2), CSSColor(0, 0, 0, 1));
}

TEST(ColorSets, ReadEachColourOnItsOwnAndDropEmptySets) {
    const auto object = objectOf(R"j({"set": {"base": 5, "played": "red"}, "empty": {}, "nullBase": {"base": null},
                                     "text": "rgb(1, 2, 3)"})j");
    const CheckedReader reader(object);
    EXPECT_EQ(reader.colorSet<SeekBarColors>("set"),
              (SeekBarColors{std::nullopt, std::nullopt, "red", std::nullopt, std::nullopt}));
    EXPECT_EQ(reader.colorSet<SeekBarColors>("empty"), std::nullopt);
    EXPECT_EQ(reader.colorSet<SeekBarColors>("nullBase"), std::nullopt);
    EXPECT_EQ(reader.colorSet<SeekBarColors>("text"), std::nullopt);
    EXPECT_EQ(reader.colorSet<SeekBarColors>("missing"), std::nullopt);

    PlayerColors fadeOnly;
    fadeOnly.fade = "rgba(0, 0, 0, 0.5)";
    EXPECT_EQ(writeJson(fadeOnly.toJson()), R"j({"fade":"rgba(0, 0, 0, 0.5)"})j");
    EXPECT_EQ(
        writeJson(PlayerColors::defaults().toJson()),
        R"j({"button_background":"rgba(0, 0, 0, 0.5)","controls":"rgb(255, 255, 255)","fade":"rgba(0, 0, 0, 0.5)",)j"
        R"j("menu_background":"rgba(28, 28, 28, 0.9)","menu_text":"rgb(255, 255, 255)"})j");
}

TEST(PlayerUISettings, ReadsEveryOptionByItsOwnRule) {
    struct Case {
        const char* json;
        PlayerUISettings expected;
    };
    auto with = [](auto setter) {
        PlayerUISettings settings;
        setter(settings);
        return settings;
    };
    const Case cases[] = {
        {R"({"playbackRates": [1, 2]})", with([](auto& s) {
             s.playbackRates = std::vector<double>{1, 2};
         })},
        {R"({"playbackRates": [1, 0]})", {}},
        {R"({"playbackRates": [1, -2]})", {}},
        {R"({"playbackRates": []})", with([](auto& s) { s.playbackRates = std::vector<double>{}; })},
        {R"({"playbackRates": [1, "2"]})", {}},
        {R"({"fadeDelay": 0})", with([](auto& s) { s.fadeDelay = 0; })},
        {R"({"fadeDelay": -1})", {}},
        {R"({"fadeDelay": "3"})", {}},
        {R"({"enableTooltips": "yes"})", {}},
        {R"({"enableTooltips": 1})", {}},
        {R"({"enableTooltips": false})", with([](auto& s) { s.enableTooltips = false; })},
        {R"({"controlPanelElements": ["play_pause", 3]})", {}},
        {R"({"controlPanelElements": ["no_such_element"]})",
         with([](auto& s) { s.controlPanelElements = std::vector<std::string>{"no_such_element"}; })},
        {R"({"seekBarColors": {}, "volumeBarColors": {"base": 1}})", {}},
        {R"({"volumeBarColors": {"level": "#fff"}, "rewindRates": [0.5]})", with([](auto& s) {
             s.volumeBarColors = VolumeBarColors{std::nullopt, "#fff"};
             s.rewindRates = std::vector<double>{0.5};
         })},
        {R"({})", {}},
    };
    for (const auto& [text, expected] : cases) {
        const auto settings = PlayerUISettings::fromJson(objectOf(text));
        EXPECT_EQ(settings, expected) << text;
        // What is kept is written back unchanged, and reads the same again.
        EXPECT_EQ(PlayerUISettings::fromJson(settings.toJson().as_object()), settings) << text;
    }
    EXPECT_EQ(writeJson(PlayerUISettings().toJson()), "{}");
    EXPECT_EQ(
        writeJson(PlayerUISettings::fromJson(objectOf(R"({"controlPanelElements": ["no_such_element"]})")).toJson()),
        R"({"controlPanelElements":["no_such_element"]})");
}

TEST(PlayerUISettings, RefusesToWriteANumberThatIsNotFinite) {
    PlayerUISettings settings;
    settings.fadeDelay = std::numeric_limits<double>::infinity();
    EXPECT_THROW(settings.toJson(), std::invalid_argument);
    PlayerSettings player;
    player.ui.playbackRates = std::vector<double>{std::nan("")};
    EXPECT_THROW(player.jsonData(), std::invalid_argument);
}

TEST(ShakaPlayerUI, HasTheElementTableAndThePlayersDefaults) {
    using Places = PlayerElement::Places;
    EXPECT_EQ(ShakaPlayerUI::elements().size(), 46u);
    EXPECT_EQ(ShakaPlayerUI::elements(Places{Places::controlPanel}).size(), 41u);
    EXPECT_EQ(ShakaPlayerUI::elements(Places{Places::overflowMenu}).size(), 29u);
    EXPECT_EQ(ShakaPlayerUI::elements(Places{Places::bigButtons}).size(), 15u);
    EXPECT_EQ(ShakaPlayerUI::elements(Places{}).size(), 46u);
    std::vector<std::string> everywhere;
    for (const auto& element :
         ShakaPlayerUI::elements(Places{Places::controlPanel | Places::overflowMenu | Places::bigButtons}))
        everywhere.push_back(element.name);
    EXPECT_EQ(everywhere, (std::vector<std::string>{"mute", "remote", "picture_in_picture", "loop"}));

    int forOurVideos = 0;
    for (const auto& element : ShakaPlayerUI::elements()) forOurVideos += element.appliesToQuarloVideos;
    EXPECT_EQ(forOurVideos, 24);
    EXPECT_EQ(ShakaPlayerUI::element("Play_Pause"), std::nullopt);
    EXPECT_EQ(ShakaPlayerUI::element("captions-settings")->label, "Subtitle settings");

    const auto& defaults = ShakaPlayerUI::defaults();
    PlayerUISettings six = defaults;
    six.controlPanelElements.reset();
    six.overflowMenuButtons.reset();
    six.bigButtons.reset();
    six.playbackRates.reset();
    six.seekBarColors.reset();
    six.enableTooltips.reset();
    EXPECT_TRUE(six.isEmpty());
    EXPECT_EQ(defaults.bigButtons, std::vector<std::string>{});
    EXPECT_EQ(defaults.playbackRates, (std::vector<double>{1, 1.25, 1.5, 2, 3}));
    EXPECT_EQ(defaults.enableTooltips, true);
    EXPECT_EQ(defaults.controlPanelElements->size(), 11u);
    EXPECT_EQ(defaults.overflowMenuButtons->size(), 9u);
    EXPECT_EQ(defaults.seekBarColors->chapters, "rgba(255, 0, 0, 0.8)");
}

TEST(PlayerSettings, ReadsDamagedPartialAndOlderFilesAsFarAsTheyGo) {
    PlayerSettings autoplaying;
    autoplaying.autoplay = true;
    autoplaying.loop = true;
    const std::pair<const char*, PlayerSettings> cases[] = {
        {"", PlayerSettings::defaults()},
        {"[]", PlayerSettings::defaults()},
        {"5", PlayerSettings::defaults()},
        {"not json", PlayerSettings::defaults()},
        {"{}", PlayerSettings::defaults()},
        {R"({"autoplay": "yes"})", PlayerSettings::defaults()},
        {R"({"ui": "compact"})", PlayerSettings::defaults()},
        {R"({"version": 0, "autoplay": true, "loop": true})", autoplaying},
        {R"({"version": -1, "autoplay": true, "loop": true, "theme": "dark"})", autoplaying},
        {R"({"version": "2", "autoplay": true, "loop": true, "colors": {}})", autoplaying},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(readText(text), expected) << text;
}

TEST(PlayerSettings, RefusesAFileFromANewerVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"version": 2})",
         "_quarlo/player.json has version 2, from a newer version of Quarlo. This app reads version 1. Update the app."},
        {R"({"version": 1.5})",
         "_quarlo/player.json has version 1.5, from a newer version of Quarlo. This app reads version 1. Update the app."},
    };
    for (const auto& [text, message] : cases) {
        const auto error = QuarloTest::thrownError<QuarloError>([&] { readText(text); });
        ASSERT_TRUE(error) << text;
        EXPECT_TRUE(error->as<QuarloError::Metadata>());
        EXPECT_EQ(error->description(), message);
    }
}

TEST(PlayerSettings, WritesTheDefaultsAndReadsBackWhatItWrote) {
    EXPECT_EQ(written(PlayerSettings::defaults()),
              writeJson(parseJson(R"({"autoplay": false, "loop": false, "muted": false, "ui": {}, "version": 1})"),
                        JsonStyle::pretty));

    PlayerSettings settings;
    settings.muted = true;
    settings.ui = ShakaPlayerUI::defaults();
    settings.ui.fadeDelay = 2.5;
    settings.colors = PlayerColors{};
    EXPECT_EQ(written(settings).find("colors"), std::string::npos); // an empty colour set is left out
    settings.colors->fade = "rgba(0, 0, 0, 0.5)";
    settings.colors->menuText = "white";
    EXPECT_EQ(readText(written(settings)), settings);
    const auto top = parseJson(written(settings)).as_object();
    std::vector<std::string> keys;
    for (const auto& member : top) keys.emplace_back(member.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"autoplay", "colors", "loop", "muted", "ui", "version"}));
}
