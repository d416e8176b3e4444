// The widget kit's bouncing symbol and drop target, offscreen.
#include "widgets/bouncing_symbol.h"
#include "widgets/drop_target.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include <vector>

using namespace Quarlo;

TEST(BouncingSymbol, BouncesOnceAndComesToRestWhereItWas) {
    BouncingSymbol symbol("film.stack", 52, Qt::gray);
    symbol.show();
    const QSize size = symbol.size();
    EXPECT_FALSE(symbol.isBouncing());
    EXPECT_EQ(symbol.scale(), 1);

    symbol.bounce();
    EXPECT_TRUE(symbol.isBouncing());
    EXPECT_EQ(symbol.animation()->loopCount(), 1);
    symbol.animation()->setCurrentTime(BouncingSymbol::durationMilliseconds / 3);
    EXPECT_LT(symbol.scale(), 1) << "the symbol gives under the bounce";
    EXPECT_GE(symbol.scale(), 1 - BouncingSymbol::depth);
    EXPECT_EQ(symbol.size(), size) << "the widget keeps its size, so the layout stays still";

    symbol.animation()->setCurrentTime(BouncingSymbol::durationMilliseconds);
    EXPECT_FALSE(symbol.isBouncing());
    EXPECT_EQ(symbol.scale(), 1);
    EXPECT_EQ(symbol.size(), size);

    // A bounce under way starts over.
    symbol.bounce();
    symbol.animation()->setCurrentTime(BouncingSymbol::durationMilliseconds / 2);
    symbol.bounce();
    EXPECT_TRUE(symbol.isBouncing());
    EXPECT_EQ(symbol.animation()->currentTime(), 0);
    EXPECT_EQ(symbol.scale(), 1);
}

TEST(BouncingSymbol, BouncesWhenFirstShownOnlyWhenAsked) {
    BouncingSymbol still("checkmark.circle.fill", 48, Qt::green);
    still.show();
    EXPECT_FALSE(still.isBouncing());

    BouncingSymbol shown("checkmark.circle.fill", 48, Qt::green);
    shown.bounceWhenShown();
    EXPECT_FALSE(shown.isBouncing()) << "not before it is shown";
    shown.show();
    EXPECT_TRUE(shown.isBouncing());
    shown.animation()->setCurrentTime(BouncingSymbol::durationMilliseconds);
    shown.hide();
    shown.show();
    EXPECT_FALSE(shown.isBouncing()) << "once";
}

TEST(DropTarget, TakesDragsOfAddressesHighlightsAndHandsTheDropOver) {
    QWidget top;
    auto& window = *new QWidget(&top);
    window.resize(300, 200);
    std::vector<bool> highlights;
    std::vector<std::vector<QUrl>> taken;
    bool takes = true;
    new DropTarget(
        &window, [&](bool on) { highlights.push_back(on); },
        [&](const std::vector<QUrl>& urls) {
            taken.push_back(urls);
            return takes;
        });
    auto* outline = new DropOutline(&window, 14);
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_TRUE(outline->isHidden());
    top.show();

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_TRUE(highlights.empty());

    QMimeData files;
    const QList<QUrl> urls{QUrl::fromLocalFile("/home/me/a.mov"), QUrl::fromLocalFile("/home/me/a.vtt")};
    files.setUrls(urls);
    struct Case {
        bool takes;
        bool accepted;
    };
    for (const Case expected : {Case{true, true}, Case{false, false}}) {
        highlights.clear();
        takes = expected.takes;
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        EXPECT_EQ(drop.isAccepted(), expected.accepted);
        EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
        EXPECT_EQ(taken.back(), std::vector<QUrl>(urls.begin(), urls.end()));
    }

    highlights.clear();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&window, &leave);
    EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
    EXPECT_EQ(taken.size(), 2u) << "leaving drops nothing";

    // The outline covers the window as it is resized.
    window.resize(420, 260);
    EXPECT_EQ(outline->geometry(), window.rect());
}
