// The faults of a page's layout that its picture would show: a scroll area that scrolls
// sideways, and the text of a label, button, field or picker that is cut, by its own size or by
// an enclosing view's edge.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace Quarlo {

// One line per fault, naming the widget by its class, name and text.
std::vector<std::string> layoutFaults(QWidget* root);

// The property that marks a scroll area made to scroll sideways (a strip of frames); the views
// set it by this name.
inline constexpr const char* scrollsSidewaysProperty = "scrollsSideways";

} // namespace Quarlo
