// What the user sees of the library's CSV export in the library window: the save panel as a
// sheet of the window once it has no other sheet, the progress sheet of a read that lasts more
// than half a second with its Cancel, and its checkmark for a second at the end. It keeps the
// model's record of whether the window shows a sheet.
#pragma once

#include "library/library_model.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace Quarlo {

class LibraryExportFlow : public QObject {
    Q_OBJECT
public:
    static constexpr int progressDelayMilliseconds = 500;
    static constexpr int completionMilliseconds = 1000;

    // `view` is the library window's view; the flow lives as long as it.
    LibraryExportFlow(LibraryModel* library, QWidget* view);
    ~LibraryExportFlow() override;

    QFileDialog* savePanel() const { return panel_; }
    QDialog* progressSheet() const { return sheet_; }
    QLabel* progressText() const { return progressText_; }
    QPushButton* cancelButton() const { return cancel_; }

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
    QLabel* progressText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer waitForWindow_;
    QTimer progressDelay_;
    QTimer completion_;
};

} // namespace Quarlo
