#include "shell/single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace Quarlo {

namespace {

// What a later start sends; anything else a peer writes is ignored.
constexpr char raiseMessage[] = "raise\n";
constexpr int peerTimeoutMilliseconds = 2000;

// Asks the instance at `socketPath` to raise its windows; false when none listens there.
bool askRunningInstance(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // A local connection is made or refused at once; the wait is a bound, not a pause.
    if (!socket.waitForConnected(peerTimeoutMilliseconds)) return false;
    socket.write(raiseMessage);
    socket.waitForBytesWritten(peerTimeoutMilliseconds);
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString SingleInstance::standardSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("com.zd41.quarlo"));
}

SingleInstance::SingleInstance(QString socketPath)
    : socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
    // No socket options: with them Qt makes the socket elsewhere and renames it onto the path,
    // which would take the path from a running instance. The runtime folder is the user's own.
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server_->close(); }

bool SingleInstance::listen() { return server_->listen(socketPath_); }

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& socketPath) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance(socketPath));
    if (instance->listen()) return instance;
    if (askRunningInstance(socketPath)) return nullptr;
    // Nobody answers: the socket is what an ended instance left behind.
    QLocalServer::removeServer(socketPath);
    if (instance->listen()) return instance;
    // Another start took it in the meantime.
    if (askRunningInstance(socketPath)) return nullptr;
    // Without a socket of its own the program still runs; it only cannot be raised.
    return instance;
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine() && peer->bytesAvailable() < qint64(sizeof raiseMessage)) return;
            const QByteArray line = peer->readLine(sizeof raiseMessage);
            if (line == QByteArray(raiseMessage)) Q_EMIT raiseRequested();
            peer->disconnectFromServer();
        });
    }
}

} // namespace Quarlo
