// The player's control bar and overflow menu as lists of element names: which elements each
// list may hold, and the default list shown when the site's options hold none.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct PlayerControl {
    std::string name;
    std::string label;
    bool isUseful = false;  // whether the element applies to the site's videos
    bool operator==(const PlayerControl&) const = default;
};

// One entry of the player UI's element table: places 1 the control bar, 2 the overflow menu,
// 4 the big buttons.
struct PlayerElement {
    std::string name;
    std::string label;
    int places = 0;
    bool appliesToQuarloVideos = false;
};

namespace PlayerElements {
// The 46 elements, in table order.
const std::vector<PlayerElement>& table();
// Exact comparison of names.
std::optional<PlayerElement> element(const std::string& name);
// The player UI's default lists.
const std::vector<std::string>& defaultControlPanelElements();
const std::vector<std::string>& defaultOverflowMenuButtons();
} // namespace PlayerElements

enum class PlayerControlList { controlBar, overflowMenu };

const std::vector<PlayerControlList>& allPlayerControlLists();
// "Control Bar", "Overflow Menu", localized.
std::string title(PlayerControlList list);
// The elements that the list accepts, in table order.
std::vector<PlayerControl> controls(PlayerControlList list);
// The player's default names without the known elements that are not useful.
std::vector<std::string> defaultNames(PlayerControlList list);

} // namespace Quarlo
