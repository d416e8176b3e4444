// A button that opens an address in the default browser.
#pragma once

#include <QPushButton>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

namespace Quarlo {

// A button with the "open elsewhere" symbol that opens `address` in the default browser; its
// help text is the whole address.
QPushButton* dashboardLink(const QString& title, const std::string& address, std::function<void(const QUrl&)> openURL);

} // namespace Quarlo
