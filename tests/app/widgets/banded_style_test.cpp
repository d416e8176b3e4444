// The application's style paints progress bars, long scroll bars and table headers on the main
// thread alone: nothing of theirs is handed to Qt's thread pool, at any size, busy or not. A
// header's sections look as Fusion's own, pixel for pixel.
#include "support/app/gui_pool_probe.h"
#include "widgets/banded_style.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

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

// A section painted by `style` on a picture of `size`.
QImage section(const QStyle& style, const QStyleOptionHeaderV2& option, QSize size) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::magenta);
    QPainter painter(&picture);
    QStyleOptionHeaderV2 placed = option;
    placed.rect = QRect(QPoint(0, 0), size);
    style.drawControl(QStyle::CE_HeaderSection, &placed, &painter);
    return picture;
}

// Where two pictures differ: their first pixel that does, with both colours; empty where they
// are the same.
std::string difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(a.pixel(x, y)).name(QColor::HexArgb),
                         QColor::fromRgba(b.pixel(x, y)).name(QColor::HexArgb))
                    .toStdString();
    return {};
}

TEST_F(ApplicationStyle, PaintsATableHeadersSectionsAsFusionDoes) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> ours(makeApplicationStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    QPalette tinted = fusion->standardPalette();
    tinted.setColor(QPalette::Button, QColor(0x40, 0x90, 0x60));
    QPalette gradientWindow = fusion->standardPalette();
    QLinearGradient stops(0, 0, 0, 1);
    stops.setColorAt(0, QColor(0xe0, 0xe8, 0xf0));
    stops.setColorAt(1, QColor(0x90, 0xa0, 0xb0));
    gradientWindow.setBrush(QPalette::Window, stops);
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", fusion->standardPalette()}, {"dark", dark}, {"tinted", tinted}, {"window gradient", gradientWindow}};
    const QStyleOptionHeader::SectionPosition positions[] = {QStyleOptionHeader::Beginning, QStyleOptionHeader::Middle,
                                                             QStyleOptionHeader::End,
                                                             QStyleOptionHeader::OnlyOneSection};
    for (const auto& [name, palette] : palettes)
        for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical})
            for (const auto position : positions)
                for (const bool target : {false, true})
                    for (const QSize size : {QSize(300, 24), QSize(40, 130)}) {
                        QStyleOptionHeaderV2 option;
                        option.palette = palette;
                        option.state = QStyle::State_Enabled | QStyle::State_Raised |
                                       (orientation == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
                        option.orientation = orientation;
                        option.position = position;
                        option.isSectionDragTarget = target;
                        QPixmapCache::clear();
                        EXPECT_EQ(difference(section(*ours, option, size), section(*fusion, option, size)), "")
                            << name << (orientation == Qt::Horizontal ? " horizontal" : " vertical") << " position "
                            << position << (target ? " drag target " : " ") << size.width() << "x" << size.height();
                    }
}

TEST_F(ApplicationStyle, PaintsATablesHeaderWithoutQtsThreadPool) {
    // Wide sections, a sorted column and a vertical header of tall rows, painted for the
    // first time (Fusion keeps the pictures of its sections).
    QStandardItemModel model(4, 5);
    for (int column = 0; column < 5; ++column)
        model.setHorizontalHeaderItem(column, new QStandardItem(QStringLiteral("Column %1").arg(column)));
    QTableView table;
    table.setModel(&model);
    table.setSortingEnabled(true);
    table.sortByColumn(1, Qt::AscendingOrder);
    table.horizontalHeader()->setDefaultSectionSize(260);
    table.verticalHeader()->setDefaultSectionSize(140);
    table.resize(1400, 700);
    QPixmapCache::clear();
    const PooledThreadWork pool;
    const QImage picture = table.grab().toImage();
    EXPECT_FALSE(pool.seen());
    EXPECT_FALSE(picture.isNull());
}

} // namespace
