// One running Quarlo per user: the first start listens on a local socket in the user's runtime
// folder; a later start finds it there, asks it to come to the front and ends.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace Quarlo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "com.zd41.quarlo" in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user
    // may enter).
    static QString standardSocketPath();

    // The instance of this process when no other listens at `socketPath`; none when one does,
    // which has then been asked to raise its windows. A socket left behind by an instance
    // that ended is taken over.
    static std::unique_ptr<SingleInstance> claim(const QString& socketPath);

    ~SingleInstance() override;
    const QString& socketPath() const { return socketPath_; }

Q_SIGNALS:
    // A later start asked this one to come to the front.
    void raiseRequested();

private:
    explicit SingleInstance(QString socketPath);
    bool listen();
    void accept();

    QString socketPath_;
    QLocalServer* server_;
};

} // namespace Quarlo
