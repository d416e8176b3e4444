#include "support/temp_dir.h"
#include "widgets/radio_button.h"
#include "widgets/window_utilities.h"
#include "windows/window_registry.h"
#include "workspace/site_workspace.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

// A window whose own close handling a test decides, counting how often it was asked.
class Window : public QWidget {
public:
    bool refuses = false;
    int asked = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++asked;
        if (refuses) event->ignore();
    }
};

TEST(WindowFrameAutosave, TheFrameIsStoredOnMoveResizeAndCloseAndGivenToTheNextWindow) {
    TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    QWidget first;
    first.resize(560, 680);
    auto* keeper = new WindowFrameAutosave("Upload s1", defaults, &first);
    EXPECT_EQ(keeper->key(), "Window Frame Upload s1");
    first.show();
    EXPECT_EQ(first.size(), QSize(560, 680)); // nothing stored: the scene's size

    first.setGeometry(40, 50, 600, 500);
    QTest::qWait(10);
    EXPECT_EQ(defaults->value("Window Frame Upload s1").toString(), "40 50 600 500");
    first.close();

    QWidget second;
    second.resize(300, 300);
    new WindowFrameAutosave("Upload s1", defaults, &second);
    EXPECT_EQ(second.geometry(), QRect(40, 50, 600, 500));
    // Another name keeps its own frame.
    QWidget other;
    other.resize(300, 300);
    new WindowFrameAutosave("Upload s2", defaults, &other);
    EXPECT_EQ(other.size(), QSize(300, 300));

    // Once the keeper has left its window, the window's moves are no longer stored.
    second.show();
    delete second.findChild<WindowFrameAutosave*>();
    second.setGeometry(10, 10, 320, 320);
    QTest::qWait(10);
    EXPECT_EQ(defaults->value("Window Frame Upload s1").toString(), "40 50 600 500");

    for (const QString text : {"", "1 2 3", "a b c d", "1 2 0 4"})
        EXPECT_FALSE(WindowFrameAutosave::parseFrameText(text)) << text.toStdString();
}

TEST(WindowPlacement, AFrameIsFittedIntoTheScreenAndANewWindowCentredOnItsOrigin) {
    const QRect screen(0, 0, 1000, 1000);
    const struct {
        QRect frame, fitted;
    } fits[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},   // inside: as it is
        {{600, 295, 1000, 720}, {0, 280, 1000, 720}},   // beyond the bottom right edge
        {{-300, -50, 400, 300}, {0, 0, 400, 300}},      // beyond the top left
        {{5000, 5000, 400, 300}, {600, 700, 400, 300}}, // on a screen that is gone
        {{10, 10, 1200, 1400}, {0, 0, 1000, 1000}},     // larger than the screen
    };
    for (const auto& each : fits) EXPECT_EQ(fittedFrame(each.frame, screen), each.fitted) << each.frame.x();
    const QRect offset(1000, 40, 1600, 900); // a second screen right of the first, below the top
    EXPECT_EQ(fittedFrame({2400, 10, 400, 300}, offset), QRect(2200, 40, 400, 300));

    // Centred on the window it comes from, but never beyond the screen.
    EXPECT_EQ(placedFrame({400, 300}, QRect(100, 100, 600, 500), screen), QRect(200, 200, 400, 300));
    EXPECT_EQ(placedFrame({400, 300}, QRect(700, 800, 300, 200), screen), QRect(600, 700, 400, 300));
    EXPECT_EQ(placedFrame({400, 300}, std::nullopt, screen), QRect(300, 350, 400, 300));
    // A place that a window has already: one step down and right, as often as needed.
    EXPECT_EQ(placedFrame({400, 300}, std::nullopt, screen, {{300, 350}, {324, 374}}), QRect(348, 398, 400, 300));
    // In the screen's corner no step is left.
    EXPECT_EQ(placedFrame({1000, 1000}, std::nullopt, screen, {{0, 0}}), QRect(0, 0, 1000, 1000));
}

// The window's frame as the window manager puts it, once it has framed the window as it framed
// `like` (at once without a window manager: neither has a frame).
QRect settledFrame(QWidget* window, const QWidget* like) {
    const auto margins = [](const QWidget* each) {
        const QRect outer = each->frameGeometry();
        const QRect inner = each->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    const bool framed = QTest::qWaitFor([&] { return margins(window) == margins(like); }, 2000);
    EXPECT_TRUE(framed) << "the window is framed as the one it comes from";
    return window->frameGeometry();
}

TEST(WindowPlacement, ANewWindowOpensWholeOnTheScreenAndARememberedFrameIsMovedBack) {
    TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    WindowRegistry windows;
    // A window larger than the screen, as the library is on a small one.
    windows.addScene({WindowID::library, "Library", QSize(available.width() + 200, available.height() + 300), false,
                      [](SceneWindow*) { return new QWidget; }});
    windows.addScene(
        {WindowID::settings, "Settings", QSize(300, 200), false, [](SceneWindow*) { return new QWidget; }});
    // A window that remembers its frame.
    windows.addScene({WindowID::upload, "Upload", QSize(300, 200), false, [defaults](SceneWindow*) {
                          auto* content = new QWidget;
                          new WindowFrameAutosave("Upload s1", defaults, content);
                          return content;
                      }});

    SceneWindow* library = windows.open(WindowID::library);
    ASSERT_TRUE(library);
    EXPECT_TRUE(available.contains(library->frameGeometry())) << library->frameGeometry().x();
    library->setGeometry(available.x() + 40, available.y() + 30, 500, 400);
    library->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(library));

    // From the library: centred on it.
    SceneWindow* settings = windows.open(WindowID::settings);
    EXPECT_EQ(settledFrame(settings, library).center(), library->frameGeometry().center());
    EXPECT_TRUE(available.contains(settings->frameGeometry()));

    // A remembered frame beyond the screen's edge comes back whole.
    defaults->setValue("Window Frame Upload s1", WindowFrameAutosave::frameText(QRect(
                                                     available.right() - 100, available.bottom() - 50, 300, 200)));
    SceneWindow* upload = windows.open(WindowID::upload);
    EXPECT_TRUE(available.contains(settledFrame(upload, library)));
    EXPECT_EQ(upload->size(), QSize(300, 200));
    EXPECT_EQ(upload->frameGeometry().bottomRight(), available.bottomRight());
}

TEST(WindowPlacement, AWindowThatFitsItsContentNeverGrowsTallerThanTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    WindowRegistry windows;
    // Content that fills in after the window opens, taller than the screen, as the edit window's
    // on a 720-pixel one.
    QPointer<QVBoxLayout> column;
    windows.addScene({WindowID::editVideo, "Edit", std::nullopt, true, [&](SceneWindow*) {
                          auto* content = new QWidget;
                          column = new QVBoxLayout(content);
                          column->addWidget(new QPushButton(QStringLiteral("Cancel")));
                          return content;
                      }});
    windows.addScene({WindowID::settings, "Settings", std::nullopt, true, [](SceneWindow*) {
                          auto* content = new QWidget;
                          content->setMinimumSize(300, 200);
                          return content;
                      }});

    SceneWindow* tall = windows.open(WindowID::editVideo);
    ASSERT_TRUE(tall);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tall));
    const int before = tall->height();
    auto* form = new QWidget;
    form->setMinimumSize(400, available.height() + 200);
    column->insertWidget(0, form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tall->height() > before + 100; }));
    QTest::qWait(50);
    EXPECT_TRUE(available.contains(tall->frameGeometry())) << tall->frameGeometry().height();
    auto* scroll = qobject_cast<QScrollArea*>(tall->centralWidget());
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Taken out again, the content gives the window back its own size.
    delete form;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tall->height() < before + 20; }));

    // A window with room keeps its content's size, fixed.
    SceneWindow* small = windows.open(WindowID::settings);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(small->centralWidget()->size(), QSize(300, 200));
}

TEST(WindowPlacement, AWindowThatFitsItsContentAndGrowsPastTheScreensBottomMovesUpWhole) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    WindowRegistry windows;
    QPointer<QWidget> rows;
    windows.addScene({WindowID::settings, "Settings", std::nullopt, true, [&](SceneWindow*) {
                          auto* content = new QWidget;
                          rows = new QWidget;
                          rows->setMinimumSize(400, available.height() / 2);
                          (new QVBoxLayout(content))->addWidget(rows);
                          return content;
                      }});
    SceneWindow* window = windows.open(WindowID::settings);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameMargins(window).top() > 0; }));
    QTest::qWait(100);
    const QRect opened = window->frameGeometry();
    ASSERT_TRUE(available.contains(opened)) << opened.top() << " " << opened.bottom();
    // Grown by more than the room below it, though less than the screen: the frame, title bar
    // and all, moves up onto the screen, as the manager draws it.
    const int grown = available.height() - opened.height() - 40;
    ASSERT_GT(available.bottom() - opened.bottom(), 0);
    ASSERT_GT(grown, available.bottom() - opened.bottom());
    rows->setMinimumSize(400, rows->minimumHeight() + grown);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return window->height() >= opened.height() - frameMargins(window).top() - frameMargins(window).bottom() + grown;
    }));
    QTest::qWait(200);
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().top() << " to " << window->frameGeometry().bottom();
}

TEST(WindowCloseGuard, ARefusalComesBeforeTheWindowsOwnHandlingAndACloserClosesDirectly) {
    Window window;
    auto closer = std::make_shared<WindowCloser>();
    bool may = false;
    int guardAsked = 0;
    auto* guard = new WindowCloseGuard(closer, &window);
    guard->update(true, [&] {
        ++guardAsked;
        return may;
    });
    window.show();
    EXPECT_EQ(closer->window(), &window);
    EXPECT_TRUE(window.isWindowModified());

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(guardAsked, 1);
    EXPECT_EQ(window.asked, 0); // the window's own handling is not asked

    may = true;
    window.refuses = true;
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.asked, 1);
    EXPECT_TRUE(window.isVisible());

    guard->update(false, [&] {
        ++guardAsked;
        return false;
    });
    EXPECT_FALSE(window.isWindowModified());
    window.refuses = false;
    closer->close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(guardAsked, 2); // not asked by the closer

    // Without the guard the window is its own again.
    window.show();
    delete guard;
    EXPECT_EQ(closer->window(), nullptr);
    EXPECT_TRUE(window.close());
}

TEST(RadioButton, AClickRunsTheActionAndTheStateFollowsTheModel) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    int clicks = 0;
    auto* button = new RadioButton("Public", false, [&] { ++clicks; });
    layout->addWidget(button);
    container.show();
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isChecked()); // until the model says so
    button->update("Public", true, [&] { clicks += 10; });
    EXPECT_TRUE(button->isChecked());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 11);
    EXPECT_TRUE(button->isChecked());

    container.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 11);
}

} // namespace
