// The Viewers tab: the list of viewers in its states, the rows with their detail lines, the
// invitation sheet, the new link with its confirmation, the removal and the problems.
#include "app/simulation/simulation_support.h"
#include "common/text.h"
#include "settings/viewer_sheets.h"
#include "settings/viewers_view.h"
#include "simulation/fake_viewer_service.h"
#include "simulation/stepped_clock.h"
#include "support/app/event_loop.h"
#include "widgets/alert_style.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;

namespace {

const auto present = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 9h;

ViewerEntry passkeyViewer(std::string id, std::string name) {
    return {std::move(id), std::move(name), present - 48h, ViewerEntry::Passkey{present - 24h}, "r1"};
}
ViewerEntry invitedViewer(std::string id, std::string name, std::chrono::system_clock::time_point expires) {
    return {std::move(id), std::move(name), present - 1h, ViewerEntry::Invited{expires}, "r1"};
}
ViewerEntry unreadableViewer(std::string id) {
    return {std::move(id), "", std::nullopt, ViewerEntry::Unreadable{}, ""};
}

QPushButton* button(QMessageBox* box, const QString& text) {
    for (auto* candidate : box->buttons())
        if (candidate->text() == text) return static_cast<QPushButton*>(candidate);
    return nullptr;
}

// The tab on the simulated service, whose operations wait on a stepped clock while `held`.
class ViewersViewTest : public ::testing::Test {
protected:
    void make(std::vector<ViewerEntry> stored, bool missing = false) {
        service = std::make_shared<FakeViewerService>(
            FakeViewerService::Configuration{.latency = 1s, .now = present},
            FakeViewerService::State{.viewers = std::move(stored), .fails = false},
            // An operation still running when the test has ended finds `held` false, and touches
            // nothing of the test's.
            [this, held = held](QuarloCore::ContinuousClock::duration duration) -> Async<void> {
                if (*held) return heldSleep(duration);
                return []() -> Async<void> { co_return; }();
            });
        model = std::make_unique<ViewersModel>(
            service, [this] { return now; }, [] { return QuarloTest::siteAccess(); });
        context = std::make_unique<SiteSettingsContext>(QuarloTest::siteAccess().site, missing);
        view = std::make_unique<ViewersView>(context.get(), model.get());
        view->resize(560, 600);
        view->show();
    }
    void TearDown() override {
        *held = false;
        while (clock.step()) {}
        view.reset();
    }
    bool loaded() {
        return processUntil([&] { return model->load() == LoadState::loaded() && model->changing().empty(); });
    }
    ViewerRow* row(const std::string& id) {
        for (ViewerRow* shown : view->rows())
            if (shown->viewer().id == id) return shown;
        return nullptr;
    }

    SteppedClock clock;
    // The date the rows compare expiry dates with.
    std::chrono::system_clock::time_point now = present;
    // Kept here: the sleep's coroutine refers to it.
    const SimulatedSleep heldSleep = clock.sleep();
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FakeViewerService> service;
    std::unique_ptr<ViewersModel> model;
    std::unique_ptr<SiteSettingsContext> context;
    std::unique_ptr<ViewersView> view;
};

} // namespace

TEST(ViewerRows, TheDetailLineTellsTheStateOfTheViewer) {
    const std::string locale = "en_US";
    struct Case {
        const char* name;
        ViewerEntry viewer;
        std::string detail;
        bool expired;
    };
    const Case cases[] = {
        {"invited", invitedViewer("a", "Ada", present + 7 * 24h),
         "Added Mar 1, 2026 \u00B7 Invited, expires Mar 8, 2026", false},
        {"a second before expiry", invitedViewer("a", "Ada", present + 1s),
         "Added Mar 1, 2026 \u00B7 Invited, expires Mar 1, 2026", false},
        {"at expiry", invitedViewer("a", "Ada", present), "Added Mar 1, 2026 \u00B7 Link expired", true},
        {"passkey", passkeyViewer("b", "Ben"), "Added Feb 27, 2026 \u00B7 Has a passkey", false},
        {"unreadable", unreadableViewer("c"), "Made by a newer version of Quarlo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewerDetail(c.viewer, present, locale, "UTC"), c.detail);
        EXPECT_EQ(invitationExpired(c.viewer, present), c.expired);
    }
    EXPECT_EQ(viewerDisplayName(unreadableViewer("c")), "Unknown Viewer");
    EXPECT_EQ(viewerDisplayName(passkeyViewer("d", "  ")), "  ") << "only an empty name is unknown";
}

TEST(ViewerRows, TheLinkInstructionsNameTheViewerTheHostAndTheExpiry) {
    const ViewerLink link{invitedViewer("a", "Ada", present + 7 * 24h),
                          boost::urls::url("https://www.example.com/_invite/a.r1")};
    EXPECT_EQ(viewerLinkInstructions(link, false, "en_US", "UTC"),
              "Send this link to Ada. With it, Ada makes a passkey for www.example.com. The link works one time, "
              "until Mar 8, 2026, 9:00\u202FAM.");
    EXPECT_EQ(viewerLinkInstructions(link, true, "en_US", "UTC"),
              "Send this link to Ada. With it, Ada makes a passkey for www.example.com. The link works one time, "
              "until Mar 8, 2026, 9:00\u202FAM. The earlier link or passkey no longer works.");
}

// An invitation's address is shown whole, however long, its lines filled to the sheet's width
// rather than broken at a hyphen or a slash, and it reads and copies as one unbroken address.
TEST(ViewerRows, TheInvitationAddressShowsWholeAndUnbroken) {
    const std::string addresses[] = {
        "https://www.example.com/_invite/a.r1",
        "https://videos.example.com/_invite/3f2a1b9c-7d4e-4a1b-9c3d-5e6f7a8b9c0d."
        "Zk9x2mQ-pL7vR3tY_uW8sN1cB4hJ6kE0dF5gA2iO9qU",
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        ViewerLinkContent content(ViewerLink{invitedViewer("a", "Ada", present + 7 * 24h), boost::urls::url(address)},
                                  false);
        content.show();
        QApplication::processEvents();
        QPlainTextEdit* shown = content.address();
        EXPECT_EQ(shown->toPlainText().toStdString(), address);
        EXPECT_EQ(shown->wordWrapMode(), QTextOption::WrapAnywhere);
        // Every line that the editor lays out has its room: nothing scrolls out of sight.
        const int lines = static_cast<int>(std::ceil(shown->document()->size().height()));
        EXPECT_GE(lines, 1);
        EXPECT_GE(shown->viewport()->height(), lines * shown->fontMetrics().lineSpacing());
        EXPECT_EQ(shown->verticalScrollBar()->maximum(), 0);
        // Lines are filled: the address takes no more lines than its characters need.
        const int perLine =
            (shown->viewport()->width() - 20) / shown->fontMetrics().horizontalAdvance(QLatin1Char('M'));
        EXPECT_LE(lines, static_cast<int>(address.size()) / std::max(perLine - 1, 1) + 1);
    }
}

TEST_F(ViewersViewTest, WithoutCredentialsOnlyTheMissingTokenSectionShows) {
    make({passkeyViewer("b", "Ben")}, true);
    EXPECT_TRUE(view->missingToken()->isVisible());
    EXPECT_FALSE(view->inviteButton()->isVisible());
    EXPECT_EQ(model->readGeneration(), 0) << "the service is never asked";
}

TEST_F(ViewersViewTest, TheListShowsEachViewerWithItsButtons) {
    *held = true;
    make({passkeyViewer("b", "Ben"), invitedViewer("a", "Ada", present + 24h), unreadableViewer("c")});
    EXPECT_TRUE(view->loading()->isVisible());
    EXPECT_TRUE(view->inviteButton()->isEnabled());
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 1; }));
    *held = false;
    clock.step();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(view->loading()->isVisible());
    EXPECT_FALSE(view->empty()->isVisible());
    std::vector<std::string> names;
    for (ViewerRow* shown : view->rows()) names.push_back(shown->name()->text().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Unknown Viewer", "Ada", "Ben"}));
    EXPECT_TRUE(row("a")->newLinkButton()->isVisible());
    EXPECT_TRUE(row("b")->newLinkButton()->isVisible());
    EXPECT_FALSE(row("c")->newLinkButton()->isVisible()) << "an unreadable record gets no new link";
    EXPECT_TRUE(row("c")->removeButton()->isVisible());

    // Shown again, the old list stays while the new read runs.
    *held = true;
    view->hide();
    view->show();
    EXPECT_FALSE(view->loading()->isVisible());
    EXPECT_EQ(view->rows().size(), 3u);
}

TEST_F(ViewersViewTest, EachDetailLineReadsWholeWithItsDatesUnbroken) {
    // The longest lines there are: an invitation with two dates of two-digit days, a record of a
    // newer version.
    const auto longDay = std::chrono::sys_days(std::chrono::year(2026) / 12 / 29) + 9h;
    ViewerEntry invited{"a", "Ada Lovelace", longDay, ViewerEntry::Invited{longDay + 14 * 24h}, "r1"};
    ViewerEntry newer{"c", "Cy", longDay, ViewerEntry::Unreadable{}, ""};
    make({invited, newer, passkeyViewer("b", "Ben Okri")});
    // The width the tab has in the Site Settings window, beside its sidebar.
    view->resize(540, 600);
    ASSERT_TRUE(loaded());
    QTest::qWait(20);
    ASSERT_EQ(view->rows().size(), 3u);
    for (ViewerRow* shown : view->rows()) {
        QLabel* detail = shown->detail();
        const QString text = detail->text();
        EXPECT_TRUE(text.contains(QStringLiteral(", 20"))) << text.toStdString();
        const int whole = detail->fontMetrics().horizontalAdvance(text);
        EXPECT_GE(detail->minimumSizeHint().width(), whole) << text.toStdString();
        EXPECT_GE(detail->width(), whole) << text.toStdString();
        EXPECT_LT(detail->height(), 2 * detail->fontMetrics().height()) << text.toStdString();
        // The row's buttons stay within the tab.
        EXPECT_LE(shown->removeButton()->mapTo(view.get(), QPoint(shown->removeButton()->width(), 0)).x(),
                  view->width())
            << text.toStdString();
    }
}

TEST_F(ViewersViewTest, AnInvitationThatExpiresOnScreenShowsSoWhenTheRowIsDrawnAgain) {
    make({invitedViewer("a", "Ada", present + 1h)});
    ASSERT_TRUE(loaded());
    ViewerRow* ada = row("a");
    ASSERT_NE(ada, nullptr);
    EXPECT_TRUE(ada->detail()->text().contains("Invited, expires")) << ada->detail()->text().toStdString();
    now = present + 1h; // the link expires at this very moment
    ada->grab();
    EXPECT_TRUE(ada->detail()->text().contains("Link expired")) << ada->detail()->text().toStdString();
}

TEST_F(ViewersViewTest, AnEmptyListAndAFailedRead) {
    make({});
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(view->empty()->isVisible());

    FakeViewerService::State failing;
    failing.fails = true;
    service =
        std::make_shared<FakeViewerService>(FakeViewerService::Configuration{.latency = 1s, .now = present}, failing,
                                            [](QuarloCore::ContinuousClock::duration) -> Async<void> { co_return; });
    model = std::make_unique<ViewersModel>(
        service, [] { return present; }, [] { return QuarloTest::siteAccess(); });
    view = std::make_unique<ViewersView>(context.get(), model.get());
    view->show();
    ASSERT_TRUE(processUntil([&] { return model->load().failure().has_value(); }));
    EXPECT_TRUE(view->failure()->isVisible());
    EXPECT_EQ(view->failureLabel()->text()->text(), qText(*model->load().failure()));
    EXPECT_TRUE(view->inviteButton()->isVisible()) << "the invitation stays usable";
    const auto before = model->readGeneration();
    QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(model->readGeneration(), before + 1);
}

TEST_F(ViewersViewTest, ANewLinkAsksFirstOnlyForAViewerWithAPasskey) {
    make({passkeyViewer("b", "Ben"), invitedViewer("a", "Ada", present + 24h)});
    ASSERT_TRUE(loaded());

    // An invitation gets its new link at once, shown in the link sheet.
    QTest::mouseClick(row("a")->newLinkButton(), Qt::LeftButton);
    EXPECT_EQ(view->confirmation(), nullptr);
    ASSERT_TRUE(processUntil([&] { return view->linkSheet() != nullptr; }));
    EXPECT_TRUE(
        view->linkSheet()->content()->instructions()->text().endsWith("The earlier link or passkey no longer works."));
    EXPECT_EQ(view->linkSheet()->titleLabel()->text(), "Link for Ada");
    QTest::mouseClick(view->linkSheet()->doneButton(), Qt::LeftButton);
    EXPECT_EQ(model->presentedLink(), std::nullopt) << "a link is shown once";
    ASSERT_TRUE(loaded());

    // A passkey is asked for first; Cancel changes nothing.
    QTest::mouseClick(row("b")->newLinkButton(), Qt::LeftButton);
    QMessageBox* confirmation = view->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Make a New Link for \u201CBen\u201D?");
    EXPECT_EQ(confirmation->informativeText(), "The current passkey of Ben stops working at once, and Ben is signed "
                                               "out. Ben can sign in again only with the new link.");
    QTest::mouseClick(button(confirmation, "Cancel"), Qt::LeftButton);
    EXPECT_TRUE(model->changing().empty());
    EXPECT_EQ(service->state().nextNumber, 2);

    QTest::mouseClick(row("b")->newLinkButton(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    QTest::mouseClick(button(view->confirmation(), "Make New Link"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return view->linkSheet() != nullptr; }));
    EXPECT_EQ(view->linkSheet()->titleLabel()->text(), "Link for Ben");
}

TEST_F(ViewersViewTest, ARemovalAsksFirstAndShowsProgressInItsRow) {
    make({passkeyViewer("b", "Ben"), unreadableViewer("c")});
    ASSERT_TRUE(loaded());
    QTest::mouseClick(row("c")->removeButton(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text(), "Remove \u201CUnknown Viewer\u201D?");
    EXPECT_EQ(view->confirmation()->informativeText(),
              "The passkey and the link of this viewer stop working at once. You cannot undo this.");
    *held = true;
    QTest::mouseClick(button(view->confirmation(), "Remove"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return !model->changing().empty(); }));
    EXPECT_TRUE(row("c")->progress()->isVisible());
    EXPECT_FALSE(row("c")->removeButton()->isVisible());
    EXPECT_TRUE(row("b")->removeButton()->isVisible()) << "other rows keep their buttons";
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 1; }));
    *held = false;
    clock.step();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(row("c"), nullptr);
    EXPECT_EQ(view->rows().size(), 1u);
}

TEST_F(ViewersViewTest, AFailedChangeIsShownAsItsProblemEachTime) {
    make({passkeyViewer("b", "Ben")});
    ASSERT_TRUE(loaded());
    const auto failure = [&] {
        model->setProblem(ModelProblem::make("Quarlo Could Not Remove the Viewer", "Storage refused the request."));
    };
    failure();
    ASSERT_NE(view->problemAlert()->alert(), nullptr);
    EXPECT_EQ(view->problemAlert()->alert()->text(), "Quarlo Could Not Remove the Viewer");
    QTest::mouseClick(view->problemAlert()->alert()->buttons().front(), Qt::LeftButton);
    EXPECT_EQ(model->problem(), std::nullopt);
    ASSERT_TRUE(processUntil([&] { return view->problemAlert()->alert() == nullptr; }));
    failure();
    EXPECT_NE(view->problemAlert()->alert(), nullptr) << "the same failure again shows again";
}

TEST_F(ViewersViewTest, TheInvitationSheetMakesALinkOnceForANameThatIsNotBlank) {
    make({});
    ASSERT_TRUE(loaded());
    QTest::mouseClick(view->inviteButton(), Qt::LeftButton);
    ViewerInviteSheet* sheet = view->inviteSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The title's symbol is the invitation's own, not the Viewers tab's.
    EXPECT_EQ(sheet->titleLabel()->text(), "Invite a Viewer");
    const QColor tint = sheet->palette().color(QPalette::Highlight);
    const QImage drawn = sheet->symbol()->pixmap().toImage();
    EXPECT_EQ(drawn, symbolPixmap("person.crop.circle.badge.plus", AlertStyle::symbolSize, tint).toImage());
    EXPECT_NE(drawn, symbolPixmap("person.crop.circle.badge.checkmark", AlertStyle::symbolSize, tint).toImage());
    EXPECT_FALSE(sheet->makeButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), "  \t ");
    EXPECT_FALSE(sheet->makeButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(std::holds_alternative<ViewerInviteSheet::Status::Entry>(sheet->status().value));

    *held = true;
    sheet->nameField()->setText("  Cleo  ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(std::holds_alternative<ViewerInviteSheet::Status::Making>(sheet->status().value));
    EXPECT_TRUE(sheet->adding()->isVisible());
    EXPECT_FALSE(sheet->nameField()->isEnabled());
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 1; }));
    *held = false;
    clock.step();
    ASSERT_TRUE(processUntil([&] { return sheet->linkContent() != nullptr; }));
    EXPECT_EQ(service->state().viewers.size(), 1u) << "two Returns, one invitation";
    EXPECT_EQ(service->state().viewers.front().name, "Cleo");
    EXPECT_FALSE(sheet->linkContent()->instructions()->text().contains("earlier link"));

    // Copy Link puts the address on the clipboard and says so until the sheet closes.
    QApplication::clipboard()->setText("something else");
    QTest::mouseClick(sheet->linkContent()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), sheet->linkContent()->address()->toPlainText());
    EXPECT_EQ(sheet->linkContent()->copyButton()->text(), "Copied");
    QTest::mouseClick(sheet->linkContent()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->linkContent()->copyButton()->text(), "Copied");
    QPointer<ViewerInviteSheet> closing(sheet);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(processUntil([&] { return closing.isNull(); }));
    ASSERT_TRUE(loaded());
    ASSERT_NE(row(service->state().viewers.front().id), nullptr);

    QTest::mouseClick(view->inviteButton(), Qt::LeftButton);
    ASSERT_NE(view->inviteSheet(), nullptr);
    EXPECT_TRUE(view->inviteSheet()->nameField()->text().isEmpty()) << "a new sheet starts empty";
}

TEST_F(ViewersViewTest, AFailedInvitationShowsItsMessageInTheSheet) {
    make({});
    ASSERT_TRUE(loaded());
    FakeViewerService::State failing;
    failing.fails = true;
    auto refusing =
        std::make_shared<FakeViewerService>(FakeViewerService::Configuration{.latency = 1s, .now = present}, failing,
                                            [](QuarloCore::ContinuousClock::duration) -> Async<void> { co_return; });
    ViewersModel failingModel(
        refusing, [] { return present; }, [] { return QuarloTest::siteAccess(); });
    ViewerInviteSheet sheet(&failingModel, view.get());
    sheet.show();
    sheet.nameField()->setText("Dan");
    QTest::mouseClick(sheet.makeButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processUntil([&] { return std::holds_alternative<ViewerInviteSheet::Status::Failed>(sheet.status().value); }));
    EXPECT_TRUE(sheet.problem()->isVisible());
    EXPECT_EQ(sheet.problem()->text()->text(), "Storage refused the request. This failure is simulated.");
    EXPECT_EQ(sheet.nameField()->text(), "Dan");
    EXPECT_TRUE(sheet.makeButton()->isEnabled());
    EXPECT_FALSE(sheet.adding()->isVisible());
}
