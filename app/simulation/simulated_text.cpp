#include "simulation/simulated_text.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

std::string simulatedText(const char* key, std::initializer_list<std::string> values) {
    QString text = tr(key);
    qsizetype from = 0;
    for (const auto& value : values) {
        const auto at = text.indexOf(QStringLiteral("%@"), from);
        if (at < 0) break;
        const QString replacement = QString::fromStdString(value);
        text.replace(at, 2, replacement);
        from = at + replacement.size();
    }
    return text.toStdString();
}

} // namespace Quarlo
