#include "shell/app_info.h"
#include "shell/qt_executor.h"
#include "shell/quarlo_app.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarlo"));
    QApplication::setOrganizationDomain(QStringLiteral("zd41.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zd41.quarlo"));
    QApplication::setApplicationVersion(
        QString::fromStdString(Quarlo::AppBundleInfo::running().shortVersion.value_or("0")));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.zd41.quarlo")));
    Quarlo::MainThreadDispatcher::instance();

    Quarlo::AppDelegate::Options options = Quarlo::AppDelegate::Options::standard();
    // Each site keeps its credentials and setup token in the keychain.
    options.site = [keychain = options.keychain](const Quarlo::SiteID& id, bool isLegacySite) {
        return Quarlo::makeSiteStores(id, isLegacySite, keychain);
    };
    Quarlo::QuarloApp app(std::move(options));
    app.launch();
    return application.exec();
}
