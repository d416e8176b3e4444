#include "services/batch_run_service.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

std::string ActiveBatchRun::message() const {
    const char* text =
        kind == Kind::bulkUpload
            ? "“%1” is running a bulk upload on this site. You can start when that upload ends. If that computer "
              "stopped, you can start after about %lld minutes."
            : "“%1” is running a Vimeo sync on this site. You can start when that sync ends. If that computer "
              "stopped, you can start after about %lld minutes.";
    return tr(text)
        .replace(QStringLiteral("%lld"), QString::number(expiryMinutes))
        .replace(QStringLiteral("%1"), QString::fromStdString(computerName))
        .toStdString();
}

} // namespace Quarlo
