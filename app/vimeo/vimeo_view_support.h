// What the pages of the Vimeo sync window get from the window, and the colours and text styles
// they share.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace Quarlo {

class PublishFlow;

struct VimeoWindowEnvironment {
    // The site's display name.
    std::function<std::string()> siteName = [] { return std::string(); };
    // The site, whose upload limit the run page shows and sets.
    PublishFlow* flow = nullptr;
    std::function<void(const QUrl&)> openURL = [](const QUrl&) {};
    // Shows the file or folder in the file manager.
    std::function<void(const std::filesystem::path&)> reveal = [](const std::filesystem::path&) {};
    // Asks for a folder (`folder`) or one movie file, starting in `start`; `done` gets the pick,
    // or none when the user cancels.
    std::function<void(QWidget* parent, bool folder, std::optional<std::filesystem::path> start,
                       std::function<void(std::optional<std::filesystem::path>)> done)>
        choose;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // The place Vimeo's own pages are read from: the developer site's apps page and the web site.
    QUrl developerSite = QUrl(QStringLiteral("https://developer.vimeo.com"));
    std::string vimeoSite = "vimeo.com";
};

// The window's colours.
QColor vimeoGreen();
QColor vimeoRed();
QColor vimeoYellow();
QColor secondaryColor(const QWidget* widget);
QColor tertiaryColor(const QWidget* widget);
void setTertiary(QWidget* widget);
void setCallout(QWidget* widget);
void setCaption(QWidget* widget);
// Return (and Enter) anywhere in `page` runs `action`: the page's default button. Escape runs
// the cancel action.
void addReturnShortcut(QWidget* page, std::function<void()> action);
void addEscapeShortcut(QWidget* page, std::function<void()> action);
// The movie files the file chooser offers.
QString movieFileFilter();

} // namespace Quarlo
