// The upload window on the simulated publish and library services, driven offscreen through
// its pages as a user would.
#include "common/text.h"
#include "description/description_field.h"
#include "description/styled_text_view.h"
#include "description/video_details_fields.h"
#include "publish/confirm_view.h"
#include "publish/failure_view.h"
#include "publish/frame_chooser_view.h"
#include "publish/poster_image_view.h"
#include "publish/poster_review_view.h"
#include "publish/publish_pickers.h"
#include "publish/published_view.h"
#include "publish/publishing_view.h"
#include "publish/replacement_confirm_view.h"
#include "publish/start_view.h"
#include "publish/subtitle_file_row.h"
#include "publish/video_plan_sections.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_publish_service.h"
#include "support/app/app_fixtures.h"
#include "support/app/keyboard_access_scope.h"
#include "support/app/workspace_fixture.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/file_choosers.h"
#include "windows/upload_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

PublishRequest request() {
    return PublishRequest{.name = "trip",
                          .details = VideoDetails::make("Trip", std::nullopt, std::nullopt, Visibility::public_),
                          .access = BucketAccess{WorkspaceFixture::site(), WorkspaceFixture::credentials()}};
}

class UploadWindow : public ::testing::Test, protected WorkspaceFixture {
protected:
    UploadWindow() { macSettings.defaultUploadLimit = UploadLimit::unlimited(); }

    // The site on the simulation services and its upload window.
    void open(ContinuousClock::duration reviewLimit = 60s, FakeLibraryService::State libraryState = {}) {
        simulatedLibrary = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, libraryState);
        simulated = std::make_shared<FakePublishService>(quickPublishing(5), simulatedLibrary);
        SiteServices services;
        services.publish = simulated;
        services.library = simulatedLibrary;
        services.credentials = credentialStore;
        services.setupToken = setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host callbacks{.macSettings = [this] { return macSettings; },
                                      .setUpAgain = [this](const SiteID& id) { setUpAgain.push_back(id); }};
        site = std::make_unique<SiteWorkspace>(local, services, nullptr, callbacks, 5ms, reviewLimit);
        PageEnvironment environment;
        environment.openWindow = [this](WindowID identifier) { opened.emplace_back(toString(identifier)); };
        environment.openURL = [this](const QUrl& url) { openedURLs.push_back(url); };
        view = std::make_unique<UploadView>(site.get(), environment);
        view->resize(560, 680);
        view->show();
    }

    template <class Page>
    Page* page() const {
        return qobject_cast<Page*>(view->page());
    }
    template <class Page>
    Page* waitFor() {
        EXPECT_TRUE(processUntil([&] { return page<Page>() != nullptr; })) << Page::staticMetaObject.className();
        // Laid out, so that clicks land on the buttons.
        QApplication::processEvents();
        return page<Page>();
    }

    bool drop(const std::vector<QUrl>& urls) {
        return PublishDropDestination::drop(
            site.get(),
            PageEnvironment{
                site->flow(), [this](WindowID identifier) { opened.emplace_back(toString(identifier)); }, {}},
            urls);
    }

    ConfirmView* confirmWithResolvedName() {
        auto* confirm = waitFor<ConfirmView>();
        EXPECT_TRUE(processUntil([&] {
            const auto* state = site->flow()->screen().as<ConfirmState>();
            return state && std::holds_alternative<ConfirmState::NameStatus::Resolved>(state->nameStatus.value);
        }));
        return page<ConfirmView>() ? page<ConfirmView>() : confirm;
    }

    std::shared_ptr<FakeLibraryService> simulatedLibrary;
    std::shared_ptr<FakePublishService> simulated;
    std::unique_ptr<SiteWorkspace> site;
    std::unique_ptr<UploadView> view;
    std::vector<std::string> opened;
    std::vector<QUrl> openedURLs;
    std::vector<SiteID> setUpAgain;
};

TEST_F(UploadWindow, PublishesADroppedVideoThroughEveryPage) {
    open();
    EXPECT_EQ(view->windowTitleText(), QString::fromUtf8("Upload \u2014 ") + qText(local.settings.displayName()));
    ASSERT_NE(page<StartView>(), nullptr);

    // Two videos and a subtitle file: the first video is read, the subtitles go with it.
    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov"), file("/media/Second.mov"), file("/media/Harbour Walk.en.srt")}));
    EXPECT_EQ(opened, std::vector<std::string>{"upload"});
    auto* inspecting = page<InspectingView>();
    ASSERT_NE(inspecting, nullptr);
    EXPECT_EQ(inspecting->fileName()->fullText(), "Harbour Walk.mov");

    ConfirmView* confirm = confirmWithResolvedName();
    ASSERT_NE(confirm, nullptr);
    const auto& resolved =
        std::get<ConfirmState::NameStatus::Resolved>(site->flow()->screen().as<ConfirmState>()->nameStatus.value);
    EXPECT_EQ(resolved.folder.name, "harbour-walk");
    EXPECT_EQ(confirm->nameStatus()->plainText(), qText("Publishes to " + resolved.folder.prefix + "."));
    ASSERT_TRUE(processUntil([&] { return !site->flow()->screen().as<ConfirmState>()->subtitleFiles.files.empty(); }));
    const auto rows = confirm->subtitleRows()->findChildren<SubtitleFileRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->fileName()->fullText(), "Harbour Walk.en.srt");
    EXPECT_EQ(rows[0]->languagePicker()->currentData().toString(), "en");

    // The title field writes through the workspace, and the page keeps what was typed.
    confirm->details()->titleField()->clear();
    QTest::keyClicks(confirm->details()->titleField(), "Dawn");
    EXPECT_EQ(site->flow()->screen().as<ConfirmState>()->title, "Dawn");
    EXPECT_EQ(confirm->details()->title(), "Dawn");

    // An invalid folder name disables "Publish" until leaving the field tidies it.
    confirm->nameField()->setFocus();
    confirm->nameField()->selectAll();
    QTest::keyClicks(confirm->nameField(), "My Trip");
    EXPECT_EQ(confirm->nameStatus()->plainText(), "Use lowercase letters, digits and single hyphens.");
    EXPECT_FALSE(confirm->publishButton()->isEnabled());
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(confirm->nameField(), &leave);
    EXPECT_EQ(confirm->nameField()->text(), "my-trip");
    EXPECT_EQ(confirm->nameStatus()->plainText(), QString::fromUtf8("Checking the name\u2026"));
    EXPECT_TRUE(confirm->publishButton()->isEnabled());

    // Unlisted: the hint says so and the checked folder has a random part.
    confirm->visibilityPicker()->setCurrentIndex(1);
    Q_EMIT confirm->visibilityPicker()->activated(1);
    EXPECT_EQ(site->flow()->screen().as<ConfirmState>()->visibility, Visibility::unlisted);
    ASSERT_TRUE(processUntil([&] {
        return std::holds_alternative<ConfirmState::NameStatus::Resolved>(
            site->flow()->screen().as<ConfirmState>()->nameStatus.value);
    }));
    const std::string randomPart = site->flow()->screen().as<ConfirmState>()->randomPart;
    const auto& unlisted =
        std::get<ConfirmState::NameStatus::Resolved>(site->flow()->screen().as<ConfirmState>()->nameStatus.value);
    EXPECT_EQ(unlisted.folder.requestedName, "my-trip-" + randomPart);
    EXPECT_EQ(randomPart.size(), 8u);
    EXPECT_EQ(confirm->nameStatus()->plainText(), qText("Publishes to " + unlisted.folder.prefix + "."));

    // A loudness other than the site's shows the warning.
    ASSERT_NE(confirm->audioSection(), nullptr);
    EXPECT_TRUE(confirm->audioSection()->warning()->isHidden());
    confirm->audioSection()->picker()->setCurrentIndex(2);
    Q_EMIT confirm->audioSection()->picker()->activated(2);
    EXPECT_EQ(site->flow()->screen().as<ConfirmState>()->audioLoudness.selection, AudioLoudness::broadcast);
    EXPECT_FALSE(confirm->audioSection()->warning()->isHidden());
    EXPECT_EQ(confirm->audioSection()->hint()->text(), audioLoudnessHint(AudioLoudness::broadcast));

    // What the publishing page shows at each report of the job.
    std::vector<std::pair<QString, QString>> looks;
    QObject::connect(site->flow(), &PublishFlow::screenChanged, view.get(), [&] {
        if (auto* shown = page<PublishingView>())
            looks.emplace_back(shown->stageLine()->text(), shown->detailLine()->text());
    });
    QTest::mouseClick(confirm->publishButton(), Qt::LeftButton);
    auto* publishing = page<PublishingView>();
    ASSERT_NE(publishing, nullptr);
    EXPECT_EQ(publishing->stageLine()->text(), "Starting");
    EXPECT_EQ(publishing->totalTimeLeft()->text(), "Not known yet");
    // The page names the video by the title typed on the form, its folder under it.
    EXPECT_EQ(publishing->titleLine()->fullText(), "Dawn");
    EXPECT_TRUE(publishing->folderLine()->fullText().startsWith("my-trip-"));

    // The review waits while counting down; "Wait" holds it.
    auto* review = waitFor<PosterReviewView>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [](const auto& look) {
        return look.first == "Encoding" && look.second.startsWith("Encoding");
    }));
    EXPECT_EQ(review->folderLine()->fullText().toStdString().rfind("my-trip-", 0), 0u);
    EXPECT_FALSE(review->countdown()->isHidden());
    EXPECT_TRUE(review->countdown()->text()->text().startsWith("Quarlo uses this poster in "));
    EXPECT_EQ(review->primaryButton()->text(), "Use This Poster");
    EXPECT_TRUE(review->currentPosterButton()->isHidden());
    QTest::mouseClick(review->countdown()->waitButton(), Qt::LeftButton);
    EXPECT_TRUE(review->countdown()->isHidden());
    EXPECT_FALSE(site->flow()->screen().as<PosterReviewState>()->isCountingDown);

    // "No Poster" clears it; a frame from the chooser brings one back.
    QTest::mouseClick(review->noPosterButton(), Qt::LeftButton);
    EXPECT_EQ(review->primaryButton()->text(), "Publish Without Poster");
    EXPECT_EQ(review->sourceLine()->text(), "The video has no poster.");
    EXPECT_FALSE(review->noPosterButton()->isEnabled());
    review->openFrameChooser();
    FrameChooserView* chooser = review->frameChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(processUntil([&] { return chooser->useFrameButton()->isEnabled(); }));
    ASSERT_FALSE(chooser->thumbnailButtons().empty());
    QTest::mouseClick(chooser->thumbnailButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return chooser->useFrameButton()->isEnabled(); }));
    const double chosenTime = *chooser->chooser()->frame()->time;
    QTest::mouseClick(chooser->useFrameButton(), Qt::LeftButton);
    ASSERT_TRUE(site->flow()->screen().as<PosterReviewState>()->poster);
    EXPECT_EQ(site->flow()->screen().as<PosterReviewState>()->poster->time, chosenTime);
    EXPECT_TRUE(review->sourceLine()->text().startsWith("Frame at "));
    EXPECT_EQ(review->primaryButton()->text(), "Use This Poster");

    QTest::mouseClick(review->primaryButton(), Qt::LeftButton);
    auto* published = waitFor<PublishedView>();
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->title()->text(), "Published");
    // Its symbol bounced once on showing (or bounces still).
    EXPECT_TRUE(published->symbol()->isBouncing() ||
                published->symbol()->animation()->currentTime() == BouncingSymbol::durationMilliseconds);
    const auto* done = site->flow()->screen().as<PublishedState>();
    EXPECT_EQ(published->pageRow()->address()->text(), qText(std::string(done->links.page.buffer())));
    EXPECT_EQ(published->hlsRow()->address()->text(), qText(std::string(done->links.hls.buffer())));
    EXPECT_EQ(published->dashRow()->openButton(), nullptr);
    EXPECT_EQ(published->problem(), nullptr);
    // The video got the name it asked for: no sentence on a taken name.
    EXPECT_EQ(published->takenName(), nullptr);

    QApplication::clipboard()->setText("before");
    QTest::mouseClick(published->pageRow()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), published->pageRow()->address()->text());
    EXPECT_EQ(published->pageRow()->copyButton()->text(), "Copied");
    QTest::mouseClick(published->hlsRow()->openButton(), Qt::LeftButton);
    ASSERT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(openedURLs[0].toString(), published->hlsRow()->address()->text());

    QTest::mouseClick(published->publishAnotherButton(), Qt::LeftButton);
    EXPECT_NE(page<StartView>(), nullptr);
}

TEST_F(UploadWindow, TheStartPagesSymbolBouncesAsADragComesAndGoes) {
    open();
    auto* start = page<StartView>();
    ASSERT_NE(start, nullptr);
    BouncingSymbol* symbol = start->symbol();
    EXPECT_FALSE(symbol->isBouncing());
    QMimeData mime;
    mime.setUrls({file("/media/Harbour Walk.mov")});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(start->isDropTargeted());
    EXPECT_TRUE(symbol->isBouncing());
    symbol->animation()->setCurrentTime(BouncingSymbol::durationMilliseconds);
    EXPECT_EQ(symbol->scale(), 1);
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(start->isDropTargeted());
    EXPECT_TRUE(symbol->isBouncing()) << "turning the highlight off bounces it too";
}

TEST_F(UploadWindow, TheCountdownRunsOutOnTheProposedFrame) {
    open(150ms);
    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov")}));
    confirmWithResolvedName();
    site->flow()->publish();
    auto* review = waitFor<PosterReviewView>();
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(processUntil([&] { return site->flow()->screen().is<PublishedState>(); }));
    EXPECT_NE(waitFor<PublishedView>(), nullptr);
}

TEST_F(UploadWindow, AFailedUploadShowsItsLogAndTriesAgain) {
    open();
    simulated->setFailsUploads(true);
    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov")}));
    confirmWithResolvedName();
    site->flow()->publish();
    auto* review = waitFor<PosterReviewView>();
    ASSERT_NE(review, nullptr);
    site->flow()->confirmPoster();
    auto* failure = waitFor<FailureView>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title()->text(), "Publishing Failed");
    ASSERT_NE(failure->tryAgainButton(), nullptr);
    EXPECT_TRUE(failure->tryAgainButton()->isDefault());
    EXPECT_EQ(failure->tryAgainButton()->toolTip(), "Upload the encoded video again");
    ASSERT_NE(failure->logPanel(), nullptr);
    const auto& log = FakePublishService::simulatedUploadLog();
    EXPECT_EQ(failure->log()->toPlainText(), FailureView::logText(log));
    QTest::mouseClick(failure->copyLogButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), FailureView::logText(log));
    EXPECT_EQ(QApplication::clipboard()->text().count('\n'), static_cast<int>(log.size()) - 1);

    // A batch on the site disables "Try Again" and says why.
    QuarloTest::setBulkUploadRunning(*site, true);
    EXPECT_FALSE(failure->tryAgainButton()->isEnabled());
    EXPECT_EQ(failure->tryAgainButton()->toolTip(), "Try again when the bulk upload ends");
    QuarloTest::setBulkUploadRunning(*site, false);
    EXPECT_TRUE(failure->tryAgainButton()->isEnabled());

    simulated->setFailsUploads(false);
    failure->tryAgainButton()->click();
    ASSERT_FALSE(site->flow()->screen().is<Failure>())
        << site->flow()->screen().as<Failure>()->title << ": " << site->flow()->screen().as<Failure>()->message;
    EXPECT_NE(page<PublishingView>(), nullptr);
    EXPECT_NE(waitFor<PublishedView>(), nullptr);
}

TEST_F(UploadWindow, AFailureWithoutRetryOffersOnlyStartOver) {
    // The screen the flow shows for a file that cannot be read.
    SiteServices services;
    services.credentials = credentialStore;
    services.setupToken = setupTokens;
    QuarloTest::fillWithSimulation(services);
    SiteWorkspace shown(local, services, nullptr, {.macSettings = [this] { return macSettings; }}, 5ms, 60s,
                        Screen::failed(Failure{"Cannot Read the Video", "The file is not a video.", std::nullopt, {}}));
    FailureView page(PageEnvironment{shown.flow(), {}, {}}, *shown.flow()->screen().as<Failure>());
    EXPECT_EQ(page.tryAgainButton(), nullptr);
    EXPECT_EQ(page.logPanel(), nullptr);
    EXPECT_TRUE(page.startOverButton()->isDefault());
    QTest::mouseClick(page.startOverButton(), Qt::LeftButton);
    EXPECT_TRUE(shown.flow()->screen().is<Screen::Start>());
}

TEST_F(UploadWindow, AMissingTokenLeadsToTheSetupAndRefusesDrops) {
    credentialStore->credentials_.reset();
    open();
    auto* missing = page<MissingTokenView>();
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(drop({file("/media/Harbour Walk.mov")}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(site->flow()->screen().is<Screen::Start>());

    QuarloTest::setVimeoSyncRunning(*site, true);
    EXPECT_FALSE(missing->setUpButton()->isEnabled());
    QuarloTest::setVimeoSyncRunning(*site, false);
    ASSERT_TRUE(missing->setUpButton()->isEnabled());
    QTest::mouseClick(missing->setUpButton(), Qt::LeftButton);
    EXPECT_EQ(setUpAgain, std::vector<SiteID>{local.id});
    EXPECT_EQ(opened, std::vector<std::string>{"setup"});
}

TEST_F(UploadWindow, RoutesDropsByTheirFiles) {
    open();
    // A spreadsheet first goes to the bulk upload, whatever comes with it.
    EXPECT_TRUE(drop({file("/media/Sheet.TSV"), file("/media/Harbour Walk.mov")}));
    EXPECT_EQ(opened, std::vector<std::string>{"bulk-upload"});
    EXPECT_TRUE(site->flow()->screen().is<Screen::Start>());
    // Web links are not files; subtitles alone have no video to join.
    EXPECT_FALSE(drop({QUrl("https://example.com/video.mp4")}));
    EXPECT_FALSE(drop({file("/media/Harbour Walk.en.vtt")}));
    EXPECT_TRUE(site->flow()->screen().is<Screen::Start>());

    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov")}));
    confirmWithResolvedName();
    EXPECT_TRUE(drop({file("/media/Harbour Walk.en.vtt")}));
    ASSERT_TRUE(
        processUntil([&] { return site->flow()->screen().as<ConfirmState>()->subtitleFiles.files.size() == 1; }));

    // While the video is published a new one is refused and no border is drawn.
    site->flow()->publish();
    ASSERT_TRUE(site->flow()->screen().is<PublishingState>());
    EXPECT_FALSE(PublishDropDestination::canTake(site.get()));
    EXPECT_FALSE(drop({file("/media/Other.mov")}));
}

TEST_F(UploadWindow, ClosingTheWindowDuringConfirmationReturnsToTheStart) {
    open();
    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov")}));
    confirmWithResolvedName();
    view->hide();
    EXPECT_TRUE(processUntil([&] { return site->flow()->screen().is<Screen::Start>(); }));
}

TEST_F(UploadWindow, ReturnOnTheFocusedChooseVideoButtonOpensTheImporter) {
    QuarloTest::KeyboardAccessScope access;
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* start = page<StartView>();
    ASSERT_NE(start, nullptr);
    start->chooseButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start->chooseButton(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return view->importer() != nullptr; }));
    EXPECT_TRUE(site->flow()->isChoosingVideo());
    view->importer()->reject();
    EXPECT_TRUE(processUntil([&] { return !site->flow()->isChoosingVideo(); }));
}

// Where each Tab press moves the focus, from the focused widget, until it comes back.
std::vector<QWidget*> tabChainFrom(QWidget* start) {
    std::vector<QWidget*> stops{start};
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == start) break;
        stops.push_back(QApplication::focusWidget());
    }
    return stops;
}

// The place of the first stop that is the widget or lies inside it.
std::ptrdiff_t placeOf(const std::vector<QWidget*>& stops, const QWidget* widget) {
    const auto at = std::find_if(stops.begin(), stops.end(), [widget](const QWidget* stop) {
        return stop == widget || widget->isAncestorOf(stop);
    });
    return at == stops.end() ? -1 : at - stops.begin();
}

TEST_F(UploadWindow, TabPassesThroughTheDescriptionAndTheFormInReadingOrder) {
    open();
    ASSERT_TRUE(drop({file("/media/Harbour Walk.mov"), file("/media/Harbour Walk.en.srt")}));
    ConfirmView* confirm = confirmWithResolvedName();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(processUntil([&] { return !site->flow()->screen().as<ConfirmState>()->subtitleFiles.files.empty(); }));
    // The sections made on later turns are there.
    ASSERT_TRUE(processUntil([&] { return confirm->findChild<VideoPlanSections*>() != nullptr; }));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QLineEdit* title = confirm->details()->titleField();
    title->setFocus();
    ASSERT_TRUE(title->hasFocus());
    QWidget* description = confirm->details()->descriptionField()->textView();

    // Tab from the title enters the description, and the next Tab leaves it untouched.
    QTest::keyClick(title, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), description);
    QTest::keyClick(description, Qt::Key_Tab);
    EXPECT_FALSE(description == QApplication::focusWidget() || description->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), description);
    QTest::keyClick(description, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(QApplication::focusWidget(), description);
    EXPECT_EQ(site->flow()->screen().as<ConfirmState>()->description, "");
    EXPECT_EQ(confirm->details()->description(), "");

    // The whole form in reading order: details, the subtitle row, "Add Subtitles…", the publish
    // section, then "Cancel" and "Publish" last.
    title->setFocus();
    const auto stops = tabChainFrom(title);
    const auto* row = confirm->subtitleRows()->findChild<SubtitleFileRow*>();
    ASSERT_NE(row, nullptr);
    const std::vector<std::pair<const char*, const QWidget*>> order{
        {"title", title},
        {"description", description},
        {"subtitle row", row},
        {"add subtitles", confirm->findChild<AddSubtitlesButton*>()},
        {"visibility", confirm->visibilityPicker()},
        {"folder", confirm->nameField()},
        {"upload speed", confirm->uploadLimitPicker()}};
    std::ptrdiff_t previous = -1;
    for (const auto& [name, widget] : order) {
        const auto place = placeOf(stops, widget);
        EXPECT_GT(place, previous) << name;
        previous = place;
    }
    // The closing buttons come after the whole form.
    EXPECT_GT(placeOf(stops, confirm->cancelButton()), previous);
    EXPECT_GT(placeOf(stops, confirm->publishButton()), previous);
}

TEST_F(UploadWindow, TheBulkUploadNoticeStandsInForTheDropPanel) {
    open();
    auto* start = page<StartView>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->notice(), nullptr);
    QuarloTest::setVimeoSyncRunning(*site, true);
    QuarloTest::setBulkUploadRunning(*site, true);
    ASSERT_NE(start->notice(), nullptr);
    EXPECT_EQ(start->notice()->showButton()->text(), "Show the Bulk Upload");
    QTest::mouseClick(start->notice()->showButton(), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"bulk-upload"});
    QuarloTest::setBulkUploadRunning(*site, false);
    ASSERT_NE(start->notice(), nullptr);
    EXPECT_EQ(start->notice()->showButton()->text(), "Show the Vimeo Sync");
    QuarloTest::setVimeoSyncRunning(*site, false);
    EXPECT_EQ(start->notice(), nullptr);
    EXPECT_FALSE(start->chooseButton()->isHidden());
    QTest::mouseClick(start->chooseButton(), Qt::LeftButton);
    EXPECT_TRUE(site->flow()->isChoosingVideo());
    ASSERT_NE(view->importer(), nullptr);
    view->importer()->reject();
    EXPECT_TRUE(processUntil([&] { return !site->flow()->isChoosingVideo(); }));
}

TEST_F(UploadWindow, TheReplacementPageKeepsOrRemovesTheCurrentTracks) {
    const Testing::PublishedHarbourWalk harbour = Testing::publishedHarbourWalk();
    const LibraryEntry& entry = harbour.entry;
    const FakeLibraryService::State& library = harbour.library;
    open(60s, library);
    site->flow()->beginReplacement(entry, "/media/New Edit.mov");
    auto* replacement = waitFor<ReplacementConfirmView>();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->videoName()->text(), "Harbour Walk at Dawn");
    ASSERT_NE(replacement->durationRow(), nullptr);
    // The simulated file lasts otherwise than 187 s, and the English track stays.
    EXPECT_FALSE(replacement->durationWarning()->isHidden());
    auto buttons = replacement->currentRows()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Remove");
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(site->flow()->screen().as<ReplacementConfirmState>()->removedSubtitles,
              std::set<std::string>{"harbour-walk.en"});
    QApplication::processEvents();
    EXPECT_TRUE(replacement->durationWarning()->isHidden());
    buttons = replacement->currentRows()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Keep");
    QTest::mouseClick(replacement->cancelButton(), Qt::LeftButton);
    EXPECT_NE(page<StartView>(), nullptr);
}

TEST(ReplacementConfirm, TheNewFileIsChosenAmongAudiovisualFiles) {
    VideoRecord record{VideoDetails::make("Harbour Trip", std::nullopt, std::nullopt, Visibility::public_)};
    const LibraryEntry entry = LibraryEntry::make("trip", "trip/", LibraryEntry::MetadataFile::valid(record), true);
    QWidget window;
    chooseReplacementFile(entry, PageEnvironment{}, {}, &window);
    auto* panel = window.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "Choose a new file for \u201CHarbour Trip\u201D.");
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    const QStringList filters = panel->nameFilters();
    ASSERT_EQ(filters, fileChooserFilters(ChosenFileKind::video));
    EXPECT_EQ(panel->selectedNameFilter(), filters.front());
    EXPECT_TRUE(filters.front().contains("*.mov") && filters.front().contains("*.wav"))
        << filters.front().toStdString();
    panel->close();
}

TEST(ReplacementConfirm, WarnsOfADifferentDurationOnlyBeyondASecondWhileATrackStays) {
    VideoRecord record{VideoDetails::make("", std::nullopt, std::nullopt, Visibility::public_)};
    record.duration = 120.0;
    ReplacementConfirmState state{
        .entry = LibraryEntry::make("trip", "trip/", LibraryEntry::MetadataFile::valid(record), true)};
    state.currentSubtitles = {{"trip.en", "en", "English"}};
    const std::pair<double, bool> cases[] = {{121.0, false}, {121.5, true}, {118.9, true}, {120.0, false}};
    for (const auto& [duration, warns] : cases) {
        state.inspection.duration = duration;
        EXPECT_EQ(showsDurationWarning(state), warns) << duration;
    }
    state.removedSubtitles = {"trip.en"};
    EXPECT_FALSE(showsDurationWarning(state));
    // An empty title shows the folder; so does an unreadable record, which has no duration.
    EXPECT_EQ(replacementVideoName(state.entry), "trip");
    state.entry.metadataFile = LibraryEntry::MetadataFile::unreadable("bad");
    state.removedSubtitles.clear();
    state.inspection.duration = 300;
    EXPECT_FALSE(showsDurationWarning(state));
    EXPECT_EQ(replacementVideoName(state.entry), "trip");
}

TEST(PublishingTexts, FollowTheStageAndItsProgress) {
    PublishingState state{.request = request()};
    EXPECT_EQ(stageTitle(state), "Starting");
    EXPECT_EQ(percentageText(state), " ");
    EXPECT_EQ(detailText(state), QString::fromUtf8("Starting\u2026"));
    EXPECT_EQ(timeLeftText(state.progress, 5.0), "Not known yet");

    JobProgress progress;
    progress.stage = JobProgress::Stage::encoding;
    const std::pair<double, const char*> fractions[] = {{1.2, "100%"}, {-0.1, "0%"}, {0.424, "42%"}};
    for (const auto& [fraction, text] : fractions) {
        progress.stageFraction = fraction;
        state.progress = progress;
        EXPECT_EQ(percentageText(state), text) << fraction;
    }
    EXPECT_EQ(detailText(state), QString::fromUtf8("Encoding\u2026"));
    progress.encodeSpeed = 1.53;
    state.progress = progress;
    EXPECT_EQ(detailText(state), QString::fromUtf8("Encoding at 1.5\u00D7 real time"));

    progress.stage = JobProgress::Stage::packaging;
    state.progress = progress;
    EXPECT_EQ(stageTitle(state), "Packaging");
    EXPECT_EQ(percentageText(state), " ");
    progress.stage = JobProgress::Stage::uploading;
    progress.uploadedBytes = 120'500'000;
    progress.uploadTotalBytes = 1'200'000'000;
    progress.uploadRate = 10'625'000;
    state.progress = progress;
    EXPECT_EQ(detailText(state), "120.5 MB of 1.20 GB at 85 Mbit/s");
    progress.uploadRate.reset();
    state.progress = progress;
    EXPECT_EQ(detailText(state), "120.5 MB of 1.20 GB");

    state.isStopping = true;
    EXPECT_EQ(stageTitle(state), "Stopping");
    EXPECT_EQ(percentageText(state), " ");
    EXPECT_EQ(detailText(state), QString::fromUtf8("Deleting the uploaded files\u2026"));
    EXPECT_EQ(stopMessage(state), "Quarlo deletes the files that it already uploaded.");
    state.request.replacement = VideoReplacementRequest{WorkspaceFixture::publishedEntry("trip", "Trip"), {}};
    EXPECT_EQ(stopMessage(state),
              "Quarlo deletes the files that it already uploaded. The current video does not change.");
}

TEST(PosterReviewTexts, CountTheSecondsUpAndNameThePostersSource) {
    const auto start = ContinuousClock::now();
    const Countdown countdown{20s, start + 20s};
    const std::pair<ContinuousClock::duration, const char*> cases[] = {
        {0ms, "20"}, {300ms, "20"}, {19800ms, "1"}, {20s, "0"}, {25s, "0"}};
    for (const auto& [elapsed, seconds] : cases) {
        EXPECT_EQ(countdownText(countdown, true, start + elapsed),
                  QString("Quarlo uses this poster in %1 s.").arg(seconds));
        EXPECT_EQ(countdownText(countdown, false, start + elapsed),
                  QString("Quarlo publishes without a poster in %1 s.").arg(seconds));
    }

    PosterImage frame{"frame", {}, 1920, 1080, 65.254};
    PosterReviewState state{.job = PublishingState{.request = request()}};
    state.request.selection = PosterSelection::selected(frame);
    state.poster = frame;
    EXPECT_EQ(posterSourceText(state), "Frame at 1:05.25");
    EXPECT_EQ(posterAccessibilityText(state), "Poster from the frame at 1:05.25");
    state.poster->time.reset();
    EXPECT_EQ(posterSourceText(state), "Image from a file");
    state.request.current = state.poster;
    EXPECT_EQ(posterSourceText(state), "The current poster of this video");
    state.poster.reset();
    EXPECT_EQ(posterSourceText(state), "The video has no poster.");
    EXPECT_EQ(posterAccessibilityText(state), "No poster");
    state.request.selection = PosterSelection::failed("no frame");
    EXPECT_EQ(posterSourceText(state), "Quarlo could not choose a frame.");
}

TEST(PublishedTexts, CountFilesAndBytes) {
    PublishedVideo video;
    video.folderPrefix = "videos/trip/";
    const std::tuple<std::int64_t, std::uint64_t, const char*> cases[] = {
        {1, 512'000, "1 file \u00B7 512 kB in videos/trip/"},
        {0, 0, "0 files \u00B7 0 kB in videos/trip/"},
        {214, 1'234'000'000, "214 files \u00B7 1.23 GB in videos/trip/"},
    };
    for (const auto& [count, bytes, text] : cases) {
        video.fileCount = count;
        video.uploadedBytes = bytes;
        EXPECT_EQ(publishedSummary(video), QString::fromUtf8(text));
    }
}

TEST(PublishPickers, ShowTheSiteDefaultAndExplainEachChoice) {
    AudioLoudnessPicker marked(AudioLoudness::web, AudioLoudness::web);
    QStringList rows;
    for (int i = 0; i < marked.count(); ++i) rows << marked.itemText(i);
    EXPECT_EQ(rows, QStringList({"Keep Original Level", QString::fromUtf8("Web (\u221214 LUFS) \u2013 Default"),
                                 QString::fromUtf8("Broadcast (\u221224 LUFS)")}));
    AudioLoudnessPicker plain(AudioLoudness::web, std::nullopt);
    EXPECT_EQ(plain.itemText(1), QString::fromUtf8("Web (\u221214 LUFS)"));

    for (auto published :
         {std::optional<Visibility>(), std::optional(Visibility::public_), std::optional(Visibility::unlisted)})
        EXPECT_EQ(visibilityHint(Visibility::public_, published),
                  "The public home page lists the video. Search engines can find its page.");
    EXPECT_TRUE(visibilityHint(Visibility::unlisted, std::nullopt).endsWith("so nobody can guess the link."));
    EXPECT_TRUE(visibilityHint(Visibility::unlisted, Visibility::unlisted).endsWith("The link stays the same."));
    EXPECT_TRUE(visibilityHint(Visibility::unlisted, Visibility::public_).endsWith("the current link stops working."));

    UploadLimitPicker limits("Upload speed", UploadLimit::megabitsPerSecond(100));
    EXPECT_EQ(limits.box()->count(), 6);
    EXPECT_EQ(limits.box()->currentText(), "100 Mbit/s");
    EXPECT_EQ(limits.box()->itemText(0), "Unlimited");
}

TEST(VideoPlan, DescribesThePictureAndTheAudio) {
    EXPECT_EQ(VideoPlanSections::pictureText({1920, 1080, 29.97, false}),
              QString::fromUtf8("1920 \u00D7 1080 \u00B7 29.97 fps"));
    EXPECT_EQ(VideoPlanSections::pictureText({3840, 2160, 25, true}),
              QString::fromUtf8("3840 \u00D7 2160 \u00B7 25 fps \u00B7 HDR"));
    const std::pair<std::optional<std::int64_t>, const char*> channels[] = {
        {std::nullopt, "None"}, {1, "1 channel"}, {2, "2 channels"}, {6, "6 channels"}};
    for (const auto& [count, text] : channels) EXPECT_EQ(VideoPlanSections::channelText(count), text);
    EXPECT_EQ(VideoPlanSections::audioRenditionsText({}), "None");
    EXPECT_EQ(VideoPlanSections::audioRenditionsText({"AAC stereo", "AC-3 5.1"}), "AAC stereo + AC-3 5.1");
}

TEST(SubtitleRows, CountCuesAndKeepALanguageOutsideTheList) {
    EXPECT_EQ(cueCountText(1), "1 subtitle");
    EXPECT_EQ(cueCountText(0), "0 subtitles");
    EXPECT_EQ(cueCountText(214), "214 subtitles");
    const auto& standard = SubtitleLanguageMenu::standardOptions();
    EXPECT_GT(standard.size(), 100u);
    for (const auto& option : standard) EXPECT_EQ(option.tag.size(), 2u) << option.tag;
    EXPECT_EQ(SubtitleLanguageMenu::options("de").size(), standard.size());
    const auto withRegion = SubtitleLanguageMenu::options("pt-BR");
    ASSERT_EQ(withRegion.size(), standard.size() + 1);
    EXPECT_EQ(withRegion.front().tag, "pt-BR");
    EXPECT_EQ(AddSubtitlesButton::nameFilter(), "Subtitles (*.srt *.vtt)");
}

TEST(PosterImage, TakesThePostersShapeBeforeItIsDecoded) {
    PosterImage wide{"a", {}, 1920, 1080, std::nullopt};
    EXPECT_EQ(PosterImageView::fittedRect(wide, QRect(0, 0, 320, 320)), QRect(0, 70, 320, 180));
    PosterImage flat{"b", {}, 0, 1080, std::nullopt};
    EXPECT_DOUBLE_EQ(PosterImageView::aspectRatio(flat), 1.0 / 1080);
    // Bytes that hold no image leave the placeholder.
    PosterImageView view(PosterImage{"c", {1, 2, 3}, 16, 9, std::nullopt}, std::nullopt);
    view.show();
    processFor(100ms);
    EXPECT_FALSE(view.image().has_value());
}

} // namespace
