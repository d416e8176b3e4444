#include "settings/player_control_list_draft.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Quarlo;

namespace {

std::vector<std::string> labels(const PlayerControlListDraft& draft, bool on) {
    std::vector<std::string> result;
    for (const auto& row : draft.rows)
        if (row.isOn == on) result.push_back(row.control.label);
    return result;
}

std::vector<int> ids(const PlayerControlListDraft& draft) {
    std::vector<int> result;
    for (const auto& row : draft.rows) result.push_back(row.id);
    return result;
}

} // namespace

TEST(PlayerControlListDraft, TheDefaultListsShowTheirNamesOnAndTheOtherUsefulControlsOff) {
    const PlayerControlListDraft bar(PlayerControlList::controlBar, defaultNames(PlayerControlList::controlBar));
    EXPECT_EQ(labels(bar, true),
              (std::vector<std::string>{"Play and pause", "Mute and volume", "Time and duration", "Flexible space",
                                        "Subtitles", "Overflow menu", "Full screen"}));
    EXPECT_EQ(labels(bar, false),
              (std::vector<std::string>{"Play and pause, with buffering", "Seek backward", "Seek forward", "Rewind",
                                        "Fast forward", "Mute", "Volume", "AirPlay and remote playback", "Quality",
                                        "Audio", "Playback speed", "Picture in picture", "Loop", "Subtitle settings"}));
    std::vector<int> expected(21);
    for (int i = 0; i < 21; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(ids(bar), expected);
    EXPECT_TRUE(bar.rows[0].isOn);
    EXPECT_FALSE(bar.rows[7].isOn);
    EXPECT_EQ(bar.names(), defaultNames(PlayerControlList::controlBar));

    const PlayerControlListDraft menu(PlayerControlList::overflowMenu, defaultNames(PlayerControlList::overflowMenu));
    EXPECT_EQ(labels(menu, true), (std::vector<std::string>{"Subtitle settings", "Quality", "Audio",
                                                            "Picture in picture", "Playback speed"}));
    EXPECT_EQ(labels(menu, false),
              (std::vector<std::string>{"Mute", "AirPlay and remote playback", "Loop", "Statistics", "Copy video frame",
                                        "Save video frame", "Subtitles"}));
}

TEST(PlayerControlListDraft, NamedElementsStayWhateverTheTableSaysOfThem) {
    PlayerControlListDraft draft(PlayerControlList::controlBar,
                                 {"skip_next", "my_button", "statistics", "play_pause", "play_pause"});
    ASSERT_GE(draft.rows.size(), 5u);
    EXPECT_EQ(draft.rows[0].control, (PlayerControl{"skip_next", "Next video", false}));
    EXPECT_EQ(draft.rows[1].control, (PlayerControl{"my_button", "my_button", true}));
    EXPECT_EQ(draft.rows[2].control.label, "Statistics"); // an overflow menu element, named here
    EXPECT_EQ(draft.rows[3].control.name, "play_pause");
    EXPECT_EQ(draft.rows[4].control.name, "play_pause"); // named twice, two rows
    EXPECT_FALSE(draft.rows[5].isOn);
    EXPECT_EQ(draft.rows[5].control.name, "play_pause_buffering");
    for (const auto& row : draft.rows) EXPECT_TRUE(row.isOn || row.control.isUseful) << row.control.name;

    // Switched off, a useless element is gone from the next draft built from the names.
    draft.rows[0].isOn = false;
    const auto names = draft.names();
    EXPECT_EQ(names, (std::vector<std::string>{"my_button", "statistics", "play_pause", "play_pause"}));
    const PlayerControlListDraft next(PlayerControlList::controlBar, names);
    for (const auto& row : next.rows) EXPECT_NE(row.control.name, "skip_next");

    // All off: no names.
    for (auto& row : draft.rows) row.isOn = false;
    EXPECT_TRUE(draft.names().empty());
    EXPECT_EQ(PlayerControlListDraft::summary(draft.names(), "en_US"), "None");
}

TEST(PlayerControlListDraft, MovingRowsTakesThemOutAsABlock) {
    struct Case {
        const char* name;
        std::set<std::size_t> offsets;
        std::size_t destination;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"first to offset 2", {0}, 2, {1, 0, 2, 3}},
        {"last to the top", {3}, 0, {3, 0, 1, 2}},
        {"two apart to the end", {0, 2}, 4, {1, 3, 0, 2}},
        {"first to the end", {0}, 4, {1, 2, 3, 0}},
        {"in place", {1}, 1, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerControlListDraft draft(PlayerControlList::overflowMenu, {"quality", "language", "loop", "statistics"});
        draft.rows.resize(4);
        draft.rows[1].isOn = false;
        auto expected = draft.rows;
        for (std::size_t i = 0; i < 4; ++i) expected[i] = draft.rows[static_cast<std::size_t>(c.order[i])];
        draft.move(c.offsets, c.destination);
        EXPECT_EQ(draft.rows, expected);
    }
}

TEST(PlayerControlListDraft, SummariesUseTheLabels) {
    EXPECT_EQ(PlayerControlListDraft::summary(std::nullopt, "en_US"), "Default");
    EXPECT_EQ(PlayerControlListDraft::summary(std::vector<std::string>{}, "en_US"), "None");
    EXPECT_EQ(PlayerControlListDraft::summary(std::vector<std::string>{"play_pause", "my_button"}, "en_US"),
              "Play and pause, my_button");
    EXPECT_EQ(PlayerControlListDraft::summary(std::vector<std::string>{"play_pause", "skip_next", "mute"}, "en_US"),
              "Play and pause, Next video, Mute");
    EXPECT_EQ(PlayerControlListDraft::summary(std::vector<std::string>{"play_pause", "mute"}, "de_DE"),
              "Play and pause und Mute");
}

TEST(PlayerOptionsChoices, TheBigPlayButton) {
    struct Case {
        std::optional<std::vector<std::string>> stored;
        BigPlayButtonChoice read;
    };
    const Case cases[] = {
        {std::nullopt, BigPlayButtonChoice::automatic},
        {std::vector<std::string>{}, BigPlayButtonChoice::never},
        {std::vector<std::string>{"play_pause"}, BigPlayButtonChoice::always},
        {std::vector<std::string>{"play_pause", "mute"}, BigPlayButtonChoice::other},
    };
    for (const auto& c : cases) {
        PlayerOptions options;
        options.bigButtons = c.stored;
        EXPECT_EQ(bigPlayButtonChoice(options), c.read);
    }

    PlayerOptions options;
    options.bigButtons = std::vector<std::string>{"play_pause", "mute"};
    setBigPlayButtonChoice(options, BigPlayButtonChoice::other);
    EXPECT_EQ(options.bigButtons, (std::vector<std::string>{"play_pause", "mute"}));
    setBigPlayButtonChoice(options, BigPlayButtonChoice::always);
    EXPECT_EQ(options.bigButtons, std::vector<std::string>{"play_pause"});
    setBigPlayButtonChoice(options, BigPlayButtonChoice::never);
    EXPECT_EQ(options.bigButtons, std::vector<std::string>{});
    setBigPlayButtonChoice(options, BigPlayButtonChoice::automatic);
    EXPECT_EQ(options.bigButtons, std::nullopt);
}

TEST(PlayerOptionsChoices, TooltipsAreStoredOnlyWhenOff) {
    PlayerOptions options;
    EXPECT_TRUE(showsTooltips(options));
    setShowsTooltips(options, false);
    EXPECT_EQ(options.enableTooltips, false);
    EXPECT_FALSE(showsTooltips(options));
    setShowsTooltips(options, true);
    EXPECT_EQ(options.enableTooltips, std::nullopt);
}

TEST(PlayerOptionsChoices, PlaybackSpeeds) {
    using Rates = std::optional<std::vector<double>>;
    struct Case {
        const char* name;
        Rates stored;
        double rate;
        bool on;
        Rates expected;
    };
    const Case cases[] = {
        {"a new speed beside the defaults", std::nullopt, 0.25, true, std::vector<double>{0.25, 1, 1.25, 1.5, 2, 3}},
        {"back to the defaults", std::vector<double>{0.25, 1, 1.25, 1.5, 2, 3}, 0.25, false, std::nullopt},
        {"one default off", std::nullopt, 3, false, std::vector<double>{1, 1.25, 1.5, 2}},
        {"the last speed stays", std::vector<double>{2}, 2, false, std::vector<double>{2}},
        {"sorted after a change", std::vector<double>{2, 1}, 3, true, std::vector<double>{1, 2, 3}},
        {"a repeated speed once", std::vector<double>{2, 1, 2}, 1.5, true, std::vector<double>{1, 1.5, 2}},
        {"a default speed on again", std::nullopt, 2, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerOptions options;
        options.playbackRates = c.stored;
        setPlaybackRate(options, c.rate, c.on);
        EXPECT_EQ(options.playbackRates, c.expected);
    }
}
