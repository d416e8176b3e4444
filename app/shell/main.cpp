#include "adapters/core_setup_service.h"
#include "adapters/live_site_services.h"
#include "common/app_info.h"
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "shell/quarlo_app.h"
#include "shell/single_instance.h"
#include "widgets/keyboard_access.h"
#include "widgets/window_warm_up.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void describeApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Quarlo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zd41.com"));
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(Quarlo::AppBundleInfo::running().shortVersion.value_or("0")));
}

// The options of the command line: --help and --version, which answer on the terminal, and
// Qt's own, which QApplication takes (left out of the help).
struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
};

Options addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Publishes videos to your own website on your Cloudflare account."));
    // Qt's options are words after a single dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    Options options{parser.addHelpOption(), parser.addVersionOption()};
    const auto addQtOption = [&parser](const char* name, bool takesValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        if (takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
          "display", "geometry", "style", "stylesheet", "session", "qmljsdebugger"})
        addQtOption(name, true);
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) addQtOption(name, false);
    return options;
}

// Why no window can open: the platform is the desktop's (X11 or Wayland, Qt's choice when none is
// named) and no display of it is set, where Qt would end the process without a word of its own.
std::optional<QString> missingDisplay(const QCommandLineParser& parser) {
    QString platform = parser.value(QStringLiteral("platform"));
    if (platform.isEmpty()) platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    platform = platform.section(QLatin1Char(':'), 0, 0);
    const bool desktops =
        platform.isEmpty() || platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    if (!desktops || !parser.value(QStringLiteral("display")).isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
    return QCoreApplication::translate("main", "There is no display to show Quarlo's windows on: neither DISPLAY nor "
                                               "WAYLAND_DISPLAY is set. Start Quarlo in a desktop session.");
}

// Whether the command line is answered on the terminal alone: --help, --version, an option that
// is neither Quarlo's nor Qt's, an argument (Quarlo opens no files), or a start without a display.
// It is read before anything needs a display.
bool answersOnTheTerminal(int argc, char* argv[]) {
    QCommandLineParser parser;
    const Options options = addOptions(parser);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) return true;
    return parser.isSet(options.help) || parser.isSet(options.version) || !parser.positionalArguments().isEmpty() ||
           missingDisplay(parser);
}

// Prints the help or the version, or names what it refuses, and ends the process.
[[noreturn]] void answerOnTheTerminal(int argc, char* argv[]) {
    QCoreApplication terminal(argc, argv);
    describeApplication();
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(terminal);
    const auto refuse = [](const QString& message) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
        std::exit(1);
    };
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        refuse(QCoreApplication::translate("main", "Unknown argument '%1'. Quarlo opens no files.").arg(extra.first()));
    if (const auto missing = missingDisplay(parser)) refuse(*missing);
    std::exit(0);
}

} // namespace

int main(int argc, char* argv[]) {
    if (answersOnTheTerminal(argc, argv)) answerOnTheTerminal(argc, argv);
    Quarlo::configureProcessAllocator();
    QApplication application(argc, argv);
    describeApplication();
    QApplication::setDesktopFileName(QStringLiteral("com.zd41.quarlo"));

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
