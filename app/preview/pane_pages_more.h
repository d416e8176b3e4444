// The embedding, audio, Cloudflare and collaborators panes of the Site Settings window, the
// invite sheet and the join window, each alone on a simulated site and driven to one of its
// states for a picture (quarlo-preview --render pane:NAME[:STATE] --out FILE), or driven there and
// left open to be used (quarlo-preview pane:NAME[:STATE]).
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

// "NAME" and "NAME:STATE" of every picture these panes offer.
const std::vector<std::string>& morePanePages();
bool isMorePanePage(const std::string& page);
// Renders the page into `out`, or without one leaves it open until its windows are closed; the
// exit status of the program.
int renderMorePanePage(const std::string& page, const std::optional<std::string>& out,
                       std::function<QPixmap(QWidget*)> picture);

} // namespace Quarlo
