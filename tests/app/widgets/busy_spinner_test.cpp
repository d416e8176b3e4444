#include "widgets/busy_indicator.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

TEST(BusySpinner, TurnsWhileItShowsAndRestsWhileHidden) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* spinner = static_cast<BusySpinner*>(miniBusyIndicator());
    layout->addWidget(spinner);
    window.show();
    EXPECT_FALSE(spinner->isVisible()); // hidden until shown
    EXPECT_FALSE(spinner->isSpinning());

    spinner->show();
    ASSERT_TRUE(spinner->isSpinning());
    const QImage first = spinner->grab().toImage();
    const int start = spinner->angle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner->angle() != start; }, 2000));
    // What it draws moves with it.
    EXPECT_NE(spinner->grab().toImage(), first);

    spinner->hide();
    EXPECT_FALSE(spinner->isSpinning());
    const int rested = spinner->angle();
    QTest::qWait(150);
    EXPECT_EQ(spinner->angle(), rested);
}

} // namespace
