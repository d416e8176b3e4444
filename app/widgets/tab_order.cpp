#include "widgets/tab_order.h"

#include <QAbstractScrollArea>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace Quarlo {

namespace {

void collectLayout(QLayout* layout, std::vector<QWidget*>& stops);

void collectWidget(QWidget* widget, std::vector<QWidget*>& stops) {
    if (!widget || widget->isWindow()) return;
    const bool takesTab = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
        if (takesTab) stops.push_back(widget);
        collectWidget(scroll->widget(), stops);
        return;
    }
    if (takesTab) stops.push_back(widget);
    // A control draws its own parts (a list's rows, a combo box's field).
    if (qobject_cast<QAbstractScrollArea*>(widget) || (takesTab && !widget->layout())) return;
    if (QLayout* layout = widget->layout()) {
        collectLayout(layout, stops);
        return;
    }
    for (QObject* child : widget->children())
        if (auto* part = qobject_cast<QWidget*>(child)) collectWidget(part, stops);
}

void collectItem(QLayoutItem* item, std::vector<QWidget*>& stops) {
    if (!item) return;
    if (QWidget* widget = item->widget())
        collectWidget(widget, stops);
    else if (QLayout* layout = item->layout())
        collectLayout(layout, stops);
}

void collectLayout(QLayout* layout, std::vector<QWidget*>& stops) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (const auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                collectItem(form->itemAt(row, role), stops);
        return;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        std::vector<std::tuple<int, int, int>> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            cells.emplace_back(row, column, i);
        }
        std::sort(cells.begin(), cells.end());
        for (const auto& [row, column, i] : cells) collectItem(grid->itemAt(i), stops);
        return;
    }
    for (int i = 0; i < layout->count(); ++i) collectItem(layout->itemAt(i), stops);
}

} // namespace

void orderTabChainAsLaidOut(QWidget* root) {
    std::vector<QWidget*> stops;
    if (QLayout* layout = root->layout()) collectLayout(layout, stops);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace Quarlo
