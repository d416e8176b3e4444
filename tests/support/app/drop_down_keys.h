// A drop-down list used as a keyboard user uses it: Alt+Down opens the list, Down moves to the
// next item, Return chooses it.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QTest>

namespace QuarloTest {

// Makes `window` the active window where a window manager would keep it so. Offscreen, an open
// list or menu is the active window, and no window is once it has closed; a window manager keeps
// the window of a drop-down active under its list and after it, where its shortcuts are live.
inline bool keepActive(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return true;
    QTest::qWait(20);
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Chooses the item after the current one of `combo` in its open list; whether the list opened,
// and closed on Return with that item chosen.
inline bool chooseNextInOpenList(QComboBox* combo) {
    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = combo->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }) || !keepActive(combo->window())) return false;
    const int chosen = combo->currentIndex() + 1;
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !list->isVisible(); }) || !keepActive(combo->window())) return false;
    return combo->currentIndex() == chosen;
}

} // namespace QuarloTest
