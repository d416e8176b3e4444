#include "services/player_options.h"

#include "common/enum_text.h"
#include "common/text.h"
#include "foundation/changed_fields.h"
#include "site/player_colors.h"
#include "site/player_ui.h"

#include <QCoreApplication>

#include <unicode/numberformatter.h>

namespace Quarlo {

const std::vector<SeekBarPart>& allSeekBarParts() {
    static const std::vector<SeekBarPart> all{SeekBarPart::played, SeekBarPart::buffered, SeekBarPart::base};
    return all;
}

const std::vector<ControlColorPart>& allControlColorParts() {
    using P = ControlColorPart;
    static const std::vector<ControlColorPart> all{P::controls, P::buttonBackground, P::fade, P::menuBackground,
                                                   P::menuText};
    return all;
}

std::string rawValue(SeekBarPart part) {
    switch (part) {
    case SeekBarPart::played: return "played";
    case SeekBarPart::buffered: return "buffered";
    case SeekBarPart::base: return "base";
    }
    return "";
}

std::string rawValue(ControlColorPart part) {
    switch (part) {
    case ControlColorPart::controls: return "controls";
    case ControlColorPart::buttonBackground: return "buttonBackground";
    case ControlColorPart::fade: return "fade";
    case ControlColorPart::menuBackground: return "menuBackground";
    case ControlColorPart::menuText: return "menuText";
    }
    return "";
}

std::optional<SeekBarPart> seekBarPart(const std::string& raw) {
    return caseWithRawValue(allSeekBarParts(), raw, [](SeekBarPart part) { return rawValue(part); });
}

std::optional<ControlColorPart> controlColorPart(const std::string& raw) {
    return caseWithRawValue(allControlColorParts(), raw, [](ControlColorPart part) { return rawValue(part); });
}

std::string title(SeekBarPart part) {
    const char* text = part == SeekBarPart::played     ? "Played"
                       : part == SeekBarPart::buffered ? "Buffered"
                                                       : "Not buffered";
    return modelText(text);
}

std::string title(ControlColorPart part) {
    const char* text = "Controls";
    switch (part) {
    case ControlColorPart::controls: text = "Controls"; break;
    case ControlColorPart::buttonBackground: text = "Button background"; break;
    case ControlColorPart::fade: text = "Bottom fade"; break;
    case ControlColorPart::menuBackground: text = "Menu background"; break;
    case ControlColorPart::menuText: text = "Menu text"; break;
    }
    return modelText(text);
}

std::string defaultColor(SeekBarPart part) {
    const auto& colors = QuarloCore::ShakaPlayerUI::defaults().seekBarColors;
    std::optional<std::string> color;
    if (colors)
        color = part == SeekBarPart::played     ? colors->played
                : part == SeekBarPart::buffered ? colors->buffered
                                                : colors->base;
    return color.value_or("rgb(255, 255, 255)");
}

std::string defaultColor(ControlColorPart part) {
    const auto& colors = QuarloCore::PlayerColors::defaults();
    std::optional<std::string> color;
    switch (part) {
    case ControlColorPart::controls: color = colors.controls; break;
    case ControlColorPart::buttonBackground: color = colors.buttonBackground; break;
    case ControlColorPart::fade: color = colors.fade; break;
    case ControlColorPart::menuBackground: color = colors.menuBackground; break;
    case ControlColorPart::menuText: color = colors.menuText; break;
    }
    return color.value_or("rgb(255, 255, 255)");
}

std::string cssColorText(const QColor& color) {
    const QColor srgb = color.toRgb();
    if (!color.isValid() || !srgb.isValid()) return "rgb(0, 0, 0)";
    return QuarloCore::CSSColor(srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()).cssText();
}

const PlayerOptions& PlayerOptions::defaults() {
    static const PlayerOptions options;
    return options;
}

namespace {

// `stored` with each colour that `edited` set, changed or took away from `read`.
template <class Part>
std::map<Part, std::string> withChangedColors(const std::map<Part, std::string>& stored,
                                              const std::map<Part, std::string>& read,
                                              const std::map<Part, std::string>& edited) {
    auto colorOf = [](const std::map<Part, std::string>& colors, Part part) {
        const auto found = colors.find(part);
        return found == colors.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    std::map<Part, std::string> result = stored;
    for (const auto* side : {&read, &edited})
        for (const auto& [part, color] : *side) {
            const auto wanted = colorOf(edited, part);
            if (wanted == colorOf(read, part)) continue;
            if (wanted)
                result[part] = *wanted;
            else
                result.erase(part);
        }
    return result;
}

} // namespace

PlayerOptions PlayerOptions::withChanges(const PlayerOptions& stored, const PlayerOptions& read,
                                         const PlayerOptions& edited) {
    PlayerOptions result = QuarloCore::withChangedMembers(
        stored, read, edited, &PlayerOptions::autoplay, &PlayerOptions::muted, &PlayerOptions::loop,
        &PlayerOptions::controlPanelElements, &PlayerOptions::overflowMenuButtons, &PlayerOptions::bigButtons,
        &PlayerOptions::playbackRates, &PlayerOptions::enableTooltips);
    result.seekBarColors = withChangedColors(stored.seekBarColors, read.seekBarColors, edited.seekBarColors);
    result.controlColors = withChangedColors(stored.controlColors, read.controlColors, edited.controlColors);
    return result;
}

std::string playbackRateLabel(double rate, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(icu::number::Precision::maxFraction(2))
                         .formatDouble(rate, status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
    return (U_SUCCESS(status) ? text : std::to_string(rate)) + "\u00D7";
}

} // namespace Quarlo
