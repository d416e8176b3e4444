#include "stores/user_presence.h"

#include "widgets/message_box_size.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

namespace Quarlo {

namespace {

bool ask(const std::string& reason) {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QObject::tr("Quarlo"));
    box.setText(QObject::tr("Quarlo wants to %1.").arg(QString::fromStdString(reason)));
    box.setInformativeText(QObject::tr("Allow this to use the token that is stored in the keyring."));
    box.addButton(QMessageBox::Cancel);
    auto* allow = box.addButton(QObject::tr("Allow"), QMessageBox::AcceptRole);
    box.setDefaultButton(allow);
    sizeToText(&box);
    box.exec();
    return box.clickedButton() == allow;
}

class DialogUserPresencePrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string& reason) override {
        auto* application = QCoreApplication::instance();
        if (!application) return false;
        if (QThread::currentThread() == application->thread()) return ask(reason);
        // A core thread waits for the answer; the main thread runs the dialog.
        bool allowed = false;
        QMetaObject::invokeMethod(
            application, [&] { allowed = ask(reason); }, Qt::BlockingQueuedConnection);
        return allowed;
    }
};

} // namespace

std::shared_ptr<UserPresencePrompt> makeDialogUserPresencePrompt() {
    return std::make_shared<DialogUserPresencePrompt>();
}

} // namespace Quarlo
