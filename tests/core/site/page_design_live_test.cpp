// The player settings, the custom template, hosted font uploads and page changes in a bucket on
// moto's S3 server, with a recording (and, when told, failing) proxy in front of it.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "site/font_upload.h"
#include "site/page_changes.h"
#include "site/player_settings.h"
#include "support/fault_proxy.h"
#include "support/moto_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace QuarloCore;
using QuarloTest::FaultProxy;
using QuarloTest::MotoServer;

namespace {

std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

FontFace faceOf(std::string_view name, std::int64_t weight, bool italic = false) {
    const std::string data = "wOF2 " + std::string(name);
    return FontFace{
        FontFile(Bytes(data.begin(), data.end()), FontFormat::woff2), {weight, weight}, italic, std::nullopt};
}

FontPackage packageOf(std::string_view family, int files) {
    std::vector<FontFace> faces;
    for (int index = 0; index < files; ++index)
        faces.push_back(faceOf(std::string(family) + std::to_string(index), 100 + 100 * index));
    return FontPackage::make(family, faces);
}

SiteSettings settingsOfASite() {
    return SiteSettings("videos", "", *Hostname::make("media.example.com"), *Hostname::make("www.example.com"),
                        SiteTemplate::auto_, EmbedSettings::allowAll(), {}, HomePageSettings(),
                        DeployedWorker("quarlo-pages", {1, 0, 0, {}}), std::nullopt, SiteFonts::empty(), {},
                        AudioLoudness::broadcast);
}

const PageTemplate completeTemplate =
    PageTemplate::fromText("<html><head><title>{{title}}</title>{{head}}</head><body>{{player}}</body></html>");

// What the proxy saw, as "METHOD what" with the bucket's path left out.
struct Seen {
    std::string method;
    std::string target;
};

class PageDesignOnMoto : public ::testing::Test {
protected:
    PageDesignOnMoto()
        : moto(MotoServer::shared()), bucketName(moto.newBucket()), proxy(moto.host(), moto.port()),
          direct(bucketAt(moto.port())), viaProxy(bucketAt(proxy.port())) {
        options.concurrency = 2;
        options.maxRetries = 2;
        options.retryDelay = std::chrono::milliseconds(1);
    }

    std::shared_ptr<Bucket> bucketAt(int port) {
        return std::make_shared<Bucket>(
            BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), static_cast<std::uint16_t>(port), false});
    }

    std::vector<std::string> keysUnder(const std::string& prefix) {
        return runBlocking([this, prefix]() { return direct->listKeys(prefix); });
    }
    void store(const SiteSettings& settings) { runBlocking(settings.write(direct)); }
    SiteSettings stored() { return *runBlocking(SiteSettings::read(direct)); }
    void host(const FontPackage& package) { runBlocking(uploadFontPackage(direct, package, options)); }
    SiteSettings apply(SitePageChanges changes) {
        return runBlocking(applyPageChanges(viaProxy, std::move(changes), options));
    }

    // The requests through the proxy, each as method and target after the bucket's name.
    std::vector<std::string> seen() {
        std::vector<std::string> lines;
        const std::string bucketPath = "/" + bucketName;
        for (const auto& request : proxy.requests()) {
            std::string target = request.target;
            if (target.starts_with(bucketPath)) target = target.substr(bucketPath.size());
            lines.push_back(request.method + " " + target);
        }
        return lines;
    }
    std::size_t countOf(std::string_view prefix) {
        std::size_t count = 0;
        for (const auto& line : seen()) count += line.starts_with(prefix);
        return count;
    }

    MotoServer& moto;
    std::string bucketName;
    FaultProxy proxy;
    std::shared_ptr<Bucket> direct;
    std::shared_ptr<Bucket> viaProxy;
    UploadOptions options;
};

} // namespace

TEST_F(PageDesignOnMoto, PlayerSettingsRoundTripAndDefaultWhereTheFileIsMissingOrUnreadable) {
    EXPECT_EQ(runBlocking(readPlayerSettings(direct)), PlayerSettings::defaults());

    PlayerSettings settings;
    settings.autoplay = true;
    settings.ui = ShakaPlayerUI::defaults();
    settings.colors = PlayerColors{"#fff", std::nullopt, "rgba(0, 0, 0, 0.5)", std::nullopt, std::nullopt};
    runBlocking(writePlayerSettings(viaProxy, settings));
    EXPECT_EQ(runBlocking(readPlayerSettings(direct)), settings);
    const auto info = runBlocking(direct->send({.method = "HEAD", .key = SiteFolder::playerSettings()}));
    EXPECT_EQ(info.header("Content-Type"), "application/json");
    EXPECT_EQ(info.header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen(), std::vector<std::string>{"PUT /_quarlo/player.json"});

    const std::pair<std::string, std::optional<std::string>> files[] = {
        {"", std::nullopt},
        {"[]", std::nullopt},
        {R"({"version": 0, "loop": true})", std::nullopt},
        {R"({"version": 2})", "_quarlo/player.json has version 2, from a newer version of Quarlo. This app reads "
                              "version 1. Update the app."},
    };
    for (const auto& [content, message] : files) {
        runBlocking(direct->putObject(SiteFolder::playerSettings(), RequestBody::fromText(content),
                                      ObjectHeaders::noCacheJSON()));
        if (!message) {
            EXPECT_NO_THROW(runBlocking(readPlayerSettings(direct))) << content;
            continue;
        }
        const auto error = QuarloTest::thrownQuarloError([&] { runBlocking(readPlayerSettings(direct)); });
        ASSERT_TRUE(error && error->as<QuarloError::Metadata>());
        EXPECT_EQ(error->description(), *message);
    }
}

TEST_F(PageDesignOnMoto, CustomTemplateKeepsItsSourceNameAndRefusesAnIncompleteTemplate) {
    EXPECT_EQ(runBlocking(customTemplateFile(direct)), std::nullopt);
    EXPECT_EQ(runBlocking(readCustomTemplate(direct)), std::nullopt);

    const auto incomplete = PageTemplate::fromText("<p>{{title}}</p>");
    const auto error = QuarloTest::thrownError<PageTemplateError>(
        [&] { runBlocking(writeCustomTemplate(viaProxy, incomplete, std::string("a.html"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, PageTemplateError::incomplete({PagePlaceholder::head, PagePlaceholder::player}));
    EXPECT_TRUE(proxy.requests().empty());

    const std::string name = "Site page (v2) \u00E9t\u00E9.html";
    // Straight to moto: the proxy's HTTP library decodes percent signs in header values.
    runBlocking(writeCustomTemplate(direct, completeTemplate, name));
    auto facts = runBlocking(customTemplateFile(direct));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, static_cast<std::int64_t>(completeTemplate.text().size()));
    EXPECT_EQ(facts->sourceName, name);
    EXPECT_TRUE(facts->imported);
    EXPECT_EQ(runBlocking(readCustomTemplate(direct)), completeTemplate);
    const auto info = runBlocking(direct->send({.method = "HEAD", .key = SiteFolder::customTemplate()}));
    EXPECT_EQ(info.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(info.header("Cache-Control"), "no-cache");

    runBlocking(writeCustomTemplate(viaProxy, completeTemplate, std::nullopt));
    facts = runBlocking(customTemplateFile(direct));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->sourceName, std::nullopt);

    // A stored file that is not text is refused on reading.
    runBlocking(direct->putObject(SiteFolder::customTemplate(), RequestBody(Bytes{0xFF, 0xFE, 0}),
                                  PageTemplate::objectHeaders()));
    EXPECT_TRUE(QuarloTest::thrownError<PageTemplateError>([&] { runBlocking(readCustomTemplate(direct)); }));
}

TEST_F(PageDesignOnMoto, UploadsTheFontFilesBeforeTheStylesheetWithTheirHeaders) {
    const auto package = packageOf("Upload Sans", 5);
    runBlocking(uploadFontPackage(viaProxy, package, options));
    const auto lines = seen();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), "PUT /" + package.font().stylesheetKey());
    auto keys = package.objectKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keysUnder(package.font().folder() + "/"), keys);
    for (const auto& file : package.files()) {
        const auto info = runBlocking(direct->send({.method = "HEAD", .key = package.font().key(file.name)}));
        EXPECT_EQ(info.header("Content-Type"), "font/woff2");
        EXPECT_EQ(info.header("Cache-Control"), "public, max-age=31536000, immutable");
    }
    const auto css = runBlocking(direct->getObject(package.font().stylesheetKey()));
    EXPECT_EQ(text(*css), package.stylesheet());
    const auto info = runBlocking(direct->send({.method = "HEAD", .key = package.font().stylesheetKey()}));
    EXPECT_EQ(info.header("Content-Type"), "text/css; charset=utf-8");
}

TEST_F(PageDesignOnMoto, UploadsOneFileAtATimeInOrderBelowAConcurrencyOfOne) {
    const auto package = packageOf("Serial Sans", 4);
    options.concurrency = 0;
    runBlocking(uploadFontPackage(viaProxy, package, options));
    std::vector<std::string> expected;
    for (const auto& key : package.objectKeys()) expected.push_back("PUT /" + key);
    EXPECT_EQ(seen(), expected);
}

TEST_F(PageDesignOnMoto, StopsAtAFileThatFailsForGoodAndRetriesTransientFailures) {
    const auto package = packageOf("Failing Sans", 3);
    options.concurrency = 1;
    const std::string secondFile = package.font().key(package.files()[1].name);
    proxy.failAfter(
        0,
        [&](const std::string& method, const std::string& target) {
            return method == "PUT" && target.ends_with(secondFile);
        },
        403);
    auto error = QuarloTest::thrownQuarloError([&] { runBlocking(uploadFontPackage(viaProxy, package, options)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(countOf("PUT /" + secondFile), 1u);
    EXPECT_EQ(countOf("PUT /" + package.font().stylesheetKey()), 0u);
    EXPECT_EQ(countOf("PUT /" + package.font().key(package.files()[2].name)), 0u);

    proxy.failAfter(
        0,
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.ends_with("font.css");
        },
        503);
    error = QuarloTest::thrownQuarloError([&] { runBlocking(uploadFontPackage(viaProxy, package, options)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(countOf("PUT /" + package.font().stylesheetKey()), 3u);
}

TEST_F(PageDesignOnMoto, AppliesAPageChangeInItsFixedOrderAndRemovesTheOldFont) {
    const auto old = packageOf("Old Serif", 2);
    host(old);
    auto settings = settingsOfASite();
    settings.fonts = SiteFonts(old.font(), "Old Serif", "Old Serif", std::nullopt);
    const auto linked =
        *SiteStylesheet::make("https://css.example.com/a.css", {"https://css.example.com"}, {"Linked Sans"});
    settings.stylesheets = {linked};
    store(settings);

    const auto next = packageOf("New Serif", 3);
    SitePageChanges changes;
    changes.template_ = SiteTemplate::custom;
    changes.templateFile = SitePageChanges::TemplateFile{completeTemplate, std::string("page.html")};
    changes.hostedFont = SitePageChanges::HostedFontChange::replace(next);
    changes.fontNames = SitePageChanges::FontNames{"New Serif", "Old Serif", "Linked Sans"};
    const auto result = apply(changes);

    auto expected = settings;
    expected.template_ = SiteTemplate::custom;
    expected.fonts = SiteFonts(next.font(), "New Serif", std::nullopt, "Linked Sans");
    EXPECT_EQ(result, expected);
    EXPECT_EQ(stored(), expected);

    const auto lines = seen();
    std::vector<std::string> order;
    for (const auto& line : lines) {
        std::string kind = line.substr(0, line.find('?'));
        if (line.find(next.font().folder() + "/") != std::string::npos && !line.ends_with("font.css"))
            kind = "PUT new font file";
        if (order.empty() || order.back() != kind) order.push_back(kind);
    }
    const std::vector<std::string> expectedOrder = {"GET /_quarlo/site.json",
                                                    "PUT new font file",
                                                    "PUT /" + next.font().stylesheetKey(),
                                                    "PUT /_quarlo/template.html",
                                                    "HEAD /_quarlo/template.html",
                                                    "GET /_quarlo/site.json",
                                                    "PUT /_quarlo/site.json",
                                                    "GET ",   // the listing of the old folder
                                                    "POST "}; // its deletion
    EXPECT_EQ(order, expectedOrder) << ::testing::PrintToString(lines);
    EXPECT_EQ(countOf("PUT /" + next.font().folder()), 4u);
    EXPECT_TRUE(keysUnder(old.font().folder() + "/").empty());
    EXPECT_EQ(keysUnder(next.font().folder() + "/").size(), 4u);
    EXPECT_EQ(runBlocking(customTemplateFile(direct))->sourceName, "page.html");
}

TEST_F(PageDesignOnMoto, WritesNothingForAnEmptyChangeUnlessAChoiceNamesNoFamilyOnOffer) {
    const auto font = packageOf("Kept Serif", 1);
    host(font);
    auto settings = settingsOfASite();
    settings.fonts = SiteFonts(font.font(), "Kept Serif", std::nullopt, std::nullopt);
    store(settings);

    EXPECT_EQ(apply(SitePageChanges{}), settings);
    EXPECT_EQ(seen(), (std::vector<std::string>{"GET /_quarlo/site.json", "GET /_quarlo/site.json"}));

    // The same package again: no upload, no write, no deletion.
    SitePageChanges same;
    same.hostedFont = SitePageChanges::HostedFontChange::replace(font);
    EXPECT_EQ(apply(same), settings);
    EXPECT_EQ(countOf("PUT"), 0u);
    EXPECT_EQ(countOf("POST"), 0u);

    auto dangling = settings;
    dangling.fonts.headings = "Gone Family";
    store(dangling);
    EXPECT_EQ(apply(SitePageChanges{}), settings);
    EXPECT_EQ(stored(), settings);
    EXPECT_EQ(countOf("PUT /_quarlo/site.json"), 1u);
}

TEST_F(PageDesignOnMoto, RemovingTheHostedFontClearsItsChoicesUnlessAStylesheetOffersTheFamily) {
    const auto font = packageOf("Shared Sans", 2);
    host(font);
    auto settings = settingsOfASite();
    const auto linked = *SiteStylesheet::make("https://css.example.com/a.css", {}, {"Shared Sans"});
    settings.fonts = SiteFonts(font.font(), "Shared Sans", "Shared Sans", "Shared Sans");
    settings.stylesheets = {linked};
    store(settings);

    SitePageChanges changes;
    changes.hostedFont = SitePageChanges::HostedFontChange::remove();
    auto expected = settings;
    expected.fonts.hosted.reset();
    EXPECT_EQ(apply(changes), expected);
    EXPECT_TRUE(keysUnder(font.font().folder() + "/").empty());

    // Emptying the stylesheets clears the choices that named their family.
    SitePageChanges noStylesheets;
    noStylesheets.stylesheets = std::vector<SiteStylesheet>{};
    expected.stylesheets.clear();
    expected.fonts = SiteFonts::empty();
    EXPECT_EQ(apply(noStylesheets), expected);
    EXPECT_EQ(stored(), expected);

    // Removing a font from a site without one changes nothing.
    proxy.failAfter(
        0, [](const std::string& method, const std::string&) { return method != "GET"; }, 403);
    EXPECT_EQ(apply(changes), expected);
}

TEST_F(PageDesignOnMoto, DeletesTheNewFontWhenALaterStepFails) {
    const auto old = packageOf("Old Serif", 1);
    host(old);
    auto settings = settingsOfASite();
    settings.fonts = SiteFonts(old.font(), std::nullopt, std::nullopt, std::nullopt);
    store(settings);
    const auto next = packageOf("New Serif", 2);

    // The custom template is chosen but the bucket has none.
    SitePageChanges custom;
    custom.hostedFont = SitePageChanges::HostedFontChange::replace(next);
    custom.template_ = SiteTemplate::custom;
    auto error = QuarloTest::thrownQuarloError([&] { apply(custom); });
    ASSERT_TRUE(error && error->as<QuarloError::Config>());
    EXPECT_EQ(error->description(),
              "The bucket has no custom template in _quarlo/template.html. Import a template first.");
    EXPECT_TRUE(keysUnder(next.font().folder() + "/").empty());
    EXPECT_EQ(stored(), settings);

    // The settings write fails: the new font goes, the old one stays in use.
    SitePageChanges replace;
    replace.hostedFont = SitePageChanges::HostedFontChange::replace(next);
    replace.templateFile = SitePageChanges::TemplateFile{completeTemplate, std::nullopt};
    proxy.failAfter(
        0,
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.ends_with("/_quarlo/site.json");
        },
        403);
    error = QuarloTest::thrownQuarloError([&] { apply(replace); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(keysUnder(next.font().folder() + "/").empty());
    EXPECT_EQ(keysUnder(old.font().folder() + "/").size(), 2u);
    EXPECT_EQ(stored(), settings);
    EXPECT_EQ(runBlocking(readCustomTemplate(direct)), completeTemplate); // the template stays written

    // An incomplete template fails before any settings are read again.
    proxy.heal();
    SitePageChanges incomplete;
    incomplete.hostedFont = SitePageChanges::HostedFontChange::replace(next);
    incomplete.templateFile = SitePageChanges::TemplateFile{PageTemplate::fromText("{{player}}"), std::nullopt};
    EXPECT_TRUE(QuarloTest::thrownError<PageTemplateError>([&] { apply(incomplete); }));
    EXPECT_TRUE(keysUnder(next.font().folder() + "/").empty());
}

TEST_F(PageDesignOnMoto, KeepsTheNewFontWhileTheSettingsMayNameIt) {
    // The settings' write lands but its answer, and the answers of its retries, are lost. When
    // the settings can be read back, the save is seen to have landed; when they cannot, its
    // outcome is unknown. Either way the font the settings may name stays.
    const auto old = packageOf("Old Serif", 1);
    for (const bool readsBack : {true, false}) {
        SCOPED_TRACE(readsBack ? "read back" : "not read back");
        host(old);
        auto settings = settingsOfASite();
        settings.fonts = SiteFonts(old.font(), old.font().family(), std::nullopt, std::nullopt);
        store(settings);
        const auto next = packageOf(readsBack ? "Landed Serif" : "Unknown Serif", 2);
        bool written = false;
        proxy.loseAnswersAfter(0, [&](const std::string& method, const std::string& target) {
            if (!target.ends_with("/_quarlo/site.json")) return false;
            if (method == "PUT") return written = true;
            return !readsBack && written;
        });
        SitePageChanges changes;
        changes.hostedFont = SitePageChanges::HostedFontChange::replace(next);
        changes.fontNames = SitePageChanges::FontNames{next.font().family(), std::nullopt, std::nullopt};
        auto expected = settings;
        expected.fonts = SiteFonts(next.font(), next.font().family(), std::nullopt, std::nullopt);
        if (readsBack) {
            EXPECT_EQ(apply(changes), expected);
            EXPECT_TRUE(keysUnder(old.font().folder() + "/").empty()) << "the old font goes once it is unnamed";
        } else {
            EXPECT_TRUE(QuarloTest::thrownQuarloError([&] { apply(changes); }));
            EXPECT_EQ(keysUnder(old.font().folder() + "/").size(), 2u);
        }
        proxy.heal();
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(keysUnder(next.font().folder() + "/").size(), 3u) << "two files and the stylesheet";
    }
}

TEST_F(PageDesignOnMoto, AsksForTheSetUpWhenTheBucketHasNoSettings) {
    SitePageChanges changes;
    changes.hostedFont = SitePageChanges::HostedFontChange::replace(packageOf("Any Sans", 1));
    const auto error = QuarloTest::thrownQuarloError([&] { apply(changes); });
    ASSERT_TRUE(error && error->as<QuarloError::Config>());
    EXPECT_EQ(error->description(), "The bucket has no _quarlo/site.json. Set up the site first.");
    EXPECT_EQ(seen(), std::vector<std::string>{"GET /_quarlo/site.json"});
}

TEST_F(PageDesignOnMoto, ACancelledUploadLeavesNoneOfTheNewFontBehind) {
    store(settingsOfASite());
    const auto next = packageOf("Cancelled Serif", 2);
    const std::string secondFile = next.font().key(next.files()[1].name);
    options.concurrency = 1;
    options.retryDelay = std::chrono::seconds(30);
    proxy.failAfter(0, [&](const std::string& method, const std::string& target) {
        return method == "PUT" && target.ends_with(secondFile);
    });
    SitePageChanges changes;
    changes.hostedFont = SitePageChanges::HostedFontChange::replace(next);

    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Outcome<SiteSettings>> outcome;
    auto task =
        spawnTask([&]() -> Async<SiteSettings> { co_return co_await applyPageChanges(viaProxy, changes, options); },
                  [&](Outcome<SiteSettings> result) {
                      std::lock_guard lock(mutex);
                      outcome = std::move(result);
                      ended.notify_one();
                  });
    // Cancel while the upload waits to send the second file again.
    for (int i = 0; i < 1000 && countOf("PUT /" + secondFile) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.cancel();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_TRUE(keysUnder(next.font().folder() + "/").empty());
    EXPECT_EQ(stored(), settingsOfASite());
    EXPECT_EQ(countOf("PUT /" + secondFile), 1u);
}
