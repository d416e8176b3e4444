#include "widgets/column_widths.h"

#include <QHeaderView>

#include <algorithm>

namespace Quarlo {

void keepColumnWidths(QHeaderView* header, std::vector<ColumnWidth> widths) {
    for (const ColumnWidth& width : widths) header->resizeSection(width.column, width.ideal);
    QObject::connect(header, &QHeaderView::sectionResized, header,
                     [header, widths = std::move(widths)](int column, int, int size) {
                         const auto found = std::find_if(widths.begin(), widths.end(),
                                                         [&](const ColumnWidth& width) { return width.column == column; });
                         const bool stretched = header->stretchLastSection() && column == header->count() - 1;
                         if (found == widths.end() || stretched ||
                             header->sectionResizeMode(column) != QHeaderView::Interactive)
                             return;
                         const int kept = std::max(found->minimum, found->maximum ? std::min(size, *found->maximum) : size);
                         // The second resize comes back here with a width inside the bounds.
                         if (kept != size) header->resizeSection(column, kept);
                     });
}

} // namespace Quarlo
