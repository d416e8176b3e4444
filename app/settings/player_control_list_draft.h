// The friendlier forms of the player options that the player pane edits: a control list as rows
// to switch and reorder, its one-line summary, the big play button as a choice, the effective
// tooltips switch and single playback speeds.
#pragma once

#include "common/player_controls.h"
#include "services/player_options.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Quarlo {

struct PlayerControlListDraft {
    struct Row {
        int id = 0; // the row's place when the draft was built; it moves with the row
        PlayerControl control;
        bool isOn = false;
        bool operator==(const Row&) const = default;
    };

    PlayerControlList list = PlayerControlList::controlBar;
    std::vector<Row> rows;
    bool operator==(const PlayerControlListDraft&) const = default;

    // The given names switched on, in their order (an unknown name under its own label), then
    // the useful controls of the list that are not named, switched off, in table order.
    PlayerControlListDraft(PlayerControlList list, const std::vector<std::string>& names);

    // The names of the rows that are on, top to bottom.
    std::vector<std::string> names() const;
    // Moves the rows at `offsets` as one block before the row at `destination` (0...rows).
    void move(const std::set<std::size_t>& offsets, std::size_t destination);

    // "Default" for no list, "None" for an empty one, else the labels as a narrow conjunction
    // list in `locale` (an ICU locale name).
    static std::string summary(const std::optional<std::vector<std::string>>& names, const std::string& locale);
};

enum class BigPlayButtonChoice { automatic, always, never, other };

const std::vector<BigPlayButtonChoice>& allBigPlayButtonChoices();
BigPlayButtonChoice bigPlayButtonChoice(const PlayerOptions& options);
// `other` keeps the list as it is.
void setBigPlayButtonChoice(PlayerOptions& options, BigPlayButtonChoice choice);

// Whether the player shows tooltips; a value equal to the player's default is stored as absent.
bool showsTooltips(const PlayerOptions& options);
void setShowsTooltips(PlayerOptions& options, bool shows);

// The speeds the pane offers; the player's default speeds (or 1 alone when it has none); the
// speeds in effect (the stored ones, else the defaults); and their menu title, each speed as
// its label, joined as a narrow conjunction list in `locale`.
const std::vector<double>& offeredPlaybackRates();
const std::vector<double>& defaultPlaybackRates();
std::vector<double> effectivePlaybackRates(const PlayerOptions& options);
std::string playbackRatesTitle(const PlayerOptions& options, const std::string& locale);

// Switches one speed on or off; the last speed stays, and the player's default speeds are
// stored as absent.
void setPlaybackRate(PlayerOptions& options, double rate, bool on);

} // namespace Quarlo
