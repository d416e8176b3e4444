// The page model on the live page service and moto's S3 server: a design with an imported
// template and a player half with a reset of the player file, saved and read back.
#include "adapters/core_page_service.h"
#include "settings/page_model.h"
#include "site/site_settings.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;

namespace {

class LivePageModel : public ::testing::Test {
protected:
    LivePageModel() : bucketName(moto.newBucket()) {
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false};
        service = std::make_shared<CorePageService>(std::make_shared<CorePipeline>(endpoints), std::nullopt, nullptr);
        access = BucketAccess{SiteSettings::fromJson(boost::json::value{{"account_id", "account"},
                                                                        {"bucket", bucketName},
                                                                        {"folder_path", "videos"},
                                                                        {"media_host", "media.example.com"},
                                                                        {"page_host", "watch.example.com"}}),
                              R2Credentials{"token-id", moto.accessKeyID(), moto.secretAccessKey(), std::nullopt}};
        model = std::make_unique<PageModel>(
            service, [this] { return *access; }, [] { return UploadTuning{}; },
            [](BucketAccess) -> Async<std::optional<std::vector<LibraryEntry>>> { co_return std::nullopt; },
            [] { return std::chrono::system_clock::now(); });
    }

    void writeSite() {
        writeLiveSiteSettings(moto, bucketName, Core::SiteTemplate::dark);
        const auto bucket = motoBucket(moto, bucketName);
        const std::string player = R"({"version": 1, "muted": true, "ui": {"rewindRates": [2, 4]}})";
        Core::runBlocking([&]() -> Async<void> {
            co_await bucket->putObject("_quarlo/player.json",
                                       Core::RequestBody(Core::Bytes(player.begin(), player.end())),
                                       Core::ObjectHeaders{"application/json", "no-cache", {}});
        });
    }
    void run(const std::function<void(std::function<void()>)>& start) {
        bool done = false;
        start([&] { done = true; });
        ASSERT_TRUE(processUntil([&] { return done; }));
    }

    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    std::string bucketName;
    QuarloTest::TempDir folder;
    std::shared_ptr<CorePageService> service;
    std::optional<BucketAccess> access;
    std::unique_ptr<PageModel> model;

    // Another computer's page model of the site, loaded now.
    std::unique_ptr<PageModel> otherComputer() {
        auto other = std::make_unique<PageModel>(
            service, [this] { return *access; }, [] { return UploadTuning{}; },
            [](BucketAccess) -> Async<std::optional<std::vector<LibraryEntry>>> { co_return std::nullopt; },
            [] { return std::chrono::system_clock::now(); });
        run([&](auto done) { other->load(done); });
        return other;
    }
    // Saves the player half of `saving` after `edit`; the save must not fail.
    void savePlayer(PageModel& saving, const std::function<void(PlayerOptions&)>& edit) {
        auto draft = saving.draft();
        edit(draft.player);
        saving.setDraft(draft);
        run([&](auto done) { saving.save(PageDraft::Part::player, done); });
        EXPECT_FALSE(saving.problem()) << saving.problem()->message;
    }
    PageSettings stored() { return Core::runBlocking(service->readPageSettings(*access)); }
};

} // namespace

TEST_F(LivePageModel, BothHalvesAreSavedToTheBucketAndReadBack) {
    run([&](auto done) { model->load(done); });
    EXPECT_EQ(model->loadState(), PageModel::Load::failed("The bucket has no site settings. Set up the site again."));

    writeSite();
    run([&](auto done) { model->load(done); });
    ASSERT_EQ(model->loadState(), PageModel::Load::loaded());
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::dark);
    EXPECT_TRUE(model->draft().player.muted);
    EXPECT_TRUE(model->canResetPlayer());

    const auto file = folder.path() / "mine.html";
    std::ofstream(file) << "<html><head>{{head}}<title>{{title}}</title></head><body>{{player}}</body></html>";
    model->importTemplate(file);
    ASSERT_EQ(model->draft().template_, PageTemplateChoice::custom);
    run([&](auto done) { model->save(PageDraft::Part::design, done); });
    ASSERT_FALSE(model->problem()) << model->problem()->message;
    EXPECT_FALSE(model->hasChanges(PageDraft::Part::design));
    ASSERT_TRUE(model->customTemplate());
    EXPECT_EQ(model->customTemplate()->fileName, "mine.html");

    model->resetPlayer();
    auto draft = model->draft();
    draft.player.loop = true;
    model->setDraft(draft);
    run([&](auto done) { model->save(PageDraft::Part::player, done); });
    ASSERT_FALSE(model->problem()) << model->problem()->message;
    EXPECT_FALSE(model->hasChanges(PageDraft::Part::player));

    // What the bucket holds now is what the model has saved.
    const auto saved = *model->saved();
    model->reset();
    run([&](auto done) { model->load(done); });
    ASSERT_EQ(model->loadState(), PageModel::Load::loaded());
    EXPECT_EQ(model->saved()->template_, PageTemplateChoice::custom);
    EXPECT_EQ(model->saved()->player, saved.player);
    EXPECT_TRUE(model->saved()->player.loop);
    EXPECT_FALSE(model->saved()->player.muted);
    EXPECT_FALSE(model->saved()->playerFileHasOtherSettings);
    EXPECT_EQ(model->saved()->customTemplate->fileName, "mine.html");

    run([&](auto done) { model->exportTemplate(PageTemplateChoice::custom, done); });
    ASSERT_TRUE(model->pendingExport());
    EXPECT_EQ(model->pendingExport()->fileName, "mine.html");
    EXPECT_EQ(model->pendingExport()->html,
              "<html><head>{{head}}<title>{{title}}</title></head><body>{{player}}</body></html>");
}

TEST_F(LivePageModel, TwoComputersSavingPlayerOptionsFromEarlierReadsKeepBoth) {
    writeSite();
    run([&](auto done) { model->load(done); });
    auto other = otherComputer();

    // The other computer switches autoplay on; this one, from its earlier read, loop and a
    // colour of the seek bar.
    savePlayer(*other, [](PlayerOptions& player) { player.autoplay = true; });
    savePlayer(*model, [](PlayerOptions& player) {
        player.loop = true;
        player.seekBarColors[SeekBarPart::played] = "rgb(255, 0, 0)";
    });
    auto player = stored().player;
    EXPECT_TRUE(player.autoplay);
    EXPECT_TRUE(player.loop);
    EXPECT_TRUE(player.muted);
    EXPECT_EQ(player.seekBarColors, (std::map<SeekBarPart, std::string>{{SeekBarPart::played, "rgb(255, 0, 0)"}}));
    EXPECT_EQ(model->saved()->player, player) << "the saving computer takes the file as saved";
    EXPECT_EQ(model->draft().player, player);

    // The other, which has not read since its own save, turns the sound on and gives the
    // buffered part a colour: the loop and the played colour stay.
    savePlayer(*other, [](PlayerOptions& options) {
        options.muted = false;
        options.seekBarColors[SeekBarPart::buffered] = "rgb(0, 0, 255)";
    });
    player = stored().player;
    EXPECT_FALSE(player.muted);
    EXPECT_TRUE(player.loop);
    EXPECT_TRUE(player.autoplay);
    EXPECT_EQ(player.seekBarColors, (std::map<SeekBarPart, std::string>{{SeekBarPart::played, "rgb(255, 0, 0)"},
                                                                        {SeekBarPart::buffered, "rgb(0, 0, 255)"}}));
    EXPECT_TRUE(stored().playerFileHasOtherSettings) << "the settings the options do not cover stay";
}

TEST_F(LivePageModel, TwoComputersChoosingDifferentFontsFromEarlierReadsKeepBoth) {
    writeSite();
    // A stylesheet of the site offers two families.
    const auto bucket = motoBucket(moto, bucketName);
    auto site = *Core::runBlocking(Core::SiteSettings::read(bucket));
    site.stylesheets = {
        *Core::SiteStylesheet::make("https://css.example.com/a.css", {"https://css.example.com"}, {"Inter", "Lora"})};
    Core::runBlocking(site.write(bucket));
    run([&](auto done) { model->load(done); });
    auto other = otherComputer();

    auto choose = [&](PageModel& saving, const std::function<void(PageFonts&)>& edit) {
        auto draft = saving.draft();
        edit(draft.fonts);
        saving.setDraft(draft);
        run([&](auto done) { saving.save(PageDraft::Part::design, done); });
        EXPECT_FALSE(saving.problem()) << saving.problem()->message;
    };
    choose(*other, [](PageFonts& fonts) { fonts.headings = "Lora"; });
    choose(*model, [](PageFonts& fonts) { fonts.text = "Inter"; });
    const auto fonts = stored().fonts;
    EXPECT_EQ(fonts.text, "Inter");
    EXPECT_EQ(fonts.headings, "Lora");
    EXPECT_EQ(fonts.stylesheets.size(), 1u);
}
