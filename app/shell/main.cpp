#include "shell/qt_executor.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarlo"));
    QApplication::setOrganizationDomain(QStringLiteral("zd41.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zd41.quarlo"));
    Quarlo::MainThreadDispatcher::instance();
    return application.exec();
}
