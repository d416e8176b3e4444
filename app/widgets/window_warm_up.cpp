#include "widgets/window_warm_up.h"

#include "common/date_text.h"
#include "common/formatting.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QStyle>

#include <chrono>

namespace Quarlo {

namespace {

// The fonts of the windows' texts: the application's font in its weights and in the size of
// captions, and the fixed-pitch font.
QList<QFont> windowFonts() {
    const QFont base = QApplication::font();
    const auto sized = [&](QFont font, qreal scale) {
        if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * scale);
        return font;
    };
    const auto weighted = [](QFont font, QFont::Weight weight) {
        font.setWeight(weight);
        return font;
    };
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return {base,
            weighted(base, QFont::DemiBold),
            weighted(base, QFont::Bold),
            sized(base, 0.92),
            sized(fixed, 1.0),
            sized(fixed, 0.92)};
}

} // namespace

void warmUpForWindows() {
    static bool done = false;
    if (done || !qApp) return;
    done = true;

    QFontDatabase::families();
    // Text of each font drawn once: its engine, its fallbacks, the shaper's plan and the glyphs
    // of common characters in the glyph cache, as a window's first paint would make them.
    const QString sample = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 \u00B7 \u2026");
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (const QFont& font : windowFonts()) {
            painter.setFont(font);
            QFontMetricsF(font).horizontalAdvance(sample);
            painter.drawText(QPointF(0, 32), sample);
            QStaticText shaped(sample);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(QTransform(), font);
            painter.drawStaticText(QPointF(0, 16), shaped);
        }
    }
    // The style's picture of a search field's clear button, through the image readers.
    QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton).pixmap(QSize(16, 16));
    // A symbol, through the icon theme and the SVG renderer.
    symbolPixmap(QStringLiteral("magnifyingglass"), 16);
    // ICU's formats of the user's locale.
    formatGroupedInteger(10'000, currentLocaleName());
    abbreviatedDateTime(std::chrono::system_clock::now());
    abbreviatedDate(std::chrono::system_clock::now());
}

} // namespace Quarlo
