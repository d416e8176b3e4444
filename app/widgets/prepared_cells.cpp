#include "widgets/prepared_cells.h"

#include "widgets/symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include <map>
#include <tuple>

namespace Quarlo {

QStaticText shapedText(const QString& text, const QFont& font) {
    QStaticText shaped(text);
    shaped.setTextFormat(Qt::PlainText);
    shaped.prepare(QTransform(), font);
    return shaped;
}

void prepareText(PreparedText& into, const QString& text, const QFont& font, const QColor& colour,
                 Qt::TextElideMode mode, int room) {
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, mode, std::max(room, 0));
    into.font = font;
    into.colour = colour;
    into.text = shapedText(shown, font);
    into.advance = qCeil(into.text.size().width());
    into.height = metrics.height();
}

void drawPreparedText(QPainter* painter, const QRect& cell, const PreparedText& text) {
    if (text.text.text().isEmpty()) return;
    const QRect area = text.area.translated(cell.topLeft());
    int x = area.left();
    if (text.alignment.testFlag(Qt::AlignRight))
        x = area.right() + 1 - text.advance;
    else if (text.alignment.testFlag(Qt::AlignHCenter))
        x = area.left() + (area.width() - text.advance) / 2;
    int y = area.top() + (area.height() - text.height) / 2;
    if (text.alignment.testFlag(Qt::AlignTop))
        y = area.top();
    else if (text.alignment.testFlag(Qt::AlignBottom))
        y = area.bottom() + 1 - text.height;
    painter->save();
    painter->setFont(text.font);
    painter->setPen(text.colour);
    painter->drawStaticText(x, y, text.text);
    painter->restore();
}

QPixmap cellSymbol(const QString& name, int size, const QColor& color) {
    static std::map<std::tuple<QString, int, QRgb>, QPixmap> made;
    const auto key = std::make_tuple(name, size, color.rgba());
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, symbolPixmap(name, size, color)).first;
    return found->second;
}

void PreparedItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    paintWithoutText(painter, option, index);
    drawPreparedText(painter, option.rect, prepared(index, option.rect));
}

void PreparedItemDelegate::paintWithoutText(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

PreparedText PreparedItemDelegate::prepare(const QAbstractItemView* view, const QModelIndex& index, QSize size) const {
    // The cell's option as the view makes it for a paint, at the cell's top left.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.state &= ~QStyle::State_MouseOver;
    if (view->window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    else
        option.state &= ~QStyle::State_Active;
    QStyle* style = view->style();
    const int small = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.decorationAlignment = Qt::AlignCenter;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view->textElideMode();
    option.showDecorationSelected = style->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, view);
    option.widget = view;
    option.rect = QRect(QPoint(0, 0), size);
    initStyleOption(&option, index);
    if (!(index.flags() & Qt::ItemIsEnabled)) option.state &= ~QStyle::State_Enabled;

    PreparedText prepared;
    prepared.width = size.width();
    prepared.alignment = option.displayAlignment;
    // The style's room for the text, less its margins; found without the text, which the style
    // would lay out for it only to leave it the rest of the cell.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QString text = std::exchange(option.text, QString());
    prepared.area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view).adjusted(margin, 0, -margin, 0);
    option.text = text;
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) group = QPalette::Inactive;
    prepareText(prepared, option.text, option.font, option.palette.color(group, QPalette::Text), option.textElideMode,
                prepared.area.width());
    return prepared;
}

bool prepareCell(PreparedText& slot, const QTableView* table, const QModelIndex& index, int width) {
    if (slot.width == width) return false;
    const auto* delegate = static_cast<const PreparedItemDelegate*>(table->itemDelegateForColumn(index.column()));
    slot = delegate->prepare(table, index, QSize(width, table->rowHeight(index.row())));
    return true;
}

std::optional<std::pair<int, int>> shownRows(const QTableView* table, int first, int last) {
    const int rows = table->model() ? table->model()->rowCount() : 0;
    if (rows == 0 || !table->isVisible()) return std::nullopt;
    const int top = table->rowAt(0);
    if (top < 0) return std::nullopt;
    const int bottom = table->rowAt(table->viewport()->height() - 1);
    first = std::max(first, top);
    last = std::min(last, bottom < 0 ? rows - 1 : bottom);
    if (first > last) return std::nullopt;
    return std::pair(first, last);
}

std::optional<std::pair<int, int>> nearRows(const QTableView* table) {
    const auto shown = shownRows(table);
    if (!shown) return std::nullopt;
    const int count = shown->second - shown->first + 1;
    const int last = table->model()->rowCount() - 1;
    return std::pair(std::max(shown->first - count, 0), std::min(shown->second + count, last));
}

RowsAheadPreparer::RowsAheadPreparer(QTableView* table, std::function<bool(int row)> prepare)
    : QObject(table), table_(table), prepare_(std::move(prepare)) {
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, &RowsAheadPreparer::prepareSome);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowsAheadPreparer::schedule);
    connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RowsAheadPreparer::schedule);
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, &RowsAheadPreparer::schedule);
    if (QAbstractItemModel* model = table->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &RowsAheadPreparer::schedule);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &RowsAheadPreparer::schedule);
        connect(model, &QAbstractItemModel::rowsMoved, this, &RowsAheadPreparer::schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &RowsAheadPreparer::schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &RowsAheadPreparer::schedule);
        connect(model, &QAbstractItemModel::dataChanged, this, &RowsAheadPreparer::schedule);
    }
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

bool RowsAheadPreparer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize: schedule(); break;
    default:
        // A new font, palette or style forgets every prepared cell.
        if (watched == table_ && changesPreparedText(event)) schedule();
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RowsAheadPreparer::schedule() {
    shownPrepared_ = false;
    if (!turn_.isActive()) turn_.start();
}

void RowsAheadPreparer::prepareSome() {
    const auto shown = shownRows(table_);
    const auto near = nearRows(table_);
    if (!shown || !near) {
        // Nothing to prepare when the table has no rows; one not laid out or shown yet waits.
        shownPrepared_ = !table_->model() || table_->model()->rowCount() == 0;
        return;
    }
    int prepared = 0;
    // The rows on screen, then those below (a scroll down is the likelier), then those above.
    const auto prepare = [&](int row) {
        if (prepare_(row)) ++prepared;
        return prepared < rowsPerTurn;
    };
    for (int row = shown->first; row <= shown->second; ++row)
        if (!prepare(row)) return turn_.start();
    shownPrepared_ = true;
    for (int row = shown->second + 1; row <= near->second; ++row)
        if (!prepare(row)) return turn_.start();
    for (int row = shown->first - 1; row >= near->first; --row)
        if (!prepare(row)) return turn_.start();
}

bool changesPreparedText(const QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::LocaleChange:
    case QEvent::ActivationChange: return true;
    default: return false;
    }
}

} // namespace Quarlo
