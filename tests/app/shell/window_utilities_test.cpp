#include "shell/window_utilities.h"
#include "widgets/radio_button.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <QVBoxLayout>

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
    EXPECT_EQ(first.size(), QSize(560, 680));  // nothing stored: the scene's size

    first.setGeometry(40, 50, 600, 700);
    QTest::qWait(10);
    EXPECT_EQ(defaults->value("Window Frame Upload s1").toString(), "40 50 600 700");
    first.close();

    QWidget second;
    second.resize(300, 300);
    new WindowFrameAutosave("Upload s1", defaults, &second);
    EXPECT_EQ(second.geometry(), QRect(40, 50, 600, 700));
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
    EXPECT_EQ(defaults->value("Window Frame Upload s1").toString(), "40 50 600 700");

    for (const QString text : {"", "1 2 3", "a b c d", "1 2 0 4"})
        EXPECT_FALSE(WindowFrameAutosave::parseFrameText(text)) << text.toStdString();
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
    EXPECT_EQ(window.asked, 0);  // the window's own handling is not asked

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
    EXPECT_EQ(guardAsked, 2);  // not asked by the closer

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
    EXPECT_FALSE(button->isChecked());  // until the model says so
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
