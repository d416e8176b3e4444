#include "widgets/column_widths.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>

namespace Quarlo {

namespace {

// Gives the filling column the room the other columns leave, at least its minimum, whenever the
// header's width or another column's width changes.
class ColumnFill final : public QObject {
public:
    ColumnFill(QHeaderView* header, ColumnWidth fill) : QObject(header), header_(header), fill_(fill) {
        header->setSectionResizeMode(fill.column, QHeaderView::Fixed);
        if (fill.column == header->count() - 1) header->setStretchLastSection(false);
        header->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int column) {
            if (column != fill_.column) refit();
        });
        connect(header, &QHeaderView::sectionCountChanged, this, &ColumnFill::refit);
    }

    void refit() {
        int others = 0;
        for (int column = 0; column < header_->count(); ++column)
            if (column != fill_.column && !header_->isSectionHidden(column)) others += header_->sectionSize(column);
        const int room = header_->width() - others;
        const int width = std::max(fill_.minimum, fill_.maximum ? std::min(room, *fill_.maximum) : room);
        if (header_->sectionSize(fill_.column) != width) header_->resizeSection(fill_.column, width);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == header_ && event->type() == QEvent::Resize) refit();
        return false;
    }

private:
    QHeaderView* header_;
    ColumnWidth fill_;
};

} // namespace

void keepColumnWidths(QHeaderView* header, std::vector<ColumnWidth> widths) {
    for (const ColumnWidth& width : widths) header->resizeSection(width.column, width.ideal);
    for (const ColumnWidth& width : widths)
        if (width.fills) (new ColumnFill(header, width))->refit();
    QObject::connect(
        header, &QHeaderView::sectionResized, header, [header, widths = std::move(widths)](int column, int, int size) {
            const auto found = std::find_if(widths.begin(), widths.end(),
                                            [&](const ColumnWidth& width) { return width.column == column; });
            const bool stretched = header->stretchLastSection() && column == header->count() - 1;
            if (found == widths.end() || found->fills || stretched ||
                header->sectionResizeMode(column) != QHeaderView::Interactive)
                return;
            const int kept = std::max(found->minimum, found->maximum ? std::min(size, *found->maximum) : size);
            // The second resize comes back here with a width inside the bounds.
            if (kept != size) header->resizeSection(column, kept);
        });
}

} // namespace Quarlo
