// The symbols of the windows: each name draws a shape of its own in the palette's colours, from
// the icon theme's symbolic icons where the theme has them and from the shipped set otherwise.
#include "support/temp_dir.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace Quarlo;

namespace {

// Restores the icon theme and the palette that a test changes.
class Symbols : public ::testing::Test {
protected:
    Symbols()
        : themeName_(QIcon::themeName()), fallbackTheme_(QIcon::fallbackThemeName()),
          searchPaths_(QIcon::themeSearchPaths()), fallbackPaths_(QIcon::fallbackSearchPaths()),
          palette_(QApplication::palette()) {}
    ~Symbols() override {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setFallbackSearchPaths(fallbackPaths_);
        QIcon::setFallbackThemeName(fallbackTheme_);
        QIcon::setThemeName(themeName_);
        QApplication::setPalette(palette_);
    }

    // No icon theme at all: no theme folder and no fallback folder holds an icon.
    static void useNoTheme() {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("no-such-theme"));
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
    }

    static void setTextColor(const QColor& color) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, color);
        QApplication::setPalette(palette);
    }

private:
    QString themeName_, fallbackTheme_;
    QStringList searchPaths_, fallbackPaths_;
    QPalette palette_;
};

struct Coverage {
    int covered = 0; // pixels with any opacity
    int opaque = 0;  // pixels of full opacity
    int total = 0;
    std::set<QRgb> colors; // of the opaque pixels, without alpha
};

Coverage coverage(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Coverage result;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ++result.total;
            if (qAlpha(pixel) > 0) ++result.covered;
            if (qAlpha(pixel) == 255) {
                ++result.opaque;
                result.colors.insert(pixel & 0xFFFFFF);
            }
        }
    return result;
}

TEST_F(Symbols, EverySymbolDrawsAShapeWithoutAnyIconTheme) {
    useNoTheme();
    setTextColor(QColor(0x12, 0x34, 0x56));
    const QStringList names = symbolNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = symbolIcon(name);
        ASSERT_FALSE(icon.isNull());
        const Coverage drawn = coverage(icon.pixmap(32, 32));
        EXPECT_EQ(drawn.total, 32 * 32);
        // A shape: some pixels drawn, and not a filled square (what a tinted picture of a page
        // or a missing icon would give).
        EXPECT_GT(drawn.opaque, 12);
        EXPECT_LT(drawn.covered, drawn.total * 3 / 4);
        EXPECT_EQ(drawn.colors, (std::set<QRgb>{0x123456}));
    }
}

TEST_F(Symbols, TheSymbolsFollowThePaletteAndTheIconsMode) {
    useNoTheme();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0x10, 0xC0, 0x10));
    QApplication::setPalette(palette);
    const QIcon icon = symbolIcon("film");
    const struct {
        QIcon::Mode mode;
        QRgb color;
    } cases[] = {
        {QIcon::Normal, 0xC01010}, {QIcon::Active, 0xC01010}, {QIcon::Disabled, 0x909090}, {QIcon::Selected, 0x10C010}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        EXPECT_EQ(coverage(icon.pixmap(QSize(24, 24), each.mode)).colors, (std::set<QRgb>{each.color}));
    }
    // The same icon, drawn after the palette turns dark, takes the new text colour.
    setTextColor(QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(coverage(icon.pixmap(24, 24)).colors, (std::set<QRgb>{0xEEEEEE}));
    // A colour of the caller's own wins over the palette's.
    EXPECT_EQ(coverage(symbolPixmap("film", 24, orange())).colors, (std::set<QRgb>{orange().rgb() & 0xFFFFFF}));
    EXPECT_EQ(coverage(symbolPixmap("film", 24)).colors, (std::set<QRgb>{0xEEEEEE}));
}

TEST_F(Symbols, ALabelOfASymbolRedrawsWhenItsPaletteChanges) {
    useNoTheme();
    setTextColor(QColor(0x20, 0x20, 0x20));
    QWidget parent;
    QLabel* plain = symbolLabel("key", 16, {}, &parent);
    QLabel* orangeLabel = symbolLabel("key", 16, orange(), &parent);
    EXPECT_EQ(coverage(plain->pixmap()).colors, (std::set<QRgb>{0x202020}));
    QPalette dark = parent.palette();
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    parent.setPalette(dark);
    EXPECT_EQ(coverage(plain->pixmap()).colors, (std::set<QRgb>{0xF0F0F0}));
    EXPECT_EQ(coverage(orangeLabel->pixmap()).colors, (std::set<QRgb>{orange().rgb() & 0xFFFFFF}));
}

// The failure symbol is a red octagon with its mark cut out. Drawn in its red, the mark is white
// whatever the ground and the palette (a hole would show a dark ground in the dark palette), and
// the octagon's outer edge fades into the ground with no white fringe.
TEST_F(Symbols, TheFailureSymbolsMarkIsWhiteInEitherPalette) {
    useNoTheme();
    const int side = 48;
    const QRgb red = failureRed().rgb() & 0xFFFFFF;
    for (const QColor& text : {QColor(0x20, 0x20, 0x20), QColor(0xF0, 0xF0, 0xF0)}) {
        SCOPED_TRACE(text.name().toStdString());
        setTextColor(text);
        QWidget parent;
        QPalette palette = parent.palette();
        palette.setColor(QPalette::WindowText, text);
        parent.setPalette(palette);
        const QPixmap drawn[] = {symbolPixmap("xmark.octagon.fill", side, failureRed()),
                                 symbolLabel("xmark.octagon.fill", side, failureRed(), &parent)->pixmap()};
        for (const QPixmap& pixmap : drawn) {
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(side, side));
            // The middle of the mark's bar and of its dot, the octagon's body, a corner outside.
            EXPECT_EQ(image.pixel(side / 2, side * 10 / 24), 0xFFFFFFFF);
            EXPECT_EQ(image.pixel(side / 2, side * 16 / 24), 0xFFFFFFFF);
            EXPECT_EQ(image.pixel(side * 5 / 24, side / 2), 0xFF000000 | red);
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
            // From the left edge along the middle row, the first opaque pixel is the red: white laid
            // under the edge's soft pixels would make them opaque and pale.
            int x = 0;
            while (x < side && qAlpha(image.pixel(x, side / 2)) < 255) ++x;
            ASSERT_LT(x, side / 2);
            EXPECT_EQ(image.pixel(x, side / 2), 0xFF000000 | red) << x;
        }
    }
    // Drawn in the palette's colours, as an icon, the mark stays a hole.
    setTextColor(QColor(0xF0, 0xF0, 0xF0));
    const QImage icon =
        symbolIcon("xmark.octagon.fill").pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(icon.pixel(side / 2, side * 10 / 24)), 0);
}

// The warning symbol's mark, too, is white on its orange in the dark palette: down the middle
// column, from the triangle's tip to its base, no pixel lets the ground through.
TEST_F(Symbols, TheWarningSymbolsMarkIsWhiteInTheDarkPalette) {
    useNoTheme();
    const int side = 48;
    setTextColor(QColor(0xF0, 0xF0, 0xF0));
    const QImage image =
        symbolPixmap("exclamationmark.triangle.fill", side, orange()).toImage().convertToFormat(QImage::Format_ARGB32);
    int top = 0, bottom = side - 1;
    while (top < side && qAlpha(image.pixel(side / 2, top)) < 255) ++top;
    while (bottom > top && qAlpha(image.pixel(side / 2, bottom)) < 255) --bottom;
    ASSERT_LT(top, bottom);
    int white = 0;
    for (int y = top; y <= bottom; ++y) {
        EXPECT_EQ(qAlpha(image.pixel(side / 2, y)), 255) << y;
        if (image.pixel(side / 2, y) == 0xFFFFFFFF) ++white;
    }
    EXPECT_GE(white, side / 6);
}

// An icon theme in a folder of the test: a symbolic refresh icon that is a filled disc, and a
// full-colour copy icon without a symbolic form.
class FixtureTheme : public Symbols {
protected:
    FixtureTheme() {
        const auto theme = dir.path() / "fixture";
        std::filesystem::create_directories(theme / "scalable");
        std::filesystem::create_directories(theme / "32");
        std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=fixture\nDirectories=scalable,32\n\n"
                                                "[scalable]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
                                                "[32]\nSize=32\nType=Fixed\n";
        std::ofstream(theme / "scalable" / "view-refresh-symbolic.svg")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
               "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#2e3436\"/></svg>";
        QImage page(32, 32, QImage::Format_ARGB32);
        page.fill(QColor(0x33, 0x99, 0xFF));
        page.save(QString::fromStdString((theme / "32" / "edit-copy.png").string()));
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("fixture"));
        QIcon::setThemeSearchPaths({QString::fromStdString(dir.path().string())});
        QIcon::setThemeName(QStringLiteral("fixture"));
    }
    QuarloTest::TempDir dir;
};

TEST_F(FixtureTheme, TheThemesSymbolicIconIsPreferredAndNeverAFullColourOne) {
    setTextColor(QColor(0x40, 0x40, 0x40));
    // The theme's disc: its centre is drawn, where the shipped arrow leaves a hole.
    const QImage refresh = symbolIcon("arrow.clockwise").pixmap(32, 32).toImage();
    EXPECT_EQ(refresh.pixelColor(16, 16), QColor(0x40, 0x40, 0x40));
    // "edit-copy" has no symbolic form in the theme: the shipped outline of two pages stands in
    // for the blue square, in the palette's colour.
    const Coverage copy = coverage(symbolIcon("doc.on.doc").pixmap(32, 32));
    EXPECT_EQ(copy.colors, (std::set<QRgb>{0x404040}));
    EXPECT_LT(copy.covered, copy.total / 2);
}

} // namespace
