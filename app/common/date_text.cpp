#include "common/date_text.h"

#include <QDateTime>
#include <QLocale>

namespace Quarlo {

QString abbreviatedDateTime(std::chrono::system_clock::time_point moment) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale locale;
    // Hours and minutes in the locale's form, with its AM/PM marker where it has one.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + ", " + locale.toString(when.time(), time);
}

} // namespace Quarlo
