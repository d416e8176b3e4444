// How the program starts: --help and --version answer on the terminal without a display, and a
// second start raises the running instance instead of opening a second one.
#include "common/app_info.h"
#include "shell/single_instance.h"
#include "support/app/event_loop.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Quarlo;
using Quarlo::Testing::processUntil;
namespace fs = std::filesystem;

namespace {

// The built program, run in a home and a runtime folder of its own, without a display or a
// session bus.
class ProgramStart : public ::testing::Test {
protected:
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        const auto folder = [&](const char* name) { return QString::fromStdString((home_ / name).string()); };
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_.path().string()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder("cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        return environment;
    }
    QString runtimeFolder() const { return QString::fromStdString((home_ / "run").string()); }

    void SetUp() override {
        for (const char* name : {"config", "cache", "data"}) fs::create_directories(home_ / name);
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Runs the program to its end; its exit code, standard output and standard error.
    struct Run {
        int exitCode = -1;
        QString out, err;
    };
    Run run(const QStringList& arguments, QProcessEnvironment environment) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUARLO_PROGRAM), arguments);
        Run result;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QuarloTest::TempDir home_;
};

} // namespace

TEST_F(ProgramStart, HelpAndVersionAnswerOnTheTerminalWithoutADisplay) {
    const Run help = run({QStringLiteral("--help")}, environment());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("quarlo [options]"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(QStringLiteral("platform"))) << "Qt's own options are not Quarlo's to explain";

    // The version is the project's, also behind Qt's own options and their values.
    const QString version = QStringLiteral("Quarlo " QUARLO_VERSION "\n");
    const QStringList versionLines[] = {
        {QStringLiteral("--version")},
        {QStringLiteral("-v")},
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
         QStringLiteral("--version")},
    };
    for (const QStringList& arguments : versionLines) {
        const Run answer = run(arguments, environment());
        EXPECT_EQ(answer.exitCode, 0) << arguments.join(' ').toStdString() << ": " << answer.err.toStdString();
        EXPECT_EQ(answer.out, version) << arguments.join(' ').toStdString();
    }
    // The Version row of the settings shows the same version, with the build number.
    EXPECT_TRUE(appVersionText(AppBundleInfo::running()).starts_with(QUARLO_VERSION " ("));

    // An option that is neither Quarlo's nor Qt's, one without its value, or an argument (a file
    // to open) is refused in words, before the program looks for a display.
    const QStringList refusedLines[] = {
        {QStringLiteral("--no-such-option")},
        {QStringLiteral("-bogus")},
        {QStringLiteral("-style")},
        {QStringLiteral("somefile")},
    };
    for (const QStringList& arguments : refusedLines) {
        const Run refused = run(arguments, environment());
        EXPECT_EQ(refused.exitCode, 1) << arguments.join(' ').toStdString() << ": " << refused.err.toStdString();
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Quarlo: "))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(arguments.first().mid(arguments.first().lastIndexOf('-') + 1)))
            << refused.err.toStdString();
        EXPECT_FALSE(refused.err.contains(QStringLiteral("xcb"))) << refused.err.toStdString();
    }
    // A start without a display says so, where Qt would end it in its X11 plugin; with a
    // platform that needs none, the start goes on (the second start below).
    const Run undisplayed = run({}, environment());
    EXPECT_EQ(undisplayed.exitCode, 1) << undisplayed.err.toStdString();
    EXPECT_TRUE(undisplayed.err.startsWith(QStringLiteral("Quarlo: There is no display")))
        << undisplayed.err.toStdString();
    EXPECT_FALSE(undisplayed.err.contains(QStringLiteral("xcb"))) << undisplayed.err.toStdString();
    // Nothing was started: no instance listens in the runtime folder.
    EXPECT_FALSE(fs::exists(fs::path(runtimeFolder().toStdString()) / "com.zd41.quarlo"));
}

TEST_F(ProgramStart, ASecondStartRaisesTheRunningProgramAndEnds) {
    QProcessEnvironment first = environment();
    first.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess running;
    running.setProcessEnvironment(first);
    running.start(QStringLiteral(QUARLO_PROGRAM), {});
    ASSERT_TRUE(running.waitForStarted());
    const fs::path socket = fs::path(runtimeFolder().toStdString()) / "com.zd41.quarlo";
    ASSERT_TRUE(processUntil([&] { return fs::exists(socket) || running.state() == QProcess::NotRunning; }))
        << "the first start made no socket";
    ASSERT_EQ(running.state(), QProcess::Running) << running.readAllStandardError().toStdString();

    const Run second = run({}, first);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(running.state(), QProcess::Running) << "the first program ended";

    running.terminate();
    if (!running.waitForFinished(10000)) {
        running.kill();
        running.waitForFinished();
    }
}

TEST(SingleInstance, ALaterClaimAsksTheFirstToRaiseItselfAndAStaleSocketIsTakenOver) {
    QuarloTest::TempDir folder;
    const QString path = QString::fromStdString((folder / "instance").string());
    std::unique_ptr<SingleInstance> first = SingleInstance::claim(path);
    ASSERT_TRUE(first);
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);
    EXPECT_FALSE(SingleInstance::claim(path)) << "a second instance took the socket";
    ASSERT_TRUE(processUntil([&] { return raised.count() == 1; }));
    first.reset();

    // A socket file that nobody listens on any more, as a program that was killed leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string file = path.toStdString();
    std::copy(file.begin(), file.end(), address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(fs::exists(file));
    std::unique_ptr<SingleInstance> next = SingleInstance::claim(path);
    ASSERT_TRUE(next);
    QSignalSpy nextRaised(next.get(), &SingleInstance::raiseRequested);
    EXPECT_FALSE(SingleInstance::claim(path));
    EXPECT_TRUE(processUntil([&] { return nextRaised.count() == 1; }));
}
