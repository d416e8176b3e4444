// The reading of a site's list of videos as the library window shows it: the Refresh button,
// the view of the first read with its progress, the banner of a failed refresh over the list
// read before, and the empty-state placeholder of the window's other states.
#pragma once

#include "library/library_model.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace Quarlo {

// An alert or confirmation of the library window, window-modal and deleted when closed: the
// title in bold over the message, as a sheet shows them.
QMessageBox* libraryAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent,
                          Qt::TextFormat messageFormat = Qt::AutoText);

// The localized text of a read's progress in the user's locale.
QString readProgressText(const LibraryReadProgress& progress);

// "Refresh" (Ctrl+R): reads the list again; disabled while the site's credentials are missing
// or a refresh runs, its shortcut with it.
class LibraryRefreshControl : public QToolButton {
    Q_OBJECT
public:
    explicit LibraryRefreshControl(LibraryModel* library, QWidget* parent = nullptr);
    void setConfigured(bool configured);
    QAction* action() const { return action_; }

private:
    void update();
    LibraryModel* library_;
    QAction* action_;
    bool configured_ = true;
};

// "Reading the Library…" with a busy bar, and the read's progress once there is some.
class LibraryReadingView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryReadingView(LibraryModel* library, QWidget* parent = nullptr);
    QLabel* progressLabel() const { return progress_; }

private:
    void update();
    LibraryModel* library_;
    QLabel* progress_;
};

// Above the list when the last refresh failed: the failure, selectable, and "Try Again".
class RefreshFailureBanner : public QWidget {
    Q_OBJECT
public:
    RefreshFailureBanner(std::function<void()> retry, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QLabel* message() const { return message_; }
    QPushButton* retryButton() const { return retry_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
    QPushButton* retry_;
};

// The empty state of a list: a large symbol, a label, a description and at most one button.
class LibraryPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPlaceholder(QWidget* parent = nullptr);
    // An empty button title: no button.
    void show(const QString& symbol, const QString& label, const QString& description, const QString& buttonTitle = {},
              bool selectableDescription = false);
    QLabel* label() const { return label_; }
    QLabel* description() const { return description_; }
    QPushButton* button() const { return button_; }

Q_SIGNALS:
    void buttonClicked();

private:
    QLabel* symbol_;
    QLabel* label_;
    QLabel* description_;
    QPushButton* button_;
};

} // namespace Quarlo
