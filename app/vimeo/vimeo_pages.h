// The small pages of the Vimeo sync window: the token page, the reading pages and the problem
// page.
#pragma once

#include "vimeo/vimeo_sync_model.h"
#include "vimeo/vimeo_view_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace Quarlo {

// Tells how to make a Vimeo personal access token and hands the pasted token to the model.
class VimeoTokenView : public QWidget {
    Q_OBJECT
public:
    VimeoTokenView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent = nullptr);
    QLineEdit* tokenField() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* developerSiteButton() const { return link_; }
    // The footer of the token section: the last failure to store a token.
    QLabel* failure() const { return failure_; }

private:
    void refresh();
    void save();

    QPointer<VimeoSyncModel> sync_;
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* link_;
    QLabel* failure_;
};

// The page while the account and the site are read, with the count of videos read so far.
class VimeoReadingView : public QWidget {
    Q_OBJECT
public:
    explicit VimeoReadingView(VimeoSyncModel* sync, QWidget* parent = nullptr);
    QLabel* progressLine() const { return line_; }

private:
    void refresh();
    QPointer<VimeoSyncModel> sync_;
    QLabel* line_;
};

// A centred indeterminate progress indicator with a label.
class VimeoProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit VimeoProgressPage(const QString& label, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

// What went wrong, with "Change Token" and "Try Again".
class VimeoProblemView : public QWidget {
    Q_OBJECT
public:
    VimeoProblemView(VimeoSyncModel* sync, VimeoProblem problem, QWidget* parent = nullptr);
    QPushButton* changeTokenButton() const { return changeToken_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }

private:
    QPushButton* changeToken_;
    QPushButton* tryAgain_;
};

} // namespace Quarlo
