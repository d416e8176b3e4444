#include "common/player_controls.h"

#include "common/text.h"
#include "site/player_ui.h"

#include <QCoreApplication>

namespace Quarlo {

using QuarloCore::PlayerElement;
namespace ShakaPlayerUI = QuarloCore::ShakaPlayerUI;

const std::vector<PlayerControlList>& allPlayerControlLists() {
    static const std::vector<PlayerControlList> all{PlayerControlList::controlBar, PlayerControlList::overflowMenu};
    return all;
}

std::string title(PlayerControlList list) {
    return tr(list == PlayerControlList::controlBar ? "Control Bar" : "Overflow Menu").toStdString();
}

namespace {
PlayerElement::Places place(PlayerControlList list) {
    return PlayerElement::Places{list == PlayerControlList::controlBar ? PlayerElement::Places::controlPanel
                                                                       : PlayerElement::Places::overflowMenu};
}
} // namespace

std::vector<PlayerControl> controls(PlayerControlList list) {
    std::vector<PlayerControl> result;
    for (const auto& element : ShakaPlayerUI::elements(place(list)))
        result.push_back(PlayerControl{element.name, element.label, element.appliesToQuarloVideos});
    return result;
}

std::vector<std::string> defaultNames(PlayerControlList list) {
    const auto& defaults = ShakaPlayerUI::defaults();
    const auto& names =
        list == PlayerControlList::controlBar ? defaults.controlPanelElements : defaults.overflowMenuButtons;
    std::vector<std::string> kept;
    if (!names) return kept;
    for (const auto& name : *names) {
        auto known = ShakaPlayerUI::element(name);
        if (!known || known->appliesToQuarloVideos) kept.push_back(name);
    }
    return kept;
}

} // namespace Quarlo
