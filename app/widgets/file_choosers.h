// The file choosers of the windows: the first filter takes every kind of file the window
// reads, so that no usable file is hidden in its own folder, and "All Files" comes after it.
// A chooser opens in the folder last used for its kind, at first in the user's Videos or
// Pictures folder. Each is window-modal and deletes itself when closed; call open() on it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace Quarlo {

enum class ChosenFileKind { video, image };

// The name filters of a kind, the first one its files, the last "All Files (*)".
QStringList fileChooserFilters(ChosenFileKind kind);

// A dialog for one existing file of the kind. The folder of the chosen file becomes the kind's
// starting folder for the next chooser.
QFileDialog* makeFileChooser(QWidget* parent, const QString& title, ChosenFileKind kind);
// Opens a window-modal chooser above the window of its parent, and keeps it there when that
// window, not yet active, is activated after it (a menu command opens the window and its chooser
// together: a chooser shown before its window was raised and activated stayed behind it, taking
// the window's keys).
void openAboveItsWindow(QDialog* chooser);
// Opens such a chooser for an image file and hands the chosen file to `chosen`; the event loop
// runs on while the user looks for it.
void openImageFileChooser(QWidget* parent, const QString& title,
                          std::function<void(const std::filesystem::path&)> chosen);

} // namespace Quarlo
