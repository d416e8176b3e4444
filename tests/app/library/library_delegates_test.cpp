// The row and tile delegates keep the texts they shaped and the posters they framed: what they
// paint must follow every change of a video, its room and its font.
#include "library/library_delegates.h"
#include "library/library_list_model.h"
#include "library/library_view.h"
#include "library_entries.h"
#include "library_model_fixture.h"
#include "support/app/gui_pool_probe.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace QuarloTest;
using QuarloTest::PooledThreadWork;

namespace {

class LibraryDelegatesPaint : public LibraryModelTest {
protected:
    void SetUp() override { make(); }

    // The picture of `delegate` painting `entry` (with `poster` as its thumbnail) in a cell.
    static QImage painted(QStyledItemDelegate& delegate, const LibraryEntry& entry, const QImage* poster, QSize cell,
                          const QFont& font) {
        QStandardItemModel rows(1, 1);
        rows.setData(rows.index(0, 0), QVariant::fromValue(&entry), LibraryListModel::EntryRole);
        if (poster) rows.setData(rows.index(0, 0), *poster, Qt::DecorationRole);
        QImage picture(cell, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), cell);
        option.font = font;
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled;
        delegate.paint(&painter, option, rows.index(0, 0));
        painter.end();
        return picture;
    }

    static QImage poster(QColor color) {
        QImage image(560, 315, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }
};

TEST_F(LibraryDelegatesPaint, AfterAnyChangeARowOrTilePaintsAsAFreshDelegateDoes) {
    const QFont font = QApplication::font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    const LibraryEntry before = QuarloTest::validEntry(
        "clip", QuarloTest::videoRecord("Harbour Walk at Dawn", Visibility::public_, "2025-01-01T00:00:00Z", "ref-1"));
    LibraryEntry retitled =
        QuarloTest::validEntry("clip", QuarloTest::videoRecord("A Much Longer Title for the Harbour Walk at Dawn",
                                                               Visibility::public_, "2025-01-01T00:00:00Z", "ref-1"));
    LibraryEntry redated = QuarloTest::validEntry(
        "clip", QuarloTest::videoRecord("Harbour Walk at Dawn", Visibility::public_, "2025-03-09T12:00:00Z", "ref-2"));
    LibraryEntry unlisted = QuarloTest::validEntry(
        "clip", QuarloTest::videoRecord("Harbour Walk at Dawn", Visibility::unlisted, "2025-01-01T00:00:00Z", "ref-1"));
    const LibraryEntry incomplete =
        QuarloTest::validEntry("clip", QuarloTest::videoRecord("Harbour Walk at Dawn"), false);
    const QImage blue = poster(Qt::blue);
    const QImage red = poster(Qt::red);
    struct Case {
        const char* name;
        const LibraryEntry* entry;
        const QImage* poster;
        QSize rowCell;
        int tileWidth;
        QFont font;
    };
    const Case cases[] = {
        {"the same video again", &before, &blue, {640, 66}, 240, font},
        {"a new title", &retitled, &blue, {640, 66}, 240, font},
        {"a new date and reference", &redated, &blue, {640, 66}, 240, font},
        {"a new badge", &unlisted, &blue, {640, 66}, 240, font},
        {"incomplete", &incomplete, &blue, {640, 66}, 240, font},
        {"a narrower cell", &retitled, &blue, {300, 66}, 200, font},
        {"another poster", &before, &red, {640, 66}, 240, font},
        {"no poster", &before, nullptr, {640, 66}, 240, font},
        {"a larger font", &retitled, &blue, {640, 80}, 240, larger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each delegate first painted the video as it was, at the first room and font.
        LibraryRowDelegate usedRow(model.get());
        painted(usedRow, before, &blue, {640, 66}, font);
        LibraryRowDelegate freshRow(model.get());
        EXPECT_EQ(painted(usedRow, *c.entry, c.poster, c.rowCell, c.font),
                  painted(freshRow, *c.entry, c.poster, c.rowCell, c.font));

        LibraryTileDelegate usedTile(model.get());
        usedTile.setTileWidth(240);
        painted(usedTile, before, &blue, {240, 220}, font);
        usedTile.setTileWidth(c.tileWidth);
        LibraryTileDelegate freshTile(model.get());
        freshTile.setTileWidth(c.tileWidth);
        const QSize tile(c.tileWidth, LibraryTileDelegate::tileHeight(c.tileWidth, c.font));
        EXPECT_EQ(painted(usedTile, *c.entry, c.poster, tile, c.font),
                  painted(freshTile, *c.entry, c.poster, tile, c.font));
    }
}

TEST_F(LibraryDelegatesPaint, ARowWithAPosterDiffersFromOneWithout) {
    // The framed posters are kept by picture: the cache must not hand one row another's.
    const LibraryEntry entry = QuarloTest::validEntry("clip", QuarloTest::videoRecord("Clip"));
    LibraryRowDelegate row(model.get());
    const QImage blue = poster(Qt::blue);
    const QImage red = poster(Qt::red);
    const QImage withBlue = painted(row, entry, &blue, {640, 66}, QApplication::font());
    const QImage withRed = painted(row, entry, &red, {640, 66}, QApplication::font());
    const QImage without = painted(row, entry, nullptr, {640, 66}, QApplication::font());
    EXPECT_NE(withBlue, withRed);
    EXPECT_NE(withBlue, without);
    // Inside the poster's frame, away from its rounded corners.
    const QPoint inside(8 + LibraryRowDelegate::posterWidth / 2, 33);
    EXPECT_EQ(QColor(withBlue.pixel(inside)), QColor(Qt::blue));
    EXPECT_EQ(QColor(withRed.pixel(inside)), QColor(Qt::red));
}

TEST_F(LibraryDelegatesPaint, APaintWithBackgroundFramingShowsThePlaceholderUntilThePosterIsFramed) {
    const LibraryEntry first = QuarloTest::validEntry("first", QuarloTest::videoRecord("First"));
    const LibraryEntry second = QuarloTest::validEntry("second", QuarloTest::videoRecord("Second"));
    LibraryTileDelegate tile(model.get());
    const QImage green = poster(Qt::green);
    const QImage yellow = poster(Qt::yellow);
    const QSize cell(240, 220);
    const QPoint inside(120, 60);
    const auto colourOf = [&](const LibraryEntry& entry, const QImage& image) {
        return QColor(painted(tile, entry, &image, cell, QApplication::font()).pixel(inside));
    };
    const QColor placeholder = colourOf(first, QImage());
    PosterFramer& framer = PosterFramer::instance();
    int framed = 0;
    const auto counting = QObject::connect(&framer, &PosterFramer::framed, [&] { ++framed; });
    {
        BackgroundPosterFraming framing;
        EXPECT_EQ(colourOf(first, green), placeholder);
        // Asked again before it is done, the poster is framed once.
        EXPECT_EQ(colourOf(first, green), placeholder);
        EXPECT_EQ(colourOf(second, yellow), placeholder);
        EXPECT_TRUE(framer.isFraming());
    }
    while (framer.isFraming()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(framed, 2);
    {
        // The paints that follow copy the framed posters.
        BackgroundPosterFraming framing;
        EXPECT_EQ(colourOf(first, green), QColor(Qt::green));
        EXPECT_EQ(colourOf(second, yellow), QColor(Qt::yellow));
        EXPECT_FALSE(framer.isFraming());
    }
    // Without background framing a new poster is framed where it is painted, as it would be
    // framed away from the main thread.
    const QImage cyan = poster(Qt::cyan);
    const QImage inPlace = painted(tile, first, &cyan, cell, QApplication::font());
    EXPECT_EQ(QColor(inPlace.pixel(inside)), QColor(Qt::cyan));
    EXPECT_FALSE(framer.isFraming());
    QObject::disconnect(counting);
}

TEST_F(LibraryDelegatesPaint, AScreenOfFramedPostersStaysFramedWhateverRoomThePixmapCacheHas) {
    // Large tiles overflow a small pixmap cache: kept there, each arrival would push out a
    // poster on screen, to be framed again by the next paint, without end.
    const int limit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(200);
    LibraryTileDelegate tile(model.get());
    const QSize cell(240, 220);
    const QPoint inside(120, 60);
    std::vector<LibraryEntry> entries;
    std::vector<QImage> posters;
    for (int i = 0; i < 12; ++i) {
        entries.push_back(QuarloTest::validEntry("clip-" + std::to_string(i), QuarloTest::videoRecord("Clip")));
        posters.push_back(poster(QColor::fromHsv(i * 30, 255, 255)));
    }
    const auto paintScreen = [&] {
        BackgroundPosterFraming framing;
        int framed = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            framed += QColor(painted(tile, entries[i], &posters[i], cell, QApplication::font()).pixel(inside)) ==
                      QColor(posters[i].pixel(0, 0));
        return framed;
    };
    EXPECT_EQ(paintScreen(), 0);
    PosterFramer& framer = PosterFramer::instance();
    while (framer.isFraming()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(paintScreen(), 12);
    EXPECT_FALSE(framer.isFraming());
    QPixmapCache::setCacheLimit(limit);
}

TEST_F(LibraryDelegatesPaint, FirstPaintsOfRowsAndTilesAreMadeOnTheMainThreadAlone) {
    // A placeholder, its outline and the states of a row are painted anew at each size: none
    // of it may be handed to Qt's thread pool, whose parts the paint would wait for.
    QPixmapCache::clear();
    const LibraryEntry entry = QuarloTest::validEntry("clip", QuarloTest::videoRecord("Harbour Walk at Dawn"));
    LibraryRowDelegate row(model.get());
    LibraryTileDelegate tile(model.get());
    const QColor text = QApplication::palette().color(QPalette::Text);
    for (const int width : {160, 240, 420}) {
        tile.setTileWidth(width);
        const QSize cell(width, width);
        const PooledThreadWork pool;
        BackgroundPosterFraming framing;
        const QImage picture = painted(tile, entry, nullptr, cell, QApplication::font());
        painted(row, entry, nullptr, {width * 3, 66}, QApplication::font());
        EXPECT_FALSE(pool.seen()) << width;
        // The placeholder's faint ground lies over the cell's white.
        const QColor ground = picture.pixelColor(width / 4, width / 4);
        const auto expected = [&](int white, int tint) { return white + (tint - white) * 0.06; };
        EXPECT_NEAR(ground.red(), expected(255, text.red()), 1.5) << width;
        EXPECT_NEAR(ground.blue(), expected(255, text.blue()), 1.5) << width;
    }
}

TEST_F(LibraryDelegatesPaint, AFramedPosterIsCopiedOnTheMainThreadAloneWhateverTheClip) {
    // A view repaints the parts that changed: a clip of several rectangles.
    struct Surface : QWidget {
        const LibraryEntry* entry = nullptr;
        const QImage* thumbnail = nullptr;
        QImage shown;
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            BackgroundPosterFraming framing;
            paintLibraryPoster(&painter, QRectF(10.5, 10.5, 300, 169), *entry, thumbnail, 8, palette());
        }
    };
    const LibraryEntry entry = QuarloTest::validEntry("framed", QuarloTest::videoRecord("Framed"));
    const QImage magenta = poster(Qt::magenta);
    Surface surface;
    surface.entry = &entry;
    surface.thumbnail = &magenta;
    surface.resize(320, 200);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    PosterFramer& framer = PosterFramer::instance();
    surface.repaint();
    while (framer.isFraming()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const PooledThreadWork pool;
    surface.repaint(QRegion(0, 0, 100, 200) + QRegion(150, 0, 170, 200) + QRegion(0, 120, 320, 30));
    EXPECT_FALSE(pool.seen());
    EXPECT_EQ(QColor(surface.grab().toImage().pixel(160, 95)), QColor(Qt::magenta));
}

TEST_F(LibraryDelegatesPaint, FramedPostersAreKeptWithinTheirBytesAndGoWithTheLastList) {
    PosterFramer& framer = PosterFramer::instance();
    auto first = std::make_unique<LibraryListView>();
    auto second = std::make_unique<LibraryListView>();
    // Large tiles framed in place, each its own picture of 994 × 559 pixels.
    LibraryTileDelegate tile(model.get());
    tile.setTileWidth(1000);
    const std::size_t each = std::size_t{994} * 560 * 4;
    const std::size_t fit = PosterFramer::keptPictureBytes / each;
    const QSize cell(1000, 600);
    const QPoint inside(500, 280);
    std::vector<LibraryEntry> entries;
    std::vector<QImage> posters;
    for (std::size_t i = 0; i < fit + 5; ++i) {
        entries.push_back(QuarloTest::validEntry("big-" + std::to_string(i), QuarloTest::videoRecord("Big")));
        posters.push_back(poster(QColor::fromHsv(static_cast<int>(i) * 10 % 360, 255, 255)));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QImage picture = painted(tile, entries[i], &posters[i], cell, QApplication::font());
        EXPECT_EQ(QColor(picture.pixel(inside)), QColor(posters[i].pixel(0, 0))) << i;
        EXPECT_LE(framer.keptBytes(), PosterFramer::keptPictureBytes) << i;
    }
    EXPECT_GE(framer.keptBytes(), (fit - 1) * each);
    // The pictures stay while a list is left, and go with the last.
    second.reset();
    EXPECT_GE(framer.keptBytes(), (fit - 1) * each);
    first.reset();
    EXPECT_EQ(framer.keptBytes(), 0u);
    // They are framed again for the next list.
    LibraryListView next;
    const QImage again = painted(tile, entries.back(), &posters.back(), cell, QApplication::font());
    EXPECT_EQ(QColor(again.pixel(inside)), QColor(posters.back().pixel(0, 0)));
    EXPECT_GT(framer.keptBytes(), 0u);
}

TEST(LibraryTextCache, KeepsTheTextsUsedLastAndDropsTheOneUsedLongestAgoOneAtATime) {
    LibraryTextCache<int> texts;
    const std::size_t limit = LibraryTextCache<int>::limit;
    for (std::size_t i = 0; i < limit; ++i) texts.put("video-" + std::to_string(i), static_cast<int>(i));
    // A new text of a video kept replaces it and drops none; it is now the one used last.
    texts.put("video-0", -1);
    EXPECT_EQ(texts.size(), limit);
    ASSERT_NE(texts.find("video-0"), nullptr);
    EXPECT_EQ(*texts.find("video-0"), -1);
    // One more video drops the one used longest ago only.
    texts.put("video-new", 7);
    EXPECT_EQ(texts.size(), limit);
    EXPECT_EQ(texts.find("video-1"), nullptr);
    EXPECT_NE(texts.find("video-0"), nullptr);
    EXPECT_NE(texts.find("video-" + std::to_string(limit - 1)), nullptr);
    ASSERT_NE(texts.find("video-new"), nullptr);
    EXPECT_EQ(*texts.find("video-new"), 7);
    // A text found is used: the next to go is the oldest not looked at.
    ASSERT_NE(texts.find("video-2"), nullptr);
    texts.put("video-newer", 8);
    EXPECT_NE(texts.find("video-2"), nullptr);
    EXPECT_EQ(texts.find("video-3"), nullptr);
    // A value taken out leaves room.
    EXPECT_EQ(texts.take("video-newer"), std::optional<int>(8));
    EXPECT_EQ(texts.take("video-newer"), std::nullopt);
    texts.put("video-newest", 9);
    EXPECT_NE(texts.find("video-4"), nullptr);
}

} // namespace
