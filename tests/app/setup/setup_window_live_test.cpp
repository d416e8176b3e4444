// The setup window on the live setup service, against the stateful stand-in of a Cloudflare
// account with the site's bucket on moto: a first setup through the pages installs the site on
// this computer and opens its library window, and setting it up again finds every step in place.
#include "adapters/core_setup_service.h"
#include "core/setup/site_setup_fixture.h"
#include "foundation/site_folder.h"
#include "setup/setup_choice_view.h"
#include "setup/setup_run_view.h"
#include "setup/setup_token_view.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "widgets/radio_button.h"
#include "windows/setup_window.h"
#include "workspace/app_model.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

namespace Core = QuarloCore;
namespace App = Quarlo;
using namespace std::chrono_literals;

class SetupWindowLiveTest : public QuarloTest::SiteSetupFixture {
protected:
    QuarloTest::TempDir dir;
    std::shared_ptr<App::UserDefaults> defaults = std::make_shared<App::UserDefaults>(dir / "defaults.ini");
    std::shared_ptr<App::LocalSettingsStore> store = std::make_shared<App::LocalSettingsStore>(defaults, "settings");
    QuarloTest::InMemorySites sites;
    std::unique_ptr<App::AppModel> app;
    std::unique_ptr<QWidget> window;
    App::SetupWindowView* root = nullptr;
    std::vector<std::pair<App::WindowID, std::optional<App::SiteID>>> openedWindows;

    // `workerDirectory` is where the service looks for the page Worker bundle (the fixture's unless told).
    void launch(std::optional<std::filesystem::path> workerDirectory = std::nullopt) {
        Core::SiteSetupOptions options{1ms, 5s, 2s,
                                       [this](Core::BucketLocation location, Core::S3Credentials credentials) {
                                           return makeBucket(location, credentials);
                                       }};
        auto service = std::make_shared<App::CoreSetupService>(
            workerDirectory.value_or(bundleDir.path()), session, std::move(options),
            boost::urls::url(cloudflare.baseURL()), App::MediaCheckTimes{1ms, 20ms});
        app = std::make_unique<App::AppModel>(
            App::AppServices{service, store, "Studio Computer", "1.0 (1)", nullptr, sites.factory()}, 400ms, 20s,
            App::Screen::start());
    }
    // The setup window as the registry makes it, shown.
    void openWindow() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        root = new App::SetupWindowView(
            app.get(),
            [this](App::WindowID id, const std::optional<App::SiteID>& site) { openedWindows.emplace_back(id, site); },
            [](const QUrl&) {});
        layout->addWidget(root);
        window->resize(560, 680);
        window->show();
    }
    QWidget* page() const { return root->setupView() ? root->setupView()->page() : nullptr; }
    template <class Page>
    Page* pageAs() const {
        return qobject_cast<Page*>(page());
    }
    void waitFor(const std::function<bool()>& condition, int ms = 20000) {
        ASSERT_TRUE(QTest::qWaitFor(condition, ms));
    }
    void click(const QString& title) {
        for (QPushButton* button : page()->findChildren<QPushButton*>())
            if (button->text() == title && button->isVisibleTo(page())) {
                ASSERT_TRUE(button->isEnabled()) << title.toStdString();
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }
    void paste(const char* field, const std::string& text) {
        auto* edit = page()->findChild<QLineEdit*>(field);
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        QApplication::clipboard()->setText(QString::fromStdString(text));
        QTest::keySequence(edit, QKeySequence::Paste);
    }
    void waitChoiceRead() {
        waitFor([&] {
            auto* choice = pageAs<App::SetupChoiceView>();
            return choice && !choice->choice().overview.isLoading() && !choice->choice().isReadingBucket();
        });
    }
    // From the first page through the token to a chosen new bucket, ready to be set up.
    void chooseNewBucket() {
        click("I\u2019m Ready");
        paste("tokenField", accountToken);
        click("Check Token");
        waitFor([&] {
            return pageAs<App::SetupChoiceView>() != nullptr ||
                   !app->setup()->model->stage().tokenEntry()->status.isChecking();
        });
        if (const auto* entry = app->setup()->model->stage().tokenEntry())
            if (const auto* failed = std::get_if<App::EntryStatus::Failed>(&entry->status.value))
                FAIL() << failed->message;
        waitChoiceRead();
        paste("bucketName", bucketName);
        paste("folderPath", "videos");
    }
};

TEST_F(SetupWindowLiveTest, AFirstSetupThroughThePagesInstallsTheSiteAndSettingItUpAgainFindsEveryStepInPlace) {
    launch();
    ASSERT_TRUE(app->setup()); // a launch without sites opens the setup of a new site
    const App::SiteID id = app->setup()->site;
    openWindow();
    EXPECT_EQ(root->windowTitleText(), "Set Up a Site");

    chooseNewBucket();
    auto* choice = pageAs<App::SetupChoiceView>();
    ASSERT_TRUE(choice->choice().plan());
    EXPECT_EQ(choice->choice().plan()->mediaHost.hostname.name(), QuarloTest::mediaHost);
    EXPECT_EQ(choice->choice().plan()->pageHost.hostname.name(), QuarloTest::pageHost);
    click("Set Up Site");
    ASSERT_TRUE(pageAs<App::SetupRunView>());
    const auto model = app->setup()->model;

    // The complete run installs the site, opens its library window and closes this one.
    waitFor([&] { return !app->setup(); });
    ASSERT_TRUE(app->workspace(id));
    EXPECT_EQ(store->load().sites.size(), 1u);
    EXPECT_EQ(store->load().sites.at(0).settings.bucket, bucketName);
    EXPECT_FALSE(store->load().unfinishedSetup);
    ASSERT_EQ(openedWindows.size(), 1u);
    EXPECT_EQ(openedWindows[0].first, App::WindowID::library);
    EXPECT_EQ(openedWindows[0].second, id);
    waitFor([&] { return !window->isVisible(); }, 2000);
    ASSERT_TRUE(model->stage().setupRun());
    EXPECT_TRUE(model->stage().setupRun()->isComplete());

    // The stand-in serves the bucket's objects through the API from its own state: it is given
    // the settings file that the setup wrote on moto.
    {
        auto& moto = QuarloTest::MotoServer::shared();
        auto bucket = std::make_shared<Core::Bucket>(
            Core::BucketLocation{QuarloTest::accountID, bucketName},
            Core::S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4, Core::UrlSessionOptions{},
            Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        const auto file = Core::runBlocking(bucket->getObject(Core::SiteFolder::siteSettings()));
        ASSERT_TRUE(file);
        cloudflare.with([&](QuarloTest::StatefulCloudflare::State& state) {
            state.buckets[bucketName].objects[Core::SiteFolder::siteSettings()] =
                std::string(file->begin(), file->end());
        });
    }

    // Set up again: the stored token, the bucket that holds the site, every step in place.
    openedWindows.clear();
    app->setUpAgain(id);
    ASSERT_TRUE(app->setup());
    openWindow();
    EXPECT_EQ(root->windowTitleText().toStdString(), "Set Up Again \u2014 " + std::string(QuarloTest::pageHost));
    click("I\u2019m Ready");
    auto* token = pageAs<App::SetupTokenView>();
    ASSERT_TRUE(token && token->useStoredButton());
    QTest::mouseClick(token->useStoredButton(), Qt::LeftButton);
    waitFor([&] { return pageAs<App::SetupChoiceView>() != nullptr; });
    waitChoiceRead();
    QTest::mouseClick(page()->findChild<App::RadioButton*>("existingBucket"), Qt::LeftButton);
    waitChoiceRead();
    choice = pageAs<App::SetupChoiceView>();
    EXPECT_EQ(choice->choice().bucket.existing, bucketName);
    ASSERT_TRUE(choice->choice().plan());
    EXPECT_EQ(choice->choice().plan()->folderPath, "videos");
    const auto again = app->setup()->model;
    const std::size_t writes = cloudflare.writeCount();
    click("Set Up Site");
    waitFor([&] { return !app->setup(); });
    const App::SetupRun* run = again->stage().setupRun();
    ASSERT_TRUE(run);
    for (const auto& step : run->steps)
        EXPECT_TRUE(std::holds_alternative<App::SetupStatus::AlreadyInPlace>(step.status.value))
            << App::title(step.kind) << ": "
            << (std::holds_alternative<App::SetupStatus::Failed>(step.status.value)
                    ? std::get<App::SetupStatus::Failed>(step.status.value).message
                    : "");
    EXPECT_EQ(cloudflare.writeCount(), writes);
    ASSERT_EQ(openedWindows.size(), 1u);
    EXPECT_EQ(openedWindows[0].second, id);
}

TEST_F(SetupWindowLiveTest, WithoutTheWorkerBundleTheRunStopsAtItsFirstStepNamingWhereTheBundleWasLookedFor) {
    const std::filesystem::path missing = dir / "share" / "quarlo" / "Worker";
    launch(missing);
    openWindow();
    chooseNewBucket();
    const std::size_t writes = cloudflare.writeCount();
    click("Set Up Site");
    const auto model = app->setup()->model;
    waitFor([&] { return model->stage().setupRun() && !model->stage().setupRun()->isRunning; });
    const App::SetupRun& run = *model->stage().setupRun();
    ASSERT_FALSE(run.steps.empty());
    const auto* failed = std::get_if<App::SetupStatus::Failed>(&run.steps.front().status.value);
    ASSERT_NE(failed, nullptr) << App::title(run.steps.front().kind);
    EXPECT_NE(failed->message.find("Worker bundle"), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find(missing.string()), std::string::npos) << failed->message;
    for (std::size_t i = 1; i < run.steps.size(); ++i)
        EXPECT_EQ(run.steps[i].status, App::SetupStatus::pending()) << App::title(run.steps[i].kind);
    EXPECT_EQ(cloudflare.writeCount(), writes) << "no step ran";
    EXPECT_TRUE(store->load().sites.empty()) << "nothing is installed";
    EXPECT_TRUE(app->setup()) << "the window stays, offering Retry and Back";
    EXPECT_TRUE(model->canGoBack());
}

TEST_F(SetupWindowLiveTest, TheChoiceSaysBeforeTheRunThatSetupTurnsOffTheR2DevAddressOfTheUsersBucket) {
    // The user's bucket holds their files, with r2.dev access on.
    cloudflare.with([&](QuarloTest::StatefulCloudflare::State& state) {
        auto& bucket = state.buckets[bucketName];
        bucket.name = bucketName;
        bucket.objects["photos/harbour.jpg"] = "jpeg";
    });
    launch();
    openWindow();
    click("I\u2019m Ready");
    paste("tokenField", accountToken);
    click("Check Token");
    waitFor([&] { return pageAs<App::SetupChoiceView>() != nullptr; });
    waitChoiceRead();
    const auto notice = [&]() -> QString {
        auto* choice = pageAs<App::SetupChoiceView>();
        auto* line = choice ? choice->findChild<QWidget*>("developmentAddressNotice") : nullptr;
        if (!line || !line->isVisibleTo(choice)) return {};
        QStringList texts;
        for (QLabel* label : line->findChildren<QLabel*>()) texts << label->text();
        return texts.join('\n');
    };
    // A new bucket has no such address.
    EXPECT_TRUE(notice().isEmpty());
    QTest::mouseClick(page()->findChild<App::RadioButton*>("existingBucket"), Qt::LeftButton);
    waitChoiceRead();
    ASSERT_EQ(pageAs<App::SetupChoiceView>()->choice().bucket.existing, bucketName);
    const auto managed =
        Core::runBlocking(Core::CloudflareAPI(accountToken, session, boost::urls::url(cloudflare.baseURL()))
                              .r2ManagedDomain(QuarloTest::accountID, bucketName));
    ASSERT_TRUE(managed.domain && managed.domain->starts_with("pub-"));
    const QString said = notice();
    EXPECT_TRUE(said.contains(QString::fromStdString("<b>" + *managed.domain + "</b>"))) << said.toStdString();
    EXPECT_TRUE(
        said.contains("Setup turns it off: the media must be reached only through the media hostname, whose rule "
                      "keeps the private files private."))
        << said.toStdString();
    EXPECT_TRUE(said.contains("stop working")) << said.toStdString();
    // Back to a new bucket, the sentence goes.
    QTest::mouseClick(page()->findChild<App::RadioButton*>("newBucket"), Qt::LeftButton);
    waitChoiceRead();
    EXPECT_TRUE(notice().isEmpty());

    // Once the user turned the address off, the bucket is chosen without the sentence.
    cloudflare.with(
        [&](QuarloTest::StatefulCloudflare::State& state) { state.buckets.at(bucketName).managedEnabled = false; });
    QTest::mouseClick(page()->findChild<App::RadioButton*>("existingBucket"), Qt::LeftButton);
    waitChoiceRead();
    ASSERT_EQ(pageAs<App::SetupChoiceView>()->choice().bucket.existing, bucketName);
    EXPECT_TRUE(notice().isEmpty());
}

} // namespace
