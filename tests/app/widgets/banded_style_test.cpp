// The application's style paints progress bars and long scroll bars on the main thread alone:
// nothing of theirs is handed to Qt's thread pool, at any size, busy or not.
#include "widgets/banded_style.h"
#include "widgets/keyboard_access.h"

#include "support/app/gui_pool_probe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using namespace Quarlo;
using QuarloTest::PooledThreadWork;

namespace {

class ApplicationStyle : public testing::Test {
protected:
    void SetUp() override {
        name_ = QApplication::style()->name();
        QApplication::setStyle(makeApplicationStyle(QStyleFactory::create(name_)));
    }
    void TearDown() override { QApplication::setStyle(QStyleFactory::create(name_)); }

    static std::unique_ptr<QProgressBar> bar(QSize size, int maximum, int value) {
        auto bar = std::make_unique<QProgressBar>();
        bar->setRange(0, maximum);
        bar->setValue(value);
        bar->setTextVisible(false);
        bar->resize(size);
        return bar;
    }

private:
    QString name_;
};

TEST_F(ApplicationStyle, PaintsProgressBarsOfAnySizeWithoutQtsThreadPool) {
    // Qt's own style hands each of these but the smallest to its pool.
    const QSize sizes[] = {{16, 10}, {40, 10}, {120, 20}, {300, 24}, {700, 30}};
    for (const QSize size : sizes) {
        for (const int maximum : {0, 100}) {
            const auto shown = bar(size, maximum, 60);
            const PooledThreadWork pool;
            const QImage picture = shown->grab().toImage();
            EXPECT_FALSE(pool.seen()) << size.width() << "x" << size.height() << (maximum ? " at 60%" : " busy");
            EXPECT_FALSE(picture.isNull());
        }
    }
}

TEST_F(ApplicationStyle, PaintsALongScrollBarWithoutQtsThreadPool) {
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 10'000);
    bar.setPageStep(10);
    bar.setValue(4'000);
    bar.resize(15, 900);
    const PooledThreadWork pool;
    bar.grab();
    EXPECT_FALSE(pool.seen());
}

TEST_F(ApplicationStyle, ABarShowsItsShareAndABusyBarMovesWhileItShows) {
    // The filled part follows the value, from the leading edge.
    const auto third = bar({300, 20}, 90, 30);
    const auto twoThirds = bar({300, 20}, 90, 60);
    const QImage a = third->grab().toImage();
    const QImage b = twoThirds->grab().toImage();
    const QColor groove = a.pixelColor(250, 10);
    EXPECT_NE(a.pixelColor(50, 10), groove);
    EXPECT_EQ(a.pixelColor(150, 10), groove);
    EXPECT_NE(b.pixelColor(150, 10), groove);
    EXPECT_EQ(b.pixelColor(250, 10), groove);

    const auto busy = bar({300, 20}, 0, 0);
    busy->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(busy.get()));
    const QImage first = busy->grab().toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return busy->grab().toImage() != first; }, 2000));
}

} // namespace
