#include "preview/appearance_pages.h"

#include "common/app_info.h"
#include "shell/about_box.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPalette>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

#include <cstdio>

namespace Quarlo {

namespace {

// A dark palette of the kind the desktops offer: light text on dark grey.
QPalette darkPalette() {
    const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xee, 0xee, 0xee), disabled(0x80, 0x80, 0x80);
    const QColor highlight(0x35, 0x84, 0xe4);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x60, 0x60, 0x60));
    palette.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Mid, QColor(0x5c, 0x5c, 0x5c));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0x8c, 0xe8));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

} // namespace

bool applyAppearance(const std::optional<std::string>& iconTheme, const std::optional<std::string>& palette,
                     const char** problem) {
    if (palette && *palette != "light" && *palette != "dark") {
        *problem = "--palette is light or dark";
        return false;
    }
    if (iconTheme && *iconTheme == "none") {
        // A name that no installed theme has, and no fallback folder.
        QIcon::setThemeName(QStringLiteral("quarlo-no-icon-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("quarlo-no-icon-theme"));
        QIcon::setFallbackSearchPaths({});
    } else if (iconTheme) {
        // The themes' folders of the data directories, which a desktop's platform theme would
        // name (offscreen, none does).
        QStringList paths = QIcon::themeSearchPaths();
        paths.append(QDir::homePath() + QStringLiteral("/.icons"));
        paths.append(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                               QStandardPaths::LocateDirectory));
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QString::fromStdString(*iconTheme));
    }
    if (palette)
        QApplication::setPalette(*palette == "dark" ? darkPalette() : QApplication::style()->standardPalette());
    return true;
}

int showAboutBox(const std::optional<std::string>& out, const std::function<QPixmap(QWidget*)>& picture) {
    auto* box = new AboutBox(QString::fromStdString(appVersionText(AppBundleInfo::running())));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    if (!out) return QApplication::exec();
    int status = 1;
    QTimer::singleShot(0, box, [&status, box, out, picture] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (picture(box).save(QString::fromStdString(*out), "PNG"))
            status = 0;
        else
            std::fprintf(stderr, "quarlo-preview: cannot write %s\n", out->c_str());
        box->close();
        QCoreApplication::exit(status);
    });
    QApplication::exec();
    return status;
}

} // namespace Quarlo
