#include "adapters/core_setup_service.h"
#include "adapters/live_site_services.h"
#include "common/app_info.h"
#include "common/qt_executor.h"
#include "shell/quarlo_app.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarlo"));
    QApplication::setOrganizationDomain(QStringLiteral("zd41.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zd41.quarlo"));
    QApplication::setApplicationVersion(
        QString::fromStdString(Quarlo::AppBundleInfo::running().shortVersion.value_or("0")));
    // The installed icon, else the one compiled in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.zd41.quarlo"), QIcon(QStringLiteral(":/com.zd41.quarlo.svg"))));
    Quarlo::MainThreadDispatcher::instance();
    Quarlo::installKeyboardAccess(application);

    Quarlo::AppDelegate::Options options = Quarlo::AppDelegate::Options::standard();
    options.setup = Quarlo::makeLiveSetupService(Quarlo::LiveEndpoints{});
    options.site = [](const Quarlo::SiteID& id, bool isLegacySite) {
        return Quarlo::makeLiveSiteServices(id, isLegacySite);
    };
    Quarlo::QuarloApp app(std::move(options));
    app.launch();
    return application.exec();
}
