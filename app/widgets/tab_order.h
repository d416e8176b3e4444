// The Tab chain in reading order: the order of a page's layouts rather than the order in which
// its widgets were made, for pages that build parts of themselves later.
#pragma once

class QWidget;

namespace Quarlo {

// Orders the Tab chain of the widgets under `root` as its layouts place them: box layouts in
// their order, form layouts row by row (label, then field), grids row by row and column by
// column, a scroll area's widget where the scroll area stands.
void orderTabChainAsLaidOut(QWidget* root);

} // namespace Quarlo
