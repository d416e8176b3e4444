#include "settings/player_control_list_draft.h"

#include "common/list_format.h"
#include "common/text.h"
#include "site/player_ui.h"

#include <algorithm>
#include <memory>

namespace Quarlo {

namespace ShakaPlayerUI = QuarloCore::ShakaPlayerUI;

namespace {

std::string labelOf(const std::string& name) {
    const auto element = ShakaPlayerUI::element(name);
    return element ? element->label : name;
}

const std::vector<double>& defaultRates() {
    static const std::vector<double> rates = [] {
        const auto& defaults = ShakaPlayerUI::defaults().playbackRates;
        return defaults ? *defaults : std::vector<double>{1};
    }();
    return rates;
}

bool defaultShowsTooltips() { return ShakaPlayerUI::defaults().enableTooltips.value_or(true); }

} // namespace

PlayerControlListDraft::PlayerControlListDraft(PlayerControlList which, const std::vector<std::string>& names)
    : list(which) {
    const auto offered = controls(which);
    for (const auto& name : names) {
        const auto element = ShakaPlayerUI::element(name);
        rows.push_back(Row{0,
                           element ? PlayerControl{element->name, element->label, element->appliesToQuarloVideos}
                                   : PlayerControl{name, name, true},
                           true});
    }
    for (const auto& control : offered)
        if (control.isUseful && std::find(names.begin(), names.end(), control.name) == names.end())
            rows.push_back(Row{0, control, false});
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = static_cast<int>(i);
}

std::vector<std::string> PlayerControlListDraft::names() const {
    std::vector<std::string> result;
    for (const auto& row : rows)
        if (row.isOn) result.push_back(row.control.name);
    return result;
}

void PlayerControlListDraft::move(const std::set<std::size_t>& offsets, std::size_t destination) {
    std::vector<Row> taken;
    std::vector<Row> kept;
    std::size_t below = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (offsets.contains(i)) {
            taken.push_back(rows[i]);
            if (i < destination) ++below;
        } else {
            kept.push_back(rows[i]);
        }
    }
    const auto insertion = std::min(destination - std::min(below, destination), kept.size());
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertion), taken.begin(), taken.end());
    rows = std::move(kept);
}

std::string PlayerControlListDraft::summary(const std::optional<std::vector<std::string>>& names,
                                            const std::string& locale) {
    if (!names) return modelText("Default");
    if (names->empty()) return modelText("None");
    std::vector<std::string> labels;
    for (const auto& name : *names) labels.push_back(labelOf(name));
    return conjunctionList(labels, locale, ListWidth::narrow);
}

const std::vector<BigPlayButtonChoice>& allBigPlayButtonChoices() {
    using C = BigPlayButtonChoice;
    static const std::vector<BigPlayButtonChoice> all{C::automatic, C::always, C::never, C::other};
    return all;
}

BigPlayButtonChoice bigPlayButtonChoice(const PlayerOptions& options) {
    if (!options.bigButtons) return BigPlayButtonChoice::automatic;
    if (options.bigButtons->empty()) return BigPlayButtonChoice::never;
    if (*options.bigButtons == std::vector<std::string>{"play_pause"}) return BigPlayButtonChoice::always;
    return BigPlayButtonChoice::other;
}

void setBigPlayButtonChoice(PlayerOptions& options, BigPlayButtonChoice choice) {
    switch (choice) {
    case BigPlayButtonChoice::automatic: options.bigButtons.reset(); break;
    case BigPlayButtonChoice::always: options.bigButtons = std::vector<std::string>{"play_pause"}; break;
    case BigPlayButtonChoice::never: options.bigButtons = std::vector<std::string>{}; break;
    case BigPlayButtonChoice::other: break;
    }
}

bool showsTooltips(const PlayerOptions& options) { return options.enableTooltips.value_or(defaultShowsTooltips()); }

void setShowsTooltips(PlayerOptions& options, bool shows) {
    if (shows == defaultShowsTooltips())
        options.enableTooltips.reset();
    else
        options.enableTooltips = shows;
}

const std::vector<double>& offeredPlaybackRates() {
    static const std::vector<double> rates{0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 3};
    return rates;
}

const std::vector<double>& defaultPlaybackRates() { return defaultRates(); }

std::vector<double> effectivePlaybackRates(const PlayerOptions& options) {
    return options.playbackRates ? *options.playbackRates : defaultRates();
}

std::string playbackRatesTitle(const PlayerOptions& options, const std::string& locale) {
    std::vector<std::string> labels;
    for (double rate : effectivePlaybackRates(options)) labels.push_back(playbackRateLabel(rate, locale));
    return conjunctionList(labels, locale, ListWidth::narrow);
}

void setPlaybackRate(PlayerOptions& options, double rate, bool on) {
    std::set<double> rates;
    for (double r : options.playbackRates ? *options.playbackRates : defaultRates()) rates.insert(r);
    if (on)
        rates.insert(rate);
    else if (rates.size() >= 2)
        rates.erase(rate);
    std::vector<double> sorted(rates.begin(), rates.end());
    if (sorted == defaultRates())
        options.playbackRates.reset();
    else
        options.playbackRates = std::move(sorted);
}

} // namespace Quarlo
