#include "adapters/core_setup_service.h"
#include "workspace/site_workspace.h"
#include "adapters/live_site_services.h"
#include "common/app_info.h"
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "shell/quarlo_app.h"
#include "shell/single_instance.h"
#include "widgets/keyboard_access.h"
#include "widgets/window_warm_up.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>

#include <cstring>

namespace {

void describeApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Quarlo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zd41.com"));
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(Quarlo::AppBundleInfo::running().shortVersion.value_or("0")));
}

// The options of the command line: only --help and --version, which answer on the terminal.
void parseCommandLine(QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Publishes videos to your own website on your Cloudflare account."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Prints the help or the version, or names an unknown option, and ends the process.
    parser.process(application);
}

// Whether the command line asks only for an answer on the terminal, which needs no display.
bool asksTheTerminal(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (asksTheTerminal(argc, argv)) {
        QCoreApplication terminal(argc, argv);
        describeApplication();
        parseCommandLine(terminal);
        return 0;
    }
    Quarlo::configureProcessAllocator();
    QApplication application(argc, argv);
    describeApplication();
    QApplication::setDesktopFileName(QStringLiteral("com.zd41.quarlo"));
    // Qt's own options are gone from the arguments now; anything else unknown is refused.
    parseCommandLine(application);

    // A second start raises the running instance and ends.
    const std::unique_ptr<Quarlo::SingleInstance> instance =
        Quarlo::SingleInstance::claim(Quarlo::SingleInstance::standardSocketPath());
    if (!instance) return 0;

    // The installed icon, else the one compiled in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.zd41.quarlo"), QIcon(QStringLiteral(":/com.zd41.quarlo.svg"))));
    Quarlo::MainThreadDispatcher::instance();
    Quarlo::installKeyboardAccess(application);
    // Fonts, pictures and formats are loaded here, before the first window is built.
    Quarlo::warmUpForWindows();

    Quarlo::AppDelegate::Options options = Quarlo::AppDelegate::Options::standard();
    options.setup = Quarlo::makeLiveSetupService(Quarlo::LiveEndpoints{});
    options.site = [](const Quarlo::SiteID& id, bool isLegacySite) {
        return Quarlo::makeLiveSiteServices(id, isLegacySite);
    };
    Quarlo::QuarloApp app(std::move(options));
    QObject::connect(instance.get(), &Quarlo::SingleInstance::raiseRequested, &app, &Quarlo::QuarloApp::raiseWindows);
    app.launch();
    return application.exec();
}
