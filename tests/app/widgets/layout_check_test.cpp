// The check of the preview's pictures: what it finds cut or scrolling sideways, and what it
// leaves alone.
#include "preview/layout_check.h"
#include "widgets/elided_label.h"
#include "widgets/menu_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

bool mentions(const std::vector<std::string>& faults, const std::string& text) {
    for (const auto& fault : faults)
        if (fault.find(text) != std::string::npos) return true;
    return false;
}

TEST(LayoutFaults, ACutTextAndASidewaysScrollAreFoundAndAFittingPageIsNot) {
    QWidget window;
    window.resize(400, 300);
    auto* column = new QVBoxLayout(&window);
    auto* fits = new QPushButton("Upgrade\u2026");
    column->addWidget(fits, 0, Qt::AlignLeft);
    auto* long_ = new QLabel("Elided labels cut their text on purpose, and say it whole in their tooltip");
    auto* elided = new ElidedLabel(long_->text());
    column->addWidget(elided);
    auto* wraps = new QLabel(long_->text());
    wraps->setWordWrap(true);
    column->addWidget(wraps);
    auto* menuButton = new MenuButton;
    menuButton->setText("Sort By");
    menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton->setMenu(new QMenu(menuButton));
    column->addWidget(menuButton, 0, Qt::AlignLeft);
    delete long_;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(layoutFaults(&window), std::vector<std::string>{});

    // A button narrower than its text, a label cut by its width, Qt's arrow over a text.
    auto* narrow = new QPushButton("Remove from This Computer\u2026");
    narrow->setFixedWidth(90);
    column->addWidget(narrow);
    auto* cut = new QLabel("A sentence that does not end inside its label");
    cut->setFixedWidth(120);
    column->addWidget(cut);
    auto* plain = new QToolButton;
    plain->setText("Filter");
    plain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    plain->setPopupMode(QToolButton::InstantPopup);
    plain->setMenu(new QMenu(plain));
    column->addWidget(plain);
    // A page wider than its scroll area.
    auto* area = new QScrollArea;
    auto* page = new QWidget;
    page->setMinimumWidth(900);
    area->setWidget(page);
    area->setWidgetResizable(true);
    column->addWidget(area);
    window.resize(400, 700); // room for the area to show
    QApplication::processEvents();
    const auto faults = layoutFaults(&window);
    std::string all;
    for (const auto& fault : faults) all += fault + "\n";
    SCOPED_TRACE(all);
    EXPECT_TRUE(mentions(faults, "Remove from This Computer")) << faults.size();
    EXPECT_TRUE(mentions(faults, "does not end inside"));
    EXPECT_TRUE(mentions(faults, "draws its menu arrow over its text"));
    EXPECT_TRUE(mentions(faults, "scrolls sideways"));
    EXPECT_FALSE(mentions(faults, "Upgrade"));
    EXPECT_FALSE(mentions(faults, "Sort By"));
    EXPECT_FALSE(mentions(faults, "on purpose"));
}

} // namespace
