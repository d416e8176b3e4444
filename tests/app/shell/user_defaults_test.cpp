// The user defaults keep a change at once for every defaults of their file and write it away
// from the main thread, in order, before the last of them goes.
#include "common/user_defaults.h"
#include "platform/files.h"
#include "support/relay_hold.h"
#include "support/temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Quarlo;

TEST(UserDefaults, AChangeIsSeenAtOnceAndWrittenAwayFromTheMainThreadBeforeTheLastDefaultsGo) {
    QuarloTest::TempDir dir;
    const auto file = dir.path() / "defaults.ini";
    const QString path = QString::fromStdString(file.string());
    {
        UserDefaults earlier(file);
        earlier.setValue("kept", QString("before"));
        earlier.setValue("gone", 1);
    }
    // The relay that makes the main thread's posts is held: nothing set now can reach the file.
    QuarloTest::RelayHold busy;
    auto defaults = std::make_unique<UserDefaults>(file);
    EXPECT_EQ(defaults->value("kept").toString(), "before"); // read back from the file
    const Bytes bytes{0, 1, 0xff};
    defaults->setValue("library/layout", QString("tiles")); // a "/" is part of the name
    defaults->setValue("kept", QString("after"));
    defaults->setData("data", bytes);
    defaults->remove("gone");
    {
        // Another defaults of the file sees the changes at once, before they are written.
        UserDefaults other(file);
        EXPECT_EQ(other.value("library/layout").toString(), "tiles");
        EXPECT_EQ(other.value("kept").toString(), "after");
        EXPECT_EQ(other.data("data"), bytes);
        EXPECT_FALSE(other.contains("gone"));
        EXPECT_FALSE(other.contains("library"));
    }
    {
        const QSettings written(path, QSettings::IniFormat);
        EXPECT_EQ(written.value("kept").toString(), "before");
        EXPECT_TRUE(written.contains("gone"));
    }
    busy.release();

    defaults.reset(); // the last defaults of the file: what was set is written
    QSettings settings(path, QSettings::IniFormat);
    settings.sync();
    EXPECT_EQ(settings.value("library%2Flayout").toString(), "tiles");
    EXPECT_EQ(settings.value("kept").toString(), "after");
    EXPECT_EQ(settings.value("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(settings.contains("gone"));
    UserDefaults again(file);
    EXPECT_EQ(again.value("library/layout").toString(), "tiles");
    EXPECT_EQ(again.data("data"), bytes);
    EXPECT_FALSE(again.contains("gone"));
}

TEST(UserDefaults, AChangeThatCannotBeWrittenIsToldWithItsFileAndKeptForTheProcess) {
    QuarloTest::TempDir dir;
    std::mutex mutex;
    std::vector<std::tuple<std::filesystem::path, std::string, std::error_code>> failures;
    UserDefaults::setWriteFailureHandler(
        [&](const std::filesystem::path& file, const std::string& reason, std::error_code cause) {
            std::lock_guard lock(mutex);
            failures.emplace_back(file, reason, cause);
        });
    {
        UserDefaults good(dir / "good.ini");
        good.setValue("site", QString("kept"));
    }
    // A folder that cannot hold the file, as a full disk cannot: a plain file is in its place.
    QuarloCore::writeFileAtomically(dir / "taken", std::string_view("not a folder"));
    const auto unwritable = dir / "taken" / "defaults.ini";
    {
        UserDefaults defaults(unwritable);
        defaults.setValue("site", QString("new"));
        EXPECT_EQ(defaults.value("site").toString(), "new"); // the process goes on with it
    }
    UserDefaults::setWriteFailureHandler({});
    std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(std::get<0>(failures[0]), unwritable);
    EXPECT_EQ(std::get<1>(failures[0]), "the file cannot be written");
    // The file system's cause comes with it, for advice that fits.
    EXPECT_EQ(std::get<2>(failures[0]), std::errc::not_a_directory);
}

TEST(UserDefaults, AKeyIsWrittenAsQSettingsEscapesItAndAKeyOfAnEarlierVersionReadsAsItsName) {
    QuarloTest::TempDir dir;
    const auto file = dir.path() / "defaults.ini";
    const QString path = QString::fromStdString(file.string());
    // Each name with the key its file holds, as QSettings reads the file.
    const std::pair<std::string, QString> cases[] = {
        {"Last Update Check", "Last Update Check"},
        {"library/layout", "library%2Flayout"},
        {"50% done", "50%25 done"},
        {"a\\b", "a%5Cb"},
        {"caf\u00e9", "caf\u00e9"},
    };
    {
        UserDefaults defaults(file);
        for (const auto& [name, key] : cases) defaults.setValue(name, QString::fromStdString(name));
    }
    {
        const QSettings written(path, QSettings::IniFormat);
        QStringList keys = written.allKeys();
        keys.sort();
        QStringList expected;
        for (const auto& [name, key] : cases) expected.push_back(key);
        expected.sort();
        EXPECT_EQ(keys, expected);
    }
    const std::string text = QuarloCore::readTextFile(file);
    EXPECT_NE(text.find("Last%20Update%20Check="), std::string::npos) << "encoded once: " << text;

    // A file of an earlier version, which encoded every blank, "%" and accent before QSettings
    // did: its keys read under their names, and give way to this version's in the file.
    {
        QSettings earlier(path, QSettings::IniFormat);
        earlier.clear();
        earlier.setValue("Last%20Update%20Check", 1700000000.0);
        earlier.setValue("library%2Flayout", QString("tiles"));
        earlier.setValue("caf%C3%A9", QString("noir"));
    }
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.value("Last Update Check").toDouble(), 1700000000.0);
        EXPECT_EQ(defaults.value("library/layout").toString(), "tiles");
        EXPECT_EQ(defaults.value("caf\u00e9").toString(), "noir");
    }
    const QSettings rewritten(path, QSettings::IniFormat);
    QStringList keys = rewritten.allKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Last Update Check", "caf\u00e9", "library%2Flayout"}));
    EXPECT_EQ(rewritten.value("Last Update Check").toDouble(), 1700000000.0);
}
