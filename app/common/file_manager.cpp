#include "common/file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace Quarlo {

void revealInFileManager(const std::filesystem::path& item) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded)}
         << QString();
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
                     [folder](QDBusPendingCallWatcher* done) {
                         // Without a file manager on the bus, the folder opens in the desktop's default one.
                         if (QDBusPendingReply<> reply = *done; reply.isError()) QDesktopServices::openUrl(folder);
                         done->deleteLater();
                     });
}

} // namespace Quarlo
