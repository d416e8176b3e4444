// The design pane on the live page service and moto's S3 server: a custom template, a font
// from files and a stylesheet from a pasted link element, saved through the pane's save bar,
// reach the bucket in their order and read back as they were drafted.
#include "adapters/core_page_service.h"
#include "settings/design_settings_view.h"
#include "settings/font_section.h"
#include "settings/stylesheets_section.h"
#include "site/site_settings.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/fault_proxy.h"
#include "support/font_fixtures.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;

namespace {

const std::string pageTemplate = "<!doctype html><html><head>{{head}}<title>{{title}} \u2014 Caf\u00E9</title></head>"
                                 "<body>{{player}}{{description}}</body></html>";

class LiveDesignPane : public ::testing::Test {
protected:
    LiveDesignPane()
        : bucketName(moto.newBucket()), proxy("127.0.0.1", moto.port()), certificate(ca.issue({"css.test"})),
          stylesheets(certificate.certificate, certificate.privateKey) {
        stylesheets.route("GET", "/lora.css", [](const QuarloTest::RecordedRequest&) -> QuarloTest::StandInResponse {
            return {200,
                    {{"Content-Type", "text/css"}},
                    "@font-face { font-family: \"Lora\"; src: url(https://css.test/lora.woff2) format(\"woff2\"); }"};
        });
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", proxy.port(), false};
        endpoints.session.caFile = ca.certificate();
        endpoints.session.connectTo = {{"css.test:443", "127.0.0.1:" + std::to_string(stylesheets.port())}};
        service = std::make_shared<CorePageService>(std::make_shared<CorePipeline>(endpoints), std::nullopt, nullptr);
        access = std::make_unique<BucketAccess>(liveSiteAccess(bucketName, moto));
        model = std::make_unique<PageModel>(
            service, [this] { return *access; }, [] { return UploadTuning{}; },
            [](BucketAccess) -> Async<std::optional<std::vector<LibraryEntry>>> { co_return std::nullopt; },
            [] { return std::chrono::system_clock::now(); });
        context = std::make_unique<SiteSettingsContext>(access->site, false);
    }

    std::optional<std::string> object(const std::string& key) {
        const auto bucket = motoBucket(moto, bucketName);
        const auto bytes = Core::runBlocking(
            [&]() -> Async<std::optional<Core::Bytes>> { co_return co_await bucket->getObject(key); });
        return bytes ? std::optional(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    }
    // The order in which the save wrote the objects whose keys hold each part.
    std::vector<std::size_t> firstWrites(const std::vector<std::string>& parts) {
        const auto requests = proxy.requests();
        std::vector<std::size_t> order;
        for (const auto& part : parts) {
            const auto found = std::find_if(requests.begin(), requests.end(), [&](const auto& request) {
                return request.method == "PUT" && request.target.find(part) != std::string::npos;
            });
            order.push_back(static_cast<std::size_t>(found - requests.begin()));
            EXPECT_NE(found, requests.end()) << part << " was not written";
        }
        return order;
    }

    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    std::string bucketName;
    QuarloTest::FaultProxy proxy;
    QuarloTest::TestCA ca;
    QuarloTest::ServerCertificate certificate;
    QuarloTest::StandInServer stylesheets;
    QuarloTest::TempDir folder;
    std::shared_ptr<CorePageService> service;
    std::unique_ptr<BucketAccess> access;
    std::unique_ptr<PageModel> model;
    std::unique_ptr<SiteSettingsContext> context;
};

} // namespace

TEST_F(LiveDesignPane, ATemplateAFontAndAStylesheetSavedThroughThePaneReadBackFromTheBucket) {
    writeLiveSiteSettings(moto, bucketName, Core::SiteTemplate::light);
    DesignSettingsView pane(context.get(), model.get());
    pane.resize(640, 900);
    pane.show();
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    EXPECT_EQ(model->saved()->template_, PageTemplateChoice::light);

    const auto file = folder.path() / "studio.html";
    std::ofstream(file, std::ios::binary) << pageTemplate;
    pane.templateSection()->templateFileChosen(file);
    ASSERT_EQ(model->draft().template_, PageTemplateChoice::custom);

    pane.fontSection()->importFontFiles({QuarloTest::liberationFont("LiberationSans-Regular.ttf"),
                                         QuarloTest::liberationFont("LiberationSans-Bold.ttf")});
    ASSERT_TRUE(processUntil([&] { return !model->fontRead(); }));
    ASSERT_FALSE(model->problem()) << model->problem()->message;
    EXPECT_EQ(model->draft().fonts.hostedFamily, "Liberation Sans");

    pane.stylesheetsSection()->field()->setPlainText("<link rel=\"stylesheet\" href=\"https://css.test/lora.css\">");
    pane.stylesheetsSection()->add();
    ASSERT_TRUE(processUntil([&] { return !model->fontRead(); }));
    ASSERT_FALSE(model->problem()) << model->problem()->message;
    pane.fontSection()->choose(FontSection::Picker::headings, 2);
    EXPECT_EQ(model->draft().fonts.headings, "Lora");

    QPushButton* save = pane.form()->saveBar()->saveButton();
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_TRUE(processUntil([&] { return !model->saving(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(model->problem()) << model->problem()->message;
    EXPECT_FALSE(model->hasChanges(PageDraft::Part::design));

    // The font first, then the template, then the settings file that names them.
    const auto order = firstWrites({"_fonts/", "_quarlo/template.html", "_quarlo/site.json"});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << order[0] << " " << order[1] << " " << order[2];
    EXPECT_EQ(object("_quarlo/template.html"), pageTemplate);

    // A model that starts afresh reads what the pane drafted.
    PageModel fresh(
        service, [this] { return *access; }, [] { return UploadTuning{}; },
        [](BucketAccess) -> Async<std::optional<std::vector<LibraryEntry>>> { co_return std::nullopt; },
        [] { return std::chrono::system_clock::now(); });
    bool read = false;
    fresh.load([&] { read = true; });
    ASSERT_TRUE(processUntil([&] { return read; }));
    ASSERT_EQ(fresh.loadState(), PageModel::Load::loaded());
    const PageSettings& saved = *fresh.saved();
    EXPECT_EQ(saved.template_, PageTemplateChoice::custom);
    ASSERT_TRUE(saved.customTemplate);
    EXPECT_EQ(saved.customTemplate->fileName, "studio.html");
    EXPECT_EQ(saved.fonts.hostedFamily, "Liberation Sans");
    EXPECT_EQ(saved.fonts.text, "Liberation Sans");
    EXPECT_EQ(saved.fonts.headings, "Lora");
    EXPECT_EQ(saved.fonts.tooltips, std::nullopt);
    ASSERT_EQ(saved.fonts.stylesheets.size(), 1u);
    EXPECT_EQ(saved.fonts.stylesheets[0].url, "https://css.test/lora.css");
    EXPECT_EQ(saved.fonts.stylesheets[0].families, std::vector<std::string>{"Lora"});
    EXPECT_EQ(saved.fonts.stylesheets[0].origins, std::vector<std::string>{"https://css.test"});

    // The hosted faces lie in the folder that the settings file names, each named by its font.css.
    const auto bucket = motoBucket(moto, bucketName);
    const auto fonts =
        Core::runBlocking([&]() -> Async<std::vector<std::string>> { co_return co_await bucket->listKeys("_fonts/"); });
    ASSERT_EQ(fonts.size(), 3u);
    const std::string fontFolder = fonts.front().substr(0, fonts.front().rfind('/'));
    EXPECT_NE(object("_quarlo/site.json").value_or("").find(fontFolder), std::string::npos);
    const auto css = object(fontFolder + "/font.css");
    ASSERT_TRUE(css);
    for (const auto& key : fonts) {
        EXPECT_EQ(key.substr(0, key.rfind('/')), fontFolder);
        if (!key.ends_with("/font.css")) EXPECT_NE(css->find(key.substr(key.rfind('/') + 1)), std::string::npos) << key;
    }
}
