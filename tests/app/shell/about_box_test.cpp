// The About box: the application's icon, version and licence and those of the programs it
// ships, from the commands' "About Quarlo".
#include "shell/about_box.h"
#include "shell/quarlo_app.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "widgets/message_box_size.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

QString installedText(const char* path) {
    QFile file(QStringLiteral(QUARLO_SOURCE_DIR "/") + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString tabText(QTabWidget* tabs, int index) {
    auto* text = qobject_cast<QPlainTextEdit*>(tabs->widget(index));
    return text ? text->toPlainText() : QString();
}

TEST(AboutBox, ShowsTheIconVersionAndEveryLicenceAtASizeThatFitsItsTitle) {
    AboutBox box(QStringLiteral("1.4 (27)"));
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.windowTitle(), "About Quarlo");
    EXPECT_GE(box.width(), titleBarWidth(box.windowTitle()));
    EXPECT_GE(box.nameLabel()->width(), box.nameLabel()->sizeHint().width());
    EXPECT_EQ(box.versionLabel()->text(), "Version 1.4 (27)");
    ASSERT_FALSE(box.iconLabel()->pixmap().isNull());
    EXPECT_GE(box.iconLabel()->pixmap().width(), 64);

    QTabWidget* tabs = box.licences();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Quarlo");
    EXPECT_FALSE(tabText(tabs, 0).isEmpty());
    const struct {
        const char* package;
        QString title;
    } programs[] = {{".tools/node_modules/shaka-packager", "Shaka Packager 3.4.2"},
                    {"worker/node_modules/shaka-player", "Shaka Player 5.3.8"}};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(programs[index].package);
        EXPECT_EQ(tabs->tabText(index + 1), programs[index].title);
        EXPECT_EQ(tabText(tabs, index + 1), installedText((std::string(programs[index].package) + "/LICENSE").c_str()));
    }
}

TEST(AboutBox, TheCommandOpensOneBoxAndBringsItBack) {
    QuarloTest::TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    AppDelegate::Options options;
    options.setup = std::make_shared<QuarloTest::JoiningSetupService>();
    QuarloTest::InMemorySites sites;
    options.site = sites.factory();
    options.defaults = defaults;
    options.appCaches = dir / "caches";
    options.info = AppBundleInfo{"1.4", "27"};
    options.computerName = [] { return "Test Computer"; };
    QuarloApp app(std::move(options));

    app.commands().about->trigger();
    QPointer<AboutBox> first = app.commands().aboutBox();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // Nothing waits for the box: the command returned while it shows.
    app.commands().about->trigger();
    EXPECT_EQ(app.commands().aboutBox(), first);
    EXPECT_EQ(first->versionLabel()->text(), "Version 1.4 (27)");
    first->close();
    EXPECT_TRUE(processUntil([&] { return first.isNull(); }));
    // Closed, it is made again.
    app.commands().about->trigger();
    ASSERT_TRUE(app.commands().aboutBox());
    EXPECT_TRUE(app.commands().aboutBox()->isVisible());
}

} // namespace
