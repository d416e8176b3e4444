// The "pane" scene of the preview: one pane of the Site Settings window alone in a window, on
// the simulation services, driven to a state and rendered.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

// The states of the design pane: "design" and "design:" + one of the rest.
const std::vector<std::string>& designPanePages();

// Shows the design pane in `page` (e.g. "design:review"); with `out`, renders it there with
// `picture` and returns the exit status, else runs the window until it is closed.
int showDesignPane(const std::string& page, const std::optional<std::string>& out,
                   const std::function<QPixmap(QWidget*)>& picture);

} // namespace Quarlo
