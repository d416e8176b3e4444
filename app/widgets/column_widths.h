// The widths of a table's columns: each starts at its ideal width and the user's drags stay
// between its minimum and maximum.
#pragma once

#include <optional>
#include <vector>

class QHeaderView;

namespace Quarlo {

struct ColumnWidth {
    int column = 0;
    int minimum = 0;
    int ideal = 0;
    std::optional<int> maximum;  // none: as wide as the user drags it
    bool operator==(const ColumnWidth&) const = default;
};

// Sets each column to its ideal width and keeps it within its bounds from then on. Columns that
// the header sizes itself (stretched, fixed, or the stretched last one) are left to it after
// their ideal width is set.
void keepColumnWidths(QHeaderView* header, std::vector<ColumnWidth> widths);

} // namespace Quarlo
