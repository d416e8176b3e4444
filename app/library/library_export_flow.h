// What the user sees of the library's CSV export in the library window: the save panel as a
// sheet of the window once it has no other sheet, the progress sheet of a read that lasts more
// than half a second with its Cancel, and at the end its checkmark with the file's name, "Show in
// Folder" and "Done", which closes it. It keeps the model's record of whether the window shows a
// sheet.
#pragma once

#include "library/library_model.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace Quarlo {

class LibraryExportFlow : public QObject {
    Q_OBJECT
public:
    static constexpr int progressDelayMilliseconds = 500;

    // `view` is the library window's view; the flow lives as long as it. `revealFile` shows the
    // written file in the file manager.
    LibraryExportFlow(LibraryModel* library, QWidget* view,
                      std::function<void(const std::filesystem::path&)> revealFile = {});
    ~LibraryExportFlow() override;

    // How long a read runs before its sheet shows: progressDelayMilliseconds, unless a test needs
    // a read that always ends first, however slowly the machine runs it.
    void setProgressDelay(std::chrono::milliseconds delay) { progressDelay_.setInterval(delay); }

    QFileDialog* savePanel() const { return panel_; }
    QDialog* progressSheet() const { return sheet_; }
    QLabel* title() const { return title_; }
    QLabel* progressText() const { return progressText_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The buttons of the completed export.
    QPushButton* showButton() const { return show_; }
    QPushButton* doneButton() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void exportChanged();
    void showSavePanel();
    void setShowsProgress(bool shows);
    void updateSheet();
    bool windowHasSheet() const;

    LibraryModel* library_;
    QPointer<QWidget> view_;
    std::optional<LibraryModel::Export> state_;
    std::shared_ptr<LibraryModel::ExportRun> run_;
    QPointer<QFileDialog> panel_;
    QPointer<QDialog> sheet_;
    QLabel* icon_ = nullptr;
    QLabel* doneIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* done_ = nullptr;
    std::function<void(const std::filesystem::path&)> revealFile_;
    // The file that the export writes, once chosen.
    std::optional<std::filesystem::path> file_;
    QTimer waitForWindow_;
    QTimer progressDelay_;
};

} // namespace Quarlo
