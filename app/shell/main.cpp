#include "shell/app_info.h"
#include "shell/keychain_stores.h"
#include "shell/qt_executor.h"
#include "shell/quarlo_app.h"
#include "shell/site_storage.h"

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
    auto keychain = options.keychain;
    options.site = [keychain](const Quarlo::SiteID& id, bool) {
        const Quarlo::SiteStorage storage(id, Quarlo::appCachesFolder());
        Quarlo::SiteServices services;
        services.credentials = std::make_shared<Quarlo::KeychainCredentialStore>(storage.credentialsItem, keychain);
        services.setupToken = std::make_shared<Quarlo::KeychainSetupTokenStore>(storage.setupTokenItem, keychain);
        services.cacheFolder = storage.cacheFolder;
        return services;
    };
    Quarlo::QuarloApp app(std::move(options));
    app.launch();
    return application.exec();
}
