#include "library/library_delegates.h"

#include "common/date_text.h"
#include "common/formatting.h"
#include "common/gradual_release.h"
#include "common/text.h"
#include "library/library_list_model.h"
#include "media/ladder.h"
#include "widgets/banded_style.h"
#include "widgets/symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <chrono>

namespace Quarlo {

namespace {

// The texts of a long scroll take a while to free: a part of them goes on each turn.
template <class Texts>
void releaseTextsGradually(Texts texts) {
    releaseGradually(std::move(texts), [](Texts& left) { return left.dropOldest(150); });
}

const LibraryEntry* entryOf(const QModelIndex& index) {
    return index.data(LibraryListModel::EntryRole).value<const LibraryEntry*>();
}

QFont headline(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    return font;
}

QFont monospaced(const QFont& base) {
    static const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont font = fixed;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    return font;
}

// A text shaped once in `font`, drawn with drawStaticText.
QStaticText shaped(const QString& text, const QFont& font) {
    QStaticText shaped(text);
    shaped.setTextFormat(Qt::PlainText);
    shaped.setPerformanceHint(QStaticText::AggressiveCaching);
    shaped.prepare(QTransform(), font);
    return shaped;
}

// The height of a laid out line of the font, unrounded.
qreal lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent();
}

// Draws a line of text where drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, ...) puts it.
void drawLine(QPainter* painter, const QRect& rect, qreal lineHeight, const QStaticText& text) {
    painter->drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - lineHeight) / 2), text);
}

QColor secondary(const QPalette& palette, bool selected) {
    if (selected) {
        QColor text = palette.color(QPalette::HighlightedText);
        text.setAlphaF(0.8);
        return text;
    }
    return palette.color(QPalette::PlaceholderText);
}

// The running change of the entry, if any.
std::optional<LibraryModel::Change> changeOf(const LibraryModel* library, const LibraryEntry& entry) {
    const auto found = library->changes().find(entry.prefix);
    if (found == library->changes().end()) return std::nullopt;
    return found->second;
}

std::optional<QImage> thumbnailOf(const QModelIndex& index) {
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (!decoration.canConvert<QImage>()) return std::nullopt;
    return decoration.value<QImage>();
}

} // namespace

LibraryFonts::LibraryFonts(const QFont& font)
    : base(font), headline(Quarlo::headline(font)), callout(Quarlo::callout(font)),
      monospaced(Quarlo::monospaced(font)), headlineMetrics(headline), calloutMetrics(callout),
      monospacedMetrics(monospaced), headlineLine(lineHeight(headline)), calloutLine(lineHeight(callout)),
      monospacedLine(lineHeight(monospaced)), headlineAscent(QFontMetricsF(headline).ascent()) {}

LibraryRowDelegate::LibraryRowDelegate(LibraryModel* library, QObject* parent)
    : QStyledItemDelegate(parent), library_(library) {}

LibraryRowDelegate::~LibraryRowDelegate() { releaseTextsGradually(std::move(texts_)); }

QRect LibraryRowDelegate::actionsButtonRect(const QRect& rect) {
    const int side = 26;
    return {rect.right() - 8 - side + 1, rect.center().y() - side / 2, side, side};
}

std::vector<LibraryRowDelegate::Piece> LibraryRowDelegate::details(const LibraryEntry& entry) {
    std::vector<Piece> pieces{{qText(entry.folder), {}, true, false}};
    const auto* record = entry.metadataFile.record();
    if (!record) return pieces;
    const Piece separator{QStringLiteral("\u00B7"), {}, false, true};
    pieces.push_back(separator);
    pieces.push_back({abbreviatedDateTime(record->created), {}, false, false});
    if (record->duration) {
        pieces.push_back(separator);
        pieces.push_back({qText(formatShortDuration(*record->duration)), {}, false, false});
    }
    if (record->size) {
        const auto rungs = QuarloCore::Ladder::rungsForSource(static_cast<int>(record->size->width),
                                                              static_cast<int>(record->size->height));
        const int height = rungs.empty() ? static_cast<int>(record->size->height) : rungs.front().height;
        pieces.push_back(separator);
        pieces.push_back(
            {QString::number(record->size->width) + QStringLiteral(" \u00D7 ") + QString::number(record->size->height),
             tr("Size of the largest rendition (%1p)").arg(height), false, false});
    }
    if (const auto& reference = record->details.reference()) {
        pieces.push_back(separator);
        pieces.push_back({QStringLiteral("# ") + qText(*reference), tr("Reference"), false, false});
    }
    return pieces;
}

namespace {

// The fonts a delegate derives from its view's font, made again (and its shaped texts dropped)
// when that font changes.
template <typename Texts>
const LibraryFonts& fontsFor(const QFont& base, std::unique_ptr<LibraryFonts>& fonts, Texts& texts) {
    if (!fonts || fonts->base != base) {
        fonts = std::make_unique<LibraryFonts>(base);
        texts.clear();
    }
    return *fonts;
}

} // namespace

const LibraryFonts& LibraryRowDelegate::fonts(const QFont& base) const { return fontsFor(base, fonts_, texts_); }

const LibraryRowDelegate::RowText& LibraryRowDelegate::rowText(const LibraryEntry& entry, int titleRoom,
                                                               const QFont& base) const {
    const LibraryFonts& style = fonts(base);
    RowText* found = texts_.find(entry.prefix);
    if (!found || !(found->entry == entry)) {
        RowText made(entry);
        made.pieces = details(entry);
        for (const auto& piece : made.pieces) {
            const QFont& font = piece.monospaced ? style.monospaced : style.callout;
            const QFontMetrics& metrics = piece.monospaced ? style.monospacedMetrics : style.calloutMetrics;
            made.pieceTexts.push_back(shaped(piece.text, font));
            made.pieceWidths.push_back(metrics.horizontalAdvance(piece.text));
        }
        found = &texts_.put(entry.prefix, std::move(made));
    }
    RowText& text = *found;
    if (text.titleRoom != titleRoom) {
        text.titleRoom = titleRoom;
        text.title = style.headlineMetrics.elidedText(qText(entry.displayTitle()), Qt::ElideRight, titleRoom);
        text.titleText = shaped(text.title, style.headline);
        text.titleWidth = style.headlineMetrics.horizontalAdvance(text.title);
    }
    return text;
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const LibraryFonts& style = fonts(option.font);
    const int text = style.headlineMetrics.height() + 4 + style.calloutMetrics.height();
    return {480, std::max(posterHeight, text) + 12};
}

namespace {

// Where the parts of a row lie, for painting and for tooltips.
struct RowGeometry {
    QRect poster;
    QRect titleLine;
    QRect detailsLine;
    QRect change; // empty without a change
    QRect actions;
};

RowGeometry rowGeometry(const QRect& rect, const LibraryFonts& style,
                        const std::optional<LibraryModel::Change>& change) {
    RowGeometry geometry;
    geometry.poster = QRect(rect.left() + 8, rect.center().y() - LibraryRowDelegate::posterHeight / 2,
                            LibraryRowDelegate::posterWidth, LibraryRowDelegate::posterHeight);
    geometry.actions = LibraryRowDelegate::actionsButtonRect(rect);
    int right = geometry.actions.left() - 12;
    if (change) {
        const int width = 16 + 6 + style.calloutMetrics.horizontalAdvance(changeLabel(*change));
        geometry.change = QRect(right - width, rect.center().y() - 9, width, 18);
        right = geometry.change.left() - 8;
    }
    const int left = geometry.poster.right() + 1 + 12;
    const int titleHeight = style.headlineMetrics.height();
    const int detailsHeight = style.calloutMetrics.height();
    const int top = rect.center().y() - (titleHeight + 4 + detailsHeight) / 2;
    geometry.titleLine = QRect(left, top, std::max(0, right - left), titleHeight);
    geometry.detailsLine = QRect(left, top + titleHeight + 4, std::max(0, right - left), detailsHeight);
    return geometry;
}

// The room of the title beside its badges.
int titleRoom(const RowGeometry& geometry, const std::vector<LibraryBadges::Badge>& badges, const QFont& font) {
    int badgesWidth = 0;
    for (const auto& badge : badges) badgesWidth += LibraryBadges::size(badge, font).width() + 4;
    return std::max(0, geometry.titleLine.width() - (badges.empty() ? 0 : badgesWidth + 2));
}

// Lays out the details line from its left edge: each piece's rectangle.
std::vector<QRect> detailRects(const std::vector<int>& widths, const QRect& line) {
    std::vector<QRect> rects;
    int x = line.left();
    for (const int width : widths) {
        rects.emplace_back(x, line.top(), width, line.height());
        x += width + 6;
    }
    return rects;
}

} // namespace

// The mark of the keyboard's current video: a ring in the highlight colour, or in the highlighted
// text's on a selected row, whose ground is the highlight colour.
static void paintFocusMark(QPainter* painter, const QRectF& rect, qreal radius, const QPalette& palette,
                           bool selected = false) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LibraryEntry* entry = entryOf(index);
    if (!entry) return;
    // Only the item's panel is drawn by the style, from the view's own state of the item; the
    // model's roles add nothing to it (asking for them would make a pixmap of the poster).
    QStyleOptionViewItem background = option;
    background.index = index;
    background.text.clear();
    background.icon = {};
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    if (option.state & QStyle::State_HasFocus)
        paintFocusMark(painter, QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 6, option.palette,
                       option.state & QStyle::State_Selected);

    const LibraryFonts& fonts = this->fonts(option.font);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const auto change = changeOf(library_, *entry);
    const RowGeometry geometry = rowGeometry(option.rect, fonts, change);

    const auto thumbnail = thumbnailOf(index);
    paintLibraryPoster(painter, geometry.poster, *entry, thumbnail ? &*thumbnail : nullptr, 6, palette);

    painter->save();
    // Title, then the badges beside it.
    const auto badges = LibraryBadges::of(*entry);
    const RowText& texts = rowText(*entry, titleRoom(geometry, badges, option.font), option.font);
    painter->setFont(fonts.headline);
    painter->setPen(text);
    drawLine(painter, geometry.titleLine, fonts.headlineLine, texts.titleText);
    if (!badges.empty()) {
        const int badgeHeight = LibraryBadges::size(badges.front(), option.font).height();
        LibraryBadges::paint(painter,
                             QPoint(geometry.titleLine.left() + texts.titleWidth + 6,
                                    geometry.titleLine.center().y() - badgeHeight / 2 + 1),
                             badges, LibraryBadges::Placement::inline_, palette, option.font);
    }

    // The details line, cut at the row's room.
    const auto rects = detailRects(texts.pieceWidths, geometry.detailsLine);
    painter->setClipRect(geometry.detailsLine);
    QColor tertiary = secondary(palette, selected);
    tertiary.setAlphaF(tertiary.alphaF() * 0.6);
    for (std::size_t i = 0; i < texts.pieces.size(); ++i) {
        const bool fixed = texts.pieces[i].monospaced;
        painter->setFont(fixed ? fonts.monospaced : fonts.callout);
        painter->setPen(texts.pieces[i].isSeparator ? tertiary : secondary(palette, selected));
        drawLine(painter, rects[i], fixed ? fonts.monospacedLine : fonts.calloutLine, texts.pieceTexts[i]);
    }
    painter->setClipping(false);

    if (change) {
        const QRect ring(geometry.change.left(), geometry.change.center().y() - 8, 16, 16);
        paintSmallProgress(painter, ring, secondary(palette, selected));
        painter->setFont(fonts.callout);
        painter->setPen(secondary(palette, selected));
        painter->drawText(geometry.change.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          changeLabel(*change));
    }
    const QColor button = palette.color(selected ? QPalette::HighlightedText : QPalette::ButtonText);
    paintCached(painter, QRectF(geometry.actions).adjusted(3, 3, -3, -3),
                QStringLiteral("library-actions-%1").arg(button.rgba()),
                [&button](QPainter* into, const QRectF& rect) { paintEllipsisCircle(into, rect, button); });
    painter->restore();
}

bool LibraryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    const LibraryEntry* entry = entryOf(index);
    if (!entry || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowGeometry geometry = rowGeometry(option.rect, fonts(option.font), changeOf(library_, *entry));
    const auto badges = LibraryBadges::of(*entry);
    const RowText& texts = rowText(*entry, titleRoom(geometry, badges, option.font), option.font);
    QString help;
    if (geometry.actions.contains(event->pos())) help = tr("Actions for this video");
    const auto rects = detailRects(texts.pieceWidths, geometry.detailsLine);
    for (std::size_t i = 0; i < texts.pieces.size() && help.isEmpty(); ++i)
        if (rects[i].contains(event->pos())) help = texts.pieces[i].help;
    if (help.isEmpty() && geometry.titleLine.contains(event->pos())) {
        // The badges follow the title as painted, cut to its room.
        int x = geometry.titleLine.left() + texts.titleWidth + 6;
        for (const auto& badge : badges) {
            const int width = LibraryBadges::size(badge, option.font).width();
            if (event->pos().x() >= x && event->pos().x() < x + width) help = badge.help;
            x += width + 4;
        }
    }
    if (help.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), help, view);
    return true;
}

LibraryTileDelegate::LibraryTileDelegate(LibraryModel* library, QObject* parent)
    : QStyledItemDelegate(parent), library_(library) {}

LibraryTileDelegate::~LibraryTileDelegate() { releaseTextsGradually(std::move(texts_)); }

int LibraryTileDelegate::tileHeight(int width, const QFont& font) {
    const int poster = static_cast<int>((width - 6) * 9.0 / 16.0);
    return poster + 6 + 8 + 2 * QFontMetrics(headline(font)).height();
}

QSize LibraryTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int poster = static_cast<int>((tileWidth_ - 6) * 9.0 / 16.0);
    return {tileWidth_, poster + 6 + 8 + 2 * fonts(option.font).headlineMetrics.height()};
}

const LibraryFonts& LibraryTileDelegate::fonts(const QFont& base) const { return fontsFor(base, fonts_, texts_); }

const LibraryTileDelegate::TileText& LibraryTileDelegate::tileText(const LibraryEntry& entry, int width,
                                                                   const QFont& base) const {
    const LibraryFonts& style = fonts(base);
    const QString title = qText(entry.displayTitle());
    if (const TileText* found = texts_.find(entry.prefix); found && found->width == width && found->title == title)
        return *found;
    // Two lines at most, the second cut with an ellipsis.
    TileText made{title, width, {}};
    const QFontMetrics& metrics = style.headlineMetrics;
    QTextLayout layout(title, style.headline);
    layout.beginLayout();
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(width);
        const QString rest = title.mid(textLine.textStart());
        if (line == 1 && textLine.textStart() + textLine.textLength() < title.size()) {
            made.lines.push_back(shaped(metrics.elidedText(rest, Qt::ElideRight, width), style.headline));
            break;
        }
        made.lines.push_back(shaped(rest.left(textLine.textLength()), style.headline));
    }
    layout.endLayout();
    return texts_.put(entry.prefix, std::move(made));
}

namespace {

// The poster block of a tile at `rect` (its 3-point margin included).
QRectF posterBlock(const QRect& rect, int width) {
    return QRectF(rect.left(), rect.top(), width, LibraryTileDelegate::posterSize(width).height() + 6);
}

} // namespace

void LibraryTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LibraryEntry* entry = entryOf(index);
    if (!entry) return;
    const LibraryFonts& fonts = this->fonts(option.font);
    const QPalette& palette = option.palette;
    const int width = std::min(option.rect.width(), tileWidth_);
    const QRectF block = posterBlock(option.rect, width);
    const QRectF poster = block.adjusted(3, 3, -3, -3);
    const auto thumbnail = thumbnailOf(index);
    paintLibraryPoster(painter, poster, *entry, thumbnail ? &*thumbnail : nullptr, 8, palette);
    LibraryBadges::paint(painter, (poster.topLeft() + QPointF(6, 6)).toPoint(), LibraryBadges::of(*entry),
                         LibraryBadges::Placement::onImage, palette, option.font);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (const auto change = changeOf(library_, *entry)) {
        QPainterPath dim;
        dim.addRoundedRect(poster, 8, 8);
        paintInBands(painter, poster, BandedStyle::fineBandHeight,
                     [&] { painter->fillPath(dim, QColor(0, 0, 0, 115)); });
        const int lineHeight = fonts.calloutMetrics.height();
        const qreal top = poster.center().y() - (16 + 6 + lineHeight) / 2.0;
        paintSmallProgress(painter, QRectF(poster.center().x() - 8, top, 16, 16), Qt::white);
        painter->setFont(fonts.callout);
        painter->setPen(Qt::white);
        painter->drawText(QRectF(poster.left(), top + 22, poster.width(), lineHeight), Qt::AlignCenter,
                          changeLabel(*change));
    }
    if (option.state & QStyle::State_Selected) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 3));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(block.adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    } else if (option.state & QStyle::State_HasFocus)
        paintFocusMark(painter, block.adjusted(1, 1, -1, -1), 10, palette);

    // The title: two lines at most, the second cut with an ellipsis.
    painter->setFont(fonts.headline);
    painter->setPen(palette.color(QPalette::Text));
    const QFontMetrics& metrics = fonts.headlineMetrics;
    const QRectF titleArea(block.left() + 3, block.bottom() + 8, width - 6, 2 * metrics.height());
    // A line's baseline lies at its top plus the font's rounded ascent.
    const qreal lift = metrics.ascent() - fonts.headlineAscent;
    qreal y = titleArea.top();
    for (const QStaticText& line : tileText(*entry, static_cast<int>(titleArea.width()), option.font).lines) {
        painter->drawStaticText(QPointF(titleArea.left(), y + lift), line);
        y += metrics.height();
    }
    painter->restore();
}

bool LibraryTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const LibraryEntry* entry = entryOf(index);
    if (!entry || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRectF poster = posterBlock(option.rect, std::min(option.rect.width(), tileWidth_)).adjusted(3, 3, -3, -3);
    QPoint at = (poster.topLeft() + QPointF(6, 6)).toPoint();
    for (const auto& badge : LibraryBadges::of(*entry)) {
        const QRect rect(at, LibraryBadges::size(badge, option.font));
        if (rect.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), badge.help, view);
            return true;
        }
        at.rx() += rect.width() + 4;
    }
    QToolTip::hideText();
    return true;
}

} // namespace Quarlo
