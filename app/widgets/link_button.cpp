#include "widgets/link_button.h"

#include "common/text.h"
#include "widgets/symbols.h"

namespace Quarlo {

QPushButton* dashboardLink(const QString& title, const std::string& address, std::function<void(const QUrl&)> openURL) {
    auto* link = new QPushButton(symbolIcon("arrow.up.forward.app"), title);
    link->setToolTip(qText(address));
    link->setAutoDefault(false);
    const QUrl url(qText(address));
    QObject::connect(link, &QPushButton::clicked, link, [url, openURL] {
        if (openURL) openURL(url);
    });
    return link;
}

} // namespace Quarlo
