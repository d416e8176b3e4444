// The widths of a table's columns: each starts at its ideal width and the user's drags stay
// between its minimum and maximum; a filling column takes the room the others leave, never less
// than its minimum.
#pragma once

#include <optional>
#include <vector>

class QHeaderView;

namespace Quarlo {

struct ColumnWidth {
    int column = 0;
    int minimum = 0;
    int ideal = 0;
    std::optional<int> maximum; // none: as wide as the user drags it
    // Takes the width the other columns leave; when that is less than its minimum, it keeps its
    // minimum and the table scrolls. The user does not drag it.
    bool fills = false;
    bool operator==(const ColumnWidth&) const = default;
};

// Sets each column to its ideal width and keeps it within its bounds from then on. Columns that
// the header sizes itself (fixed ones) are left to it after their ideal width is set.
void keepColumnWidths(QHeaderView* header, std::vector<ColumnWidth> widths);

} // namespace Quarlo
