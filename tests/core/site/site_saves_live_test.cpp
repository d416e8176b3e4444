// Two computers saving the site's shared files at once on moto's S3 server: each keeps its
// change, and a save that cannot land is told so.
#include "core/library/library_on_moto.h"
#include "foundation/object_rewrite.h"
#include "foundation/site_folder.h"
#include "platform/json.h"
#include "platform/task_group.h"
#include "site/page_changes.h"
#include "site/player_settings.h"
#include "site/site_settings.h"

using namespace LibraryTest;

namespace {

SiteSettings settingsOfASite() {
    return SiteSettings(
        "videos", "watch", *Hostname::make("media.example.com"), *Hostname::make("www.example.com"),
        SiteTemplate::light, EmbedSettings::allowAll(), {},
        HomePageSettings(true, "Films", true, HomePageSettings::Sort::newest, HomePageSettings::PosterSize::medium),
        DeployedWorker("quarlo-pages", {1, 2, 0, {}}), "zone-1", SiteFonts::empty(), {}, AudioLoudness::web);
}

// Two computers, each through a proxy of its own whose first write of the file in a round
// waits for the other's.
class TwoComputers : public LibraryOnMoto {
protected:
    void meetAt(const std::string& file) {
        computer = secondComputer(file);
        other = bucketThrough(computer->proxy);
    }
    void together(std::function<Async<void>()> a, std::function<Async<void>()> b) {
        computer->meeting.reset();
        runBlocking([&]() -> Async<void> { co_await runAll({a, b}); });
    }

    std::unique_ptr<SecondComputer> computer;
    std::shared_ptr<Bucket> other; // the other computer's client
};

} // namespace

TEST_F(TwoComputers, PageSettingsAndPageDesignSavedAtOnceKeepBoth) {
    put(SiteFolder::siteSettings(), text(settingsOfASite().jsonData()), ObjectHeaders::noCacheJSON());
    meetAt("/" + SiteFolder::siteSettings());
    for (int round = 0; round < 10; ++round) {
        SitePages pages = settingsOfASite().pages();
        pages.homePage.title = "Films " + std::to_string(round);
        SitePageChanges design;
        design.template_ = round % 2 ? SiteTemplate::light : SiteTemplate::dark;
        const int before = computer->writes();
        together([&]() -> Async<void> { co_await SiteSettings::savePages(settingsOfASite().pages(), pages, bucket); },
                 [&]() -> Async<void> { co_await applyPageChanges(other, design, fastOptions()); });
        const auto stored =
            runBlocking([&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->homePage.title, "Films " + std::to_string(round));
        EXPECT_EQ(stored->template_, *design.template_) << round;
        EXPECT_EQ(computer->writes() - before, 3) << round;
    }
}

TEST_F(TwoComputers, PagesSavedAtOnceFromOneReadKeepTheFieldsEachChanged) {
    put(SiteFolder::siteSettings(), text(settingsOfASite().jsonData()), ObjectHeaders::noCacheJSON());
    meetAt("/" + SiteFolder::siteSettings());
    for (int round = 0; round < 10; ++round) {
        const bool even = round % 2 == 0;
        const auto read = runBlocking([&]() -> Async<std::optional<SiteSettings>> {
                              co_return co_await SiteSettings::read(direct);
                          })->pages();
        SitePages mine = read;
        mine.homePage.title = "Films " + std::to_string(round);
        SitePages theirs = read;
        theirs.embeds = even ? EmbedSettings::allowNone() : EmbedSettings::allowAll();
        theirs.homePage.sort = even ? HomePageSettings::Sort::title : HomePageSettings::Sort::oldest;
        const int before = computer->writes();
        together([&]() -> Async<void> { co_await SiteSettings::savePages(read, mine, bucket); },
                 [&]() -> Async<void> { co_await SiteSettings::savePages(read, theirs, other); });
        const auto stored =
            runBlocking([&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->homePage.title, mine.homePage.title) << round;
        EXPECT_EQ(stored->homePage.sort, theirs.homePage.sort) << round;
        EXPECT_EQ(stored->embeds, theirs.embeds) << round;
        EXPECT_EQ(computer->writes() - before, 3) << round;
    }
}

TEST_F(TwoComputers, FontNamesAndStylesheetsSavedAtOnceFromOneReadKeepEachOnesChange) {
    const auto linked =
        *SiteStylesheet::make("https://css.example.com/a.css", {"https://css.example.com"}, {"Inter", "Lora"});
    const auto added = *SiteStylesheet::make("https://css.example.com/b.css", {"https://css.example.com"}, {"Roboto"});
    SiteSettings start = settingsOfASite();
    start.stylesheets = {linked};
    put(SiteFolder::siteSettings(), text(start.jsonData()), ObjectHeaders::noCacheJSON());
    meetAt("/" + SiteFolder::siteSettings());
    for (int round = 0; round < 6; ++round) {
        const bool even = round % 2 == 0;
        const auto read = *runBlocking(
            [&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
        const SitePageChanges::FontNames names{read.fonts.text, read.fonts.headings, read.fonts.tooltips};
        // This computer chooses the text's font; the other the headings' and a stylesheet.
        SitePageChanges mine;
        mine.fontNamesRead = names;
        mine.fontNames = names;
        mine.fontNames->text = even ? std::optional<std::string>("Inter") : std::nullopt;
        SitePageChanges theirs;
        theirs.fontNamesRead = names;
        theirs.fontNames = names;
        theirs.fontNames->headings = even ? std::optional<std::string>("Lora") : std::nullopt;
        theirs.stylesheetsRead = read.stylesheets;
        theirs.stylesheets = even ? std::vector{linked, added} : std::vector{linked};
        const int before = computer->writes();
        together([&]() -> Async<void> { co_await applyPageChanges(bucket, mine, fastOptions()); },
                 [&]() -> Async<void> { co_await applyPageChanges(other, theirs, fastOptions()); });
        const auto stored =
            runBlocking([&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->fonts.text, mine.fontNames->text) << round;
        EXPECT_EQ(stored->fonts.headings, theirs.fontNames->headings) << round;
        EXPECT_EQ(stored->stylesheets, *theirs.stylesheets) << round;
        EXPECT_EQ(computer->writes() - before, 3) << round;
    }
}

TEST_F(TwoComputers, PlayerSettingsSavedAtOnceKeepBoth) {
    meetAt("/" + SiteFolder::playerSettings());
    for (int round = 0; round < 10; ++round) {
        const bool on = round % 2 == 0;
        const int before = computer->writes();
        together(
            [&]() -> Async<void> {
                co_await changePlayerSettings(bucket, [on](PlayerSettings stored) {
                    stored.autoplay = on;
                    return stored;
                });
            },
            [&]() -> Async<void> {
                co_await changePlayerSettings(other, [on](PlayerSettings stored) {
                    stored.loop = on;
                    return stored;
                });
            });
        const auto stored =
            runBlocking([&]() -> Async<PlayerSettings> { co_return co_await readPlayerSettings(direct); });
        EXPECT_EQ(stored.autoplay, on) << round;
        EXPECT_EQ(stored.loop, on) << round;
        EXPECT_EQ(computer->writes() - before, 3) << round;
    }
}

TEST_F(TwoComputers, ASiteSaveThatCannotLandIsToldSo) {
    put(SiteFolder::siteSettings(), text(settingsOfASite().jsonData()), ObjectHeaders::noCacheJSON());
    // The other computer writes each file before each of this computer's writes of it.
    int otherWrites = 0;
    proxy.setRule([&](const RecordedRequest& request) {
        if (request.method == "PUT" && request.path.ends_with(SiteFolder::siteSettings())) {
            SiteSettings theirs = settingsOfASite();
            theirs.homePage.title = "Theirs " + std::to_string(++otherWrites);
            put(SiteFolder::siteSettings(), text(theirs.jsonData()), ObjectHeaders::noCacheJSON());
        } else if (request.method == "PUT" && request.path.ends_with(SiteFolder::playerSettings())) {
            PlayerSettings theirs;
            theirs.muted = ++otherWrites % 2 == 0;
            put(SiteFolder::playerSettings(), text(theirs.jsonData()), PlayerSettings::objectHeaders());
        }
        return ProxyAction{};
    });
    SitePages pages = settingsOfASite().pages();
    pages.homePage.title = "Mine";
    SitePageChanges design;
    design.template_ = SiteTemplate::dark;
    const std::function<void()> saves[] = {
        [&] {
            runBlocking([&]() -> Async<SiteSettings> {
                co_return co_await SiteSettings::savePages(settingsOfASite().pages(), pages, bucket);
            });
        },
        [&] {
            runBlocking(
                [&]() -> Async<SiteSettings> { co_return co_await applyPageChanges(bucket, design, fastOptions()); });
        },
        [&] {
            runBlocking([&]() -> Async<void> {
                co_await changePlayerSettings(bucket, [](PlayerSettings stored) {
                    stored.autoplay = true;
                    return stored;
                });
            });
        },
    };
    for (const auto& save : saves) {
        otherWrites = 0;
        const auto error = quarloErrorOf(save);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(),
                  "Other computers changed the site’s settings each time Quarlo saved them, so the "
                  "changes were not saved. Try again.");
        EXPECT_EQ(otherWrites, ObjectRewrite::maxWrites);
    }
    proxy.setRule({});
    const auto stored =
        runBlocking([&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
    EXPECT_EQ(stored->homePage.title.rfind("Theirs ", 0), 0u);
    EXPECT_EQ(stored->template_, SiteTemplate::light);
    const auto player = runBlocking([&]() -> Async<PlayerSettings> { co_return co_await readPlayerSettings(direct); });
    EXPECT_FALSE(player.autoplay);
}

TEST_F(TwoComputers, ASaveWhoseAnswerWasLostIsNotMadeAgainOverALaterChangeOfTheSameField) {
    // A's first write of the file lands with its answer lost; before A's next request of the
    // file (the read-back, or the retry of the write) reaches the storage, B changes the same
    // field. B's change stays, and A is told that its save was saved.
    using Save = std::function<std::optional<std::string>(std::shared_ptr<Bucket> through, const std::string& value)>;
    struct Case {
        std::string name;
        std::string key;
        Save save; // what the save says the field holds afterwards; none when it says nothing
        std::function<std::string()> stored;
        std::string byA, byB;
    };
    const auto readSettings = [&] {
        return *runBlocking(
            [&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(direct); });
    };
    const Case cases[] = {
        {"home page title", SiteFolder::siteSettings(),
         [&](std::shared_ptr<Bucket> through, const std::string& value) -> std::optional<std::string> {
             const SitePages read = readSettings().pages();
             SitePages edited = read;
             edited.homePage.title = value;
             return runBlocking([&]() -> Async<SiteSettings> {
                        co_return co_await SiteSettings::savePages(read, edited, through);
                    })
                 .homePage.title;
         },
         [&] { return readSettings().homePage.title; }, "Titled by A", "Titled by B"},
        {"template", SiteFolder::siteSettings(),
         [&](std::shared_ptr<Bucket> through, const std::string& value) -> std::optional<std::string> {
             SitePageChanges design;
             design.template_ = parseSiteTemplate(value);
             return std::string(toString(runBlocking([&]() -> Async<SiteSettings> {
                                             co_return co_await applyPageChanges(through, design, fastOptions());
                                         }).template_));
         },
         [&] { return std::string(toString(readSettings().template_)); }, "dark", "auto"},
        {"autoplay", SiteFolder::playerSettings(),
         [&](std::shared_ptr<Bucket> through, const std::string& value) -> std::optional<std::string> {
             const PlayerSettings saved = runBlocking([&]() -> Async<PlayerSettings> {
                 co_return co_await changePlayerSettings(through, [&](PlayerSettings stored) {
                     stored.autoplay = value == "on";
                     return stored;
                 });
             });
             return std::string(saved.autoplay ? "on" : "off");
         },
         [&] {
             const auto stored =
                 runBlocking([&]() -> Async<PlayerSettings> { co_return co_await readPlayerSettings(direct); });
             return std::string(stored.autoplay ? "on" : "off");
         },
         "on", "off"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        put(SiteFolder::siteSettings(), text(settingsOfASite().jsonData()), ObjectHeaders::noCacheJSON());
        put(SiteFolder::playerSettings(), text(PlayerSettings::defaults().jsonData()), PlayerSettings::objectHeaders());
        bool lost = false;
        std::string saidByB = "not run";
        proxy.setRule([&](const RecordedRequest& request) {
            ProxyAction action;
            if (!request.path.ends_with(each.key)) return action;
            if (!lost && request.method == "PUT") {
                lost = true;
                action.answerAfterForwarding = slowDown();
            } else if (lost && saidByB == "not run") {
                saidByB = QuarloTest::thrownText([&] { each.save(direct, each.byB); });
            }
            return action;
        });
        std::optional<std::string> told;
        const std::string saidByA = QuarloTest::thrownText([&] { told = each.save(bucket, each.byA); });
        proxy.setRule({});
        ASSERT_TRUE(lost);
        EXPECT_EQ(saidByA, "no error");
        EXPECT_EQ(saidByB, "no error");
        EXPECT_EQ(each.stored(), each.byB);
        if (told) EXPECT_EQ(*told, each.byB);
        // The file as an older reader finds it: each save's write id beside the fields it knows.
        const json::value written = parseJson(*get(each.key));
        const json::value* ids = written.as_object().if_contains("write_ids");
        EXPECT_EQ(ids && ids->is_array() ? ids->as_array().size() : 0u, 2u);
    }
}
