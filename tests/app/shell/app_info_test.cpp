#include "common/app_info.h"
#include "common/computer_name.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Quarlo;

TEST(AppInfo, TheVersionTextAndTheMajorVersion) {
    struct Case {
        AppBundleInfo info;
        std::string text;
        std::int64_t major;
    };
    const std::vector<Case> cases = {
        {{"1.4", "27"}, "1.4 (27)", 1},
        {{std::nullopt, std::nullopt}, "0 (0)", 1},
        {{"12.3.1", std::nullopt}, "12.3.1 (0)", 12},
        {{"3.0.1", "5"}, "3.0.1 (5)", 3},
        {{"beta", "1"}, "beta (1)", 1},
        {{"", "1"}, " (1)", 1},
        {{"+7.2", "1"}, "+7.2 (1)", 7},
        {{"-2", "1"}, "-2 (1)", -2},
        {{"+-2.0", "1"}, "+-2.0 (1)", 1},
        {{"99999999999999999999.1", "1"}, "99999999999999999999.1 (1)", 1},
        {{"4a.1", "1"}, "4a.1 (1)", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appVersionText(c.info), c.text);
        EXPECT_EQ(appMajorVersion(c.info), c.major) << c.text;
    }
    EXPECT_TRUE(AppBundleInfo::running().shortVersion);
}

TEST(ComputerName, ThePrettyNameElseTheHostNameElseMac) {
    QuarloTest::TempDir dir;
    const auto file = dir / "machine-info";
    const auto write = [&](const std::string& text) { std::ofstream(file) << text; };
    write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's \\\"Studio\\\" Laptop\"\n");
    EXPECT_EQ(computerName(file, "anna-laptop"), "Anna's \"Studio\" Laptop");
    write("PRETTY_HOSTNAME='   '\n");
    EXPECT_EQ(computerName(file, "anna-laptop"), "   "); // spaces are a name
    write("PRETTY_HOSTNAME=\n");
    EXPECT_EQ(computerName(file, "anna-laptop"), "anna-laptop");
    EXPECT_EQ(computerName(dir / "absent", ""), "Linux computer");
    EXPECT_EQ(computerName(dir / "absent", std::nullopt), "Linux computer");
    EXPECT_FALSE(computerName().empty());
}
