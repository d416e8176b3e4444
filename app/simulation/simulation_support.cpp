#include "simulation/simulation_support.h"

#include <QCoreApplication>

namespace Quarlo {

std::string simulatedText(const char* key, std::initializer_list<std::string> values) {
    QString text = QCoreApplication::translate("Quarlo", key);
    qsizetype from = 0;
    for (const auto& value : values) {
        const auto at = text.indexOf(QStringLiteral("%@"), from);
        if (at < 0) break;
        const auto replacement = QString::fromStdString(value);
        text.replace(at, 2, replacement);
        from = at + replacement.size();
    }
    return text.toStdString();
}

} // namespace Quarlo

namespace Quarlo {

boost::urls::url simulatedPageURL(const SiteSettings& site, std::string_view folder) {
    return VideoLinks::make(site, folder, "", "").page;
}

} // namespace Quarlo
