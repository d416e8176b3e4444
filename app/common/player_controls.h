// The player's control bar and overflow menu as lists of element names: which elements each
// list may hold, and the default list shown when the site's options hold none. The elements
// come from the core's table of the player UI.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct PlayerControl {
    std::string name;
    std::string label;
    bool isUseful = false; // whether the element applies to the site's videos
    bool operator==(const PlayerControl&) const = default;
};

enum class PlayerControlList { controlBar, overflowMenu };

const std::vector<PlayerControlList>& allPlayerControlLists();
// "Control Bar", "Overflow Menu", localized.
std::string title(PlayerControlList list);
// The elements that the list accepts, in table order.
std::vector<PlayerControl> controls(PlayerControlList list);
// The player's default names without the known elements that are not useful.
std::vector<std::string> defaultNames(PlayerControlList list);

} // namespace Quarlo
