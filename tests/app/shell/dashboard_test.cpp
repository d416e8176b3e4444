#include "common/dashboard.h"
#include "common/player_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quarlo;

TEST(Dashboard, LinksAndTheTokenTemplate) {
    const std::string d(Dashboard::base);
    EXPECT_EQ(Dashboard::r2Overview(std::nullopt), d + "?to=/:account/r2/overview");
    EXPECT_EQ(Dashboard::r2Overview(std::string("abc123")), d + "abc123/r2/overview");
    EXPECT_EQ(Dashboard::customRules("acc", "example.com"), d + "acc/example.com/security/waf/custom-rules");
    EXPECT_EQ(Dashboard::signUp(), d + "sign-up");

    EXPECT_EQ(Dashboard::permissions(DailyTokenMode::managedByQuarlo).size(), 11u);
    EXPECT_EQ(Dashboard::permissions(DailyTokenMode::madeByHand).size(), 10u);
    const auto managed = Dashboard::accountTokenTemplate(DailyTokenMode::managedByQuarlo);
    const auto byHand = Dashboard::accountTokenTemplate(DailyTokenMode::madeByHand);
    EXPECT_EQ(byHand.find("5bc3f8b21c554832afc660159ab75fa4"), std::string::npos);
    std::size_t at = 0;
    for (const auto& row : TokenPermission::all()) {
        auto found = managed.find(row.formKey, at);
        ASSERT_NE(found, std::string::npos) << row.group;
        at = found;
    }
    const auto query = managed.substr(managed.find("&permissionGroupKeys="));
    for (char c : std::string("{}[]:,\"")) EXPECT_EQ(query.find(c), std::string::npos) << c;
    EXPECT_TRUE(managed.ends_with("&name=Quarlo%20setup"));
    EXPECT_TRUE(Dashboard::permissionKeysJson(DailyTokenMode::madeByHand)
                    .starts_with(R"([{"key":"c1fde68c7bcc44588cbb6ddbc16d6480","type":"read"},)"));

    EXPECT_EQ(Dashboard::r2TokenCreation("acc", "My Mac – 2"),
              d + "?to=/acc/r2/api-tokens/create&type=account&name=My%20Mac%20%E2%80%93%202&permission=object-write");
}

TEST(PlayerControls, ListsAndDefaults) {
    const auto bar = controls(PlayerControlList::controlBar);
    const auto menu = controls(PlayerControlList::overflowMenu);
    EXPECT_EQ(bar.size(), 41u);
    EXPECT_EQ(std::count_if(bar.begin(), bar.end(), [](const auto& c) { return c.isUseful; }), 21);
    EXPECT_EQ(bar.front().name, "play_pause");
    EXPECT_EQ(menu.size(), 29u);
    EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](const auto& c) { return c.isUseful; }), 12);
    EXPECT_EQ(menu.front().name, "mute");
    EXPECT_EQ(defaultNames(PlayerControlList::controlBar),
              (std::vector<std::string>{"play_pause", "mute_volume", "time_and_duration", "spacer", "captions",
                                        "overflow_menu", "fullscreen"}));
    EXPECT_EQ(
        defaultNames(PlayerControlList::overflowMenu),
        (std::vector<std::string>{"captions-settings", "quality", "language", "picture_in_picture", "playback_rate"}));
    EXPECT_NE((PlayerControl{"a", "A", true}), (PlayerControl{"a", "B", true}));
    EXPECT_EQ(title(PlayerControlList::overflowMenu), "Overflow Menu");
}

#include "common/product_links.h"

TEST(ProductLinks, PathsOfTheProductSite) {
    EXPECT_EQ(ProductLinks::home(), ProductLinks::base + "/");
    EXPECT_EQ(ProductLinks::documentation(), ProductLinks::base + "/docs/");
    EXPECT_EQ(ProductLinks::releaseNotes(), ProductLinks::base + "/release-notes");
    EXPECT_EQ(ProductLinks::support(), ProductLinks::base + "/support");
}
