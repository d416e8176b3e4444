#include "common/local_json.h"
#include "platform/unicode.h"
#include "stores/local_settings_store.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace Quarlo;
namespace json = boost::json;

namespace {

const char* siteRecord =
    R"J({"account_id":"acc","bucket":"media","folder_path":"videos","media_host":"media.example.com","page_host":"watch.example.com"})J";

struct DefaultsFixture : testing::Test {
    QuarloTest::TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    LocalSettingsStore store{defaults, "settings"};

    void storeText(const std::string& text) { defaults->setData("settings", Bytes(text.begin(), text.end())); }
    LocalSettings loadText(const std::string& text) {
        storeText(text);
        return store.load();
    }
};

} // namespace

TEST_F(DefaultsFixture, UnusableDocumentsLoadAsTheDefaults) {
    const LocalSettings defaultsValue;
    EXPECT_EQ(store.load(), defaultsValue) << "nothing stored";
    EXPECT_TRUE(defaultsValue.sites.empty());
    EXPECT_EQ(defaultsValue.defaultUploadLimit, UploadLimit::unlimited());
    EXPECT_EQ(defaultsValue.uploadTuning, (UploadTuning{ParallelUploads::eight, UploadPartSize::mib32}));
    for (const char* text : {"not json", "[1,2]", "\"text\"", ""}) EXPECT_EQ(loadText(text), defaultsValue) << text;
    defaults->setValue("settings", QStringLiteral("a string, not data"));
    EXPECT_EQ(store.load(), defaultsValue);
}

TEST_F(DefaultsFixture, ReadsEachKeyLeniently) {
    const std::string site = siteRecord;
    auto settings = loadText(R"J({"sites":[{"id":"a","site":)J" + site + R"J(,"lastVisibility":"unlisted"},
        {"site":)J" + site + R"J(},{"id":"c","site":)J" +
                             site + R"J(,"lastVisibility":"secret","lastCheckedAppVersion":"1.2 (3)"},
        {"id":"d","site":{"bucket":"x"}}],
        "unfinishedSetup":"u","legacySite":7,"defaultUploadLimit":25,
        "uploadTuning":{"parallelUploads":2,"partSize":16},"lastUploadRate":1234.5,
        "lastOpenLibraries":["c","a"],"other":true})J");
    ASSERT_EQ(settings.sites.size(), 2u);
    EXPECT_EQ(settings.sites[0].id.value, "a");
    EXPECT_EQ(settings.sites[0].lastVisibility, Visibility::unlisted);
    EXPECT_EQ(settings.sites[1].id.value, "c");
    EXPECT_EQ(settings.sites[1].lastVisibility, Visibility::public_);
    EXPECT_EQ(settings.sites[1].lastCheckedAppVersion, "1.2 (3)");
    EXPECT_EQ(settings.sites[0].settings.mediaHost.name(), "media.example.com");
    EXPECT_EQ(settings.unfinishedSetup, SiteID{"u"});
    EXPECT_FALSE(settings.legacySite);
    EXPECT_EQ(settings.defaultUploadLimit, UploadLimit::megabitsPerSecond(25));
    EXPECT_EQ(settings.uploadTuning, (UploadTuning{ParallelUploads::two, UploadPartSize::mib16}));
    EXPECT_EQ(settings.lastUploadRate, 1234.5);
    EXPECT_EQ(settings.lastOpenLibraries, (std::vector<SiteID>{{"c"}, {"a"}}));
    EXPECT_FALSE(settings.earlierSite);

    const std::pair<const char*, UploadLimit> limits[] = {
        {R"J({"defaultUploadLimit":0})J", UploadLimit::unlimited()},
        {R"J({"defaultUploadLimit":-5})J", UploadLimit::unlimited()},
        {R"J({"defaultUploadLimit":"25"})J", UploadLimit::unlimited()},
        {R"J({"defaultUploadLimit":1})J", UploadLimit::megabitsPerSecond(1)},
    };
    for (const auto& [text, limit] : limits) EXPECT_EQ(loadText(text).defaultUploadLimit, limit) << text;

    const std::pair<const char*, UploadTuning> tunings[] = {
        {R"J({"uploadTuning":{"parallelUploads":3}})J", {ParallelUploads::eight, UploadPartSize::mib32}},
        {R"J({"uploadTuning":{"parallelUploads":2,"partSize":64}})J", {ParallelUploads::two, UploadPartSize::mib32}},
        {R"J({"uploadTuning":{"parallelUploads":null,"partSize":"8"}})J",
         {ParallelUploads::eight, UploadPartSize::mib32}},
        {R"J({"uploadTuning":[2,16]})J", {ParallelUploads::eight, UploadPartSize::mib32}},
        {R"J({"uploadTuning":{"parallelUploads":1,"partSize":5}})J", {ParallelUploads::one, UploadPartSize::mib5}},
    };
    for (const auto& [text, tuning] : tunings) EXPECT_EQ(loadText(text).uploadTuning, tuning) << text;

    EXPECT_TRUE(loadText(R"J({"lastOpenLibraries":["a",1,"b"]})J").lastOpenLibraries.empty());
    EXPECT_TRUE(loadText(R"J({"sites":{"id":"a"}})J").sites.empty());
}

TEST_F(DefaultsFixture, AbsorbsTheEarlierFlatSite) {
    auto settings = loadText(std::string(R"J({"site":)J") + siteRecord + R"J(,"lastVisibility":"unlisted"})J");
    EXPECT_TRUE(settings.sites.empty());
    ASSERT_TRUE(settings.earlierSite);
    EXPECT_EQ(settings.earlierSite->lastVisibility, Visibility::unlisted);
    EXPECT_FALSE(settings.earlierSite->lastCheckedAppVersion);

    EXPECT_TRUE(settings.absorbEarlierSite());
    ASSERT_EQ(settings.sites.size(), 1u);
    const auto& id = settings.sites[0].id.value;
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, QuarloCore::lowercased(id));
    EXPECT_EQ(settings.legacySite, settings.sites[0].id);
    EXPECT_EQ(settings.sites[0].lastVisibility, Visibility::unlisted);
    const auto afterFirst = settings;
    EXPECT_FALSE(settings.absorbEarlierSite());
    EXPECT_EQ(settings, afterFirst);

    // An earlier site with the account and bucket of a stored one attaches to it.
    auto attached = loadText(std::string(R"J({"site":)J") + siteRecord +
                             R"J(,"sites":[{"id":"own","site":{"account_id":"acc","bucket":"media","folder_path":"",
                             "media_host":"m.other.org","page_host":"p.other.org"}}]})J");
    EXPECT_TRUE(attached.absorbEarlierSite());
    ASSERT_EQ(attached.sites.size(), 1u);
    EXPECT_EQ(attached.legacySite, SiteID{"own"});
    EXPECT_EQ(attached.sites[0].settings.mediaHost.name(), "m.other.org");

    // An unreadable flat site leaves the other flat keys unread.
    EXPECT_FALSE(loadText(R"J({"site":{"bucket":1},"lastVisibility":"unlisted"})J").earlierSite);
}

TEST_F(DefaultsFixture, SavesWhatItLoadsExceptTheEarlierSite) {
    auto settings = loadText(std::string(R"J({"site":)J") + siteRecord + R"J(,"lastCheckedAppVersion":"1.0 (1)"})J");
    settings.absorbEarlierSite();
    settings.unfinishedSetup = SiteID{"next"};
    settings.lastUploadRate = 42.0;
    settings.defaultUploadLimit = UploadLimit::unlimited();
    settings.lastOpenLibraries = {settings.sites[0].id};
    settings.earlierSite = LocalSite::Values{settings.sites[0].settings, Visibility::public_, std::nullopt};
    store.save(settings);

    const auto stored = defaults->data("settings");
    ASSERT_TRUE(stored);
    const std::string text(stored->begin(), stored->end());
    EXPECT_EQ(text.find("\": "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_NE(text.find(R"J("defaultUploadLimit":0)J"), std::string::npos) << text;
    auto loaded = store.load();
    auto expected = settings;
    expected.earlierSite.reset();
    EXPECT_EQ(loaded, expected);
}

TEST(LocalSettings, FindsAndReplacesTheFirstSiteWithAnId) {
    const auto site = SiteSettings::fromJson(json::parse(siteRecord));
    LocalSettings settings;
    settings.sites = {LocalSite{{"a"}, site, Visibility::public_, "1"},
                      LocalSite{{"a"}, site, Visibility::unlisted, "2"}};
    EXPECT_EQ(settings.findSite({"a"})->lastCheckedAppVersion, "1");
    EXPECT_FALSE(settings.findSite({"b"}));
    const auto before = settings.sites;
    settings.replaceSite(LocalSite{{"b"}, site, Visibility::public_, std::nullopt});
    EXPECT_EQ(settings.sites, before);
    settings.replaceSite(LocalSite{{"a"}, site, Visibility::unlisted, "3"});
    EXPECT_EQ(settings.sites[0].lastCheckedAppVersion, "3");
    EXPECT_EQ(settings.sites[1].lastCheckedAppVersion, "2");
}

TEST(UserDefaults, KeysWithSlashesAreNamesNotGroups) {
    QuarloTest::TempDir dir;
    UserDefaults defaults(dir / "d.ini");
    defaults.setValue("vimeoSelections", 1);
    defaults.setValue("vimeoSelections/abc", 2);
    defaults.remove("vimeoSelections");
    EXPECT_FALSE(defaults.contains("vimeoSelections"));
    EXPECT_EQ(defaults.value("vimeoSelections/abc").toInt(), 2);
    // A second object on the same file sees the written values.
    UserDefaults again(dir / "d.ini");
    EXPECT_EQ(again.value("vimeoSelections/abc").toInt(), 2);
}

TEST(LocalJson, EscapesSlashesAndWritesCompact) {
    EXPECT_EQ(writeLocalJson(json::object{{"a", "x/y"}, {"b", json::array{1, 2}}}), R"J({"a":"x\/y","b":[1,2]})J");
}
