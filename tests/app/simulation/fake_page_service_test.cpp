#include "simulation/fake_page_service.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;
using QuarloCore::runBlocking;
using QuarloTest::RecordingSleep;
using QuarloTest::siteAccess;
using Error = FakePageService::SimulatedError;
using Case = FakePageService::SimulatedError::Case;

namespace {

template <class T>
Case failure(Async<T> op) {
    return QuarloTest::errorOf<Error>(std::move(op)).value();
}

TemplateCandidate templateFile(std::vector<std::string> missing = {}, std::vector<std::string> unknown = {}) {
    return TemplateCandidate{"mine.html", "<html>{{player}}</html>", std::move(missing), std::move(unknown)};
}

const UploadTuning tuning{ParallelUploads::two, UploadPartSize::mib8};

PlayerOptions changedPlayer() {
    PlayerOptions options = PlayerOptions::defaults();
    options.autoplay = true;
    options.playbackRates = std::vector<double>{1, 2};
    return options;
}

} // namespace

TEST(FakePageService, ExportsTemplates) {
    RecordingSleep clock;
    FakePageService service({}, {}, clock.sleep());
    EXPECT_EQ(runBlocking(service.exportTemplate(PageTemplateChoice::light, siteAccess())),
              "<!-- The Light template of Quarlo. -->\n"
              "<!doctype html>\n"
              "<html lang=\"en\">\n"
              "  <head><title>{{title}}</title>{{head}}</head>\n"
              "  <body><main>{{player}}<h1>{{title}}</h1></main></body>\n"
              "</html>\n");
    EXPECT_TRUE(runBlocking(service.exportTemplate(PageTemplateChoice::automatic, siteAccess()))
                    .starts_with("<!-- The Automatic template"));
    EXPECT_EQ(failure(service.exportTemplate(PageTemplateChoice::custom, siteAccess())), Case::noCustomTemplate);
    EXPECT_EQ(clock.sleeps(), (std::vector<ContinuousClock::duration>{400ms, 400ms, 400ms}));
}

TEST(FakePageService, ASaveWithATemplateFileMakesTheCustomTemplate) {
    RecordingSleep clock;
    FakePageService service({}, {}, clock.sleep());
    PageSiteChanges changes;
    changes.template_ = PageTemplateChoice::custom;
    changes.templateFile = templateFile({}, {"{{unknown}}"}); // unknown placeholders are accepted
    const auto before = std::chrono::system_clock::now();
    const PageSavedSite saved = runBlocking(service.savePage(changes, tuning, siteAccess()));
    EXPECT_EQ(saved.template_, PageTemplateChoice::custom);
    ASSERT_TRUE(saved.customTemplate);
    EXPECT_EQ(saved.customTemplate->fileName, "mine.html");
    EXPECT_GE(*saved.customTemplate->imported, before);
    EXPECT_EQ(runBlocking(service.exportTemplate(PageTemplateChoice::custom, siteAccess())), "<html>{{player}}</html>");
    const auto state = service.state();
    EXPECT_EQ(state.writes, 1);
    EXPECT_EQ(state.saveUploadTuning, tuning);
    EXPECT_EQ(runBlocking(service.readPageSettings(siteAccess())).customTemplate, saved.customTemplate);

    // Once there is one, the custom template can be chosen without a file.
    PageSiteChanges choose;
    choose.template_ = PageTemplateChoice::custom;
    EXPECT_EQ(runBlocking(service.savePage(choose, tuning, siteAccess())).template_, PageTemplateChoice::custom);
}

TEST(FakePageService, RefusedSavesKeepThePageAsItWas) {
    RecordingSleep clock;
    FakePageService service({}, {}, clock.sleep());
    const auto access = siteAccess();
    PageSiteChanges custom;
    custom.template_ = PageTemplateChoice::custom;
    custom.stylesheets = std::vector<PageStylesheet>{{"https://fonts.example.com/a.css", {"A"}, {}}};
    EXPECT_EQ(failure(service.savePage(custom, tuning, access)), Case::noCustomTemplate);
    auto state = service.state();
    EXPECT_EQ(state.saveUploadTuning, tuning) << "the tuning is recorded before the check";
    EXPECT_EQ(state.writes, 0);
    EXPECT_EQ(state.settings, PageSettings{});

    PageSiteChanges incomplete;
    incomplete.templateFile = templateFile({"{{player}}"});
    EXPECT_EQ(failure(service.savePage(incomplete, UploadTuning{}, access)), Case::incompleteTemplate);
    state = service.state();
    EXPECT_FALSE(state.customHTML);
    EXPECT_FALSE(state.settings.customTemplate);
    EXPECT_EQ(state.writes, 0);

    const std::vector<std::pair<Case, std::string>> texts{
        {Case::writeFailed, "The storage is busy. Try again later. This failure is simulated."},
        {Case::noCustomTemplate, "The site has no custom template. Import a template first."},
        {Case::incompleteTemplate, "The template does not contain each required placeholder."},
        {Case::invalidStylesheet, "Paste the <link> element of a stylesheet, or its address."},
        {Case::fontFailed, "The font could not be read. This failure is simulated."},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(Error(value).description(), text);
}

TEST(FakePageService, SavesFontsAndDropsFamiliesThatAreNotOnOffer) {
    RecordingSleep clock;
    FakePageService service({}, {}, clock.sleep());
    const auto access = siteAccess();
    const auto font = runBlocking(service.prepareFont(PageFontSource{PageFontSource::GoogleFonts{"  Roboto  "}}));
    PageSiteChanges changes;
    changes.hostedFont = PageHostedFontChange{PageHostedFontChange::Replace{font}};
    changes.stylesheets = runBlocking(service.readStylesheet("https://a.example/x.css"));
    changes.fontNames = PageFontNames{"Roboto", "soleil", "Missing"};
    const PageSavedSite saved = runBlocking(service.savePage(changes, tuning, access));
    EXPECT_EQ(saved.fonts.hostedFamily, "Roboto");
    EXPECT_EQ(saved.fonts.text, "Roboto");
    EXPECT_EQ(saved.fonts.headings, "soleil");
    EXPECT_FALSE(saved.fonts.tooltips);
    EXPECT_EQ(runBlocking(service.readPageSettings(access)).fonts, saved.fonts);

    // Removing the hosted family drops the choices that named it; absent parts stay.
    PageSiteChanges remove;
    remove.hostedFont = PageHostedFontChange{PageHostedFontChange::Remove{}};
    const PageSavedSite after = runBlocking(service.savePage(remove, tuning, access));
    EXPECT_FALSE(after.fonts.hostedFamily);
    EXPECT_FALSE(after.fonts.text);
    EXPECT_EQ(after.fonts.headings, "soleil");
    EXPECT_EQ(after.fonts.stylesheets, saved.fonts.stylesheets);
    EXPECT_EQ(service.state().writes, 2);
}

TEST(FakePageService, ReadsStylesheetsAndPreparesFonts) {
    RecordingSleep clock;
    FakePageService service({}, {}, clock.sleep());
    const auto sheets = runBlocking(service.readStylesheet("https://a.example/1.css\nhttps://b.example/2.css "));
    const std::vector<std::string> families{"ff-meta-serif-web-pro", "soleil"};
    EXPECT_EQ(sheets, (std::vector<PageStylesheet>{{"https://a.example/1.css", families, {}},
                                                   {"https://b.example/2.css", families, {}}}));
    // A pasted link element gives the addresses of its stylesheet links.
    EXPECT_EQ(
        runBlocking(service.readStylesheet("<link rel=\"preload\" href=\"https://a.example/p.css\">\n"
                                           "<link rel=\"stylesheet\" href=\"https://a.example/1.css?a=1&amp;b=2\">")),
        (std::vector<PageStylesheet>{{"https://a.example/1.css?a=1&b=2", families, {}}}));
    for (const std::string text : {"<link rel=\"stylesheet\" href=\"http://a.example/1.css\">", "", " \n\t",
                                   "https://a.example/1.css HTTPS://b.example/2.css"})
        EXPECT_EQ(failure(service.readStylesheet(text)), Case::invalidStylesheet) << text;

    const std::pair<PageFontSource, std::string> fonts[] = {
        {PageFontSource{PageFontSource::Files{{}}}, ""},
        {PageFontSource{PageFontSource::Files{{"/f/Inter-Bold.ttf", "/f/Other.otf"}}}, "Inter-Bold"},
        {PageFontSource{PageFontSource::GoogleFonts{"  Open Sans  "}}, "Open Sans"},
        {PageFontSource{PageFontSource::GoogleFonts{"\tLato\n"}}, "Lato\n"},
    };
    for (const auto& [source, family] : fonts) {
        const auto font = runBlocking(service.prepareFont(source));
        EXPECT_EQ(font->family(), family);
        EXPECT_EQ(std::any_cast<PageFontSource>(font->contents()), source);
    }
    EXPECT_EQ(clock.count(), 10u);

    FakePageService failing({}, FakePageService::State{.failsFontReads = true}, clock.sleep());
    EXPECT_EQ(failure(failing.prepareFont(PageFontSource{PageFontSource::GoogleFonts{"Lato"}})), Case::fontFailed);
}

TEST(FakePageService, PlayerWritesAndTheirSwitches) {
    RecordingSleep clock;
    FakePageService::State start;
    start.settings.playerFileHasOtherSettings = true;
    start.latestPage = boost::urls::url("https://www.example.com/latest");
    FakePageService service({}, start, clock.sleep());
    const auto access = siteAccess();
    runBlocking(service.savePlayerOptions(PlayerOptions::defaults(), changedPlayer(), access));
    auto state = service.state();
    EXPECT_EQ(state.settings.player, changedPlayer());
    EXPECT_TRUE(state.settings.playerFileHasOtherSettings);
    runBlocking(service.resetPlayerFile(access));
    state = service.state();
    EXPECT_EQ(state.settings.player, PlayerOptions::defaults());
    EXPECT_FALSE(state.settings.playerFileHasOtherSettings);
    EXPECT_EQ(state.playerResets, 1);
    EXPECT_EQ(state.writes, 2);
    EXPECT_EQ(runBlocking(service.latestPage(access)), start.latestPage);

    // Only player writes fail.
    FakePageService player({}, FakePageService::State{.failsPlayerWrites = true}, clock.sleep());
    EXPECT_EQ(failure(player.savePlayerOptions(PlayerOptions::defaults(), changedPlayer(), access)), Case::writeFailed);
    EXPECT_EQ(failure(player.resetPlayerFile(access)), Case::writeFailed);
    PageSiteChanges dark;
    dark.template_ = PageTemplateChoice::dark;
    EXPECT_EQ(runBlocking(player.savePage(dark, tuning, access)).template_, PageTemplateChoice::dark);
    EXPECT_EQ(player.state().writes, 1);
    EXPECT_EQ(player.state().playerResets, 0);

    // Every write fails, before anything is recorded.
    FakePageService all({}, FakePageService::State{.failsWrites = true}, clock.sleep());
    EXPECT_EQ(failure(all.savePage(dark, tuning, access)), Case::writeFailed);
    EXPECT_EQ(failure(all.savePlayerOptions(PlayerOptions::defaults(), changedPlayer(), access)), Case::writeFailed);
    EXPECT_EQ(failure(all.resetPlayerFile(access)), Case::writeFailed);
    EXPECT_FALSE(all.state().saveUploadTuning);
    EXPECT_EQ(all.state().settings, PageSettings{});
    EXPECT_FALSE(runBlocking(all.latestPage(access)));
}

TEST(FakePageService, ACancelledSaveChangesNothing) {
    RecordingSleep clock;
    clock.onSleep(QuarloTest::blockAt(1));
    FakePageService service({}, {}, clock.sleep());
    PageSiteChanges dark;
    dark.template_ = PageTemplateChoice::dark;
    QuarloTest::Started<PageSavedSite> save(service.savePage(dark, tuning, siteAccess()));
    clock.waitForCount(1);
    save.task.cancel();
    EXPECT_TRUE(save.outcome().cancelled());
    EXPECT_EQ(service.state().settings.template_, PageTemplateChoice::automatic);
    EXPECT_FALSE(service.state().saveUploadTuning);
}
