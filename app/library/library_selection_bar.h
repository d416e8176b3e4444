// The bar of a selection of several videos: how many are selected and how many cannot change
// now, the visibility to give them (picked, then applied), their deletion, and the progress of
// the library's bulk change while one runs.
#pragma once

#include "library/library_model.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>
#include <optional>
#include <vector>

namespace Quarlo {

class LibrarySelectionBar : public QStackedWidget {
    Q_OBJECT
public:
    // `clear` clears the window's selection.
    LibrarySelectionBar(LibraryModel* library, std::function<void()> clear, QWidget* parent = nullptr);

    // The selected videos in the order shown; a new list of prefixes resets the picked visibility.
    void setEntries(std::vector<LibraryEntry> entries);
    const std::vector<LibraryEntry>& entries() const { return entries_; }

    // What the bar derives from the selection and the model.
    int blockedCount() const;
    std::optional<Visibility> commonVisibility() const;
    std::vector<LibraryEntry> targets() const;
    std::vector<LibraryEntry> newLinkVideos() const;

    void pick(std::optional<Visibility> choice);
    void apply();

    QLabel* selectedLabel() const { return selected_; }
    QLabel* blockedLabel() const { return blocked_; }
    QPushButton* deleteButton() const { return delete_; }
    QComboBox* visibilityPicker() const { return picker_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* applyButton() const { return apply_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* actionLabel() const { return action_; }
    QLabel* countLabel() const { return count_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void update();
    void confirmUnlisted();
    void confirmDelete();
    QMessageBox* confirm(const QString& title, const QString& message, const QString& button,
                         QMessageBox::ButtonRole role, std::function<void()> action);

    LibraryModel* library_;
    std::function<void()> clear_;
    std::vector<LibraryEntry> entries_;
    std::optional<Visibility> choice_;
    bool updating_ = false;

    QLabel* selected_;
    QLabel* blocked_;
    QPushButton* delete_;
    QComboBox* picker_;
    QPushButton* cancel_;
    QPushButton* apply_;
    QProgressBar* progress_;
    QLabel* action_;
    QLabel* count_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Quarlo
