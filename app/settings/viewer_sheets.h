// The small views of the Viewers tab: one viewer's row, the sheet that invites a viewer and shows
// the viewer's one-time link, and the sheet that shows the new link of a viewer.
#pragma once

#include "common/making_status.h"
#include "settings/viewers_model.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

class QLineEdit;
class QVBoxLayout;

namespace Quarlo {

class ProblemLabel;

// The name a viewer is shown under: its name, or "Unknown Viewer" when that is empty.
std::string viewerDisplayName(const ViewerEntry& viewer);
// The second line of a viewer's row, dates in `locale` and `timeZone` (this computer's when
// empty): "Added …" and the state.
std::string viewerDetail(const ViewerEntry& viewer, std::chrono::system_clock::time_point now,
                         const std::string& locale, const std::string& timeZone = {});
// Whether the viewer's invitation has expired at `now` (at its expiry, it has).
bool invitationExpired(const ViewerEntry& viewer, std::chrono::system_clock::time_point now);
// What to do with a link, and until when it works.
std::string viewerLinkInstructions(const ViewerLink& link, bool isRenewal, const std::string& locale,
                                   const std::string& timeZone = {});

// One viewer: name, detail line and the buttons "New Link" and "Remove…", or progress while a
// change of the viewer runs.
class ViewerRow : public QWidget {
    Q_OBJECT
public:
    ViewerRow(ViewersModel* viewers, ViewerEntry viewer, std::function<void()> renew, std::function<void()> remove,
              QWidget* parent = nullptr);
    const ViewerEntry& viewer() const { return viewer_; }
    QLabel* name() const { return name_; }
    QLabel* detail() const { return detail_; }
    QPushButton* newLinkButton() const { return renew_; }
    QPushButton* removeButton() const { return remove_; }
    QWidget* progress() const { return progress_; }

protected:
    // The row has no timer: an invitation that expired while the row was on screen shows so the
    // next time the row is drawn.
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QPointer<ViewersModel> viewers_;
    ViewerEntry viewer_;
    bool shownExpired_ = false;
    QLabel* name_;
    QLabel* detail_;
    QPushButton* renew_;
    QPushButton* remove_;
    QWidget* progress_;
};

// What both sheets show of a link: the instructions, the link, the warning and "Copy Link".
class ViewerLinkContent : public QWidget {
    Q_OBJECT
public:
    ViewerLinkContent(ViewerLink link, bool isRenewal, QWidget* parent = nullptr);
    QLabel* instructions() const { return instructions_; }
    QPlainTextEdit* address() const { return address_; }
    QLabel* warning() const { return warning_; }
    QPushButton* copyButton() const { return copy_; }
    bool didCopy() const { return didCopy_; }

private:
    ViewerLink link_;
    QLabel* instructions_;
    QPlainTextEdit* address_;
    QLabel* warning_;
    QPushButton* copy_;
    bool didCopy_ = false;
};

// The frame of both sheets: a title with a symbol, then the sheet's items 16 points apart.
class ViewerSheet : public QDialog {
    Q_OBJECT
public:
    ViewerSheet(const QString& symbol, const QString& title, QWidget* parent);
    QLabel* titleLabel() const { return title_; }
    // The symbol before the title.
    QLabel* symbol() const { return symbol_; }

protected:
    QVBoxLayout* column_;
    QLabel* symbol_;
    QLabel* title_;
};

// Adds a viewer by name, then shows the viewer's link.
class ViewerInviteSheet : public ViewerSheet {
    Q_OBJECT
public:
    using Status = MakingStatus<ViewerLink>;

    ViewerInviteSheet(ViewersModel* viewers, QWidget* parent);
    const Status& status() const { return status_; }
    bool canMake() const;
    // "Make Link", and Return in the name field.
    void make();

    QLineEdit* nameField() const { return name_; }
    ProblemLabel* problem() const { return problem_; }
    QWidget* adding() const { return adding_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    ViewerLinkContent* linkContent() const { return content_; }

private:
    void setStatus(Status status);
    void refresh();

    QPointer<ViewersModel> viewers_;
    Status status_;
    QWidget* form_;
    QLineEdit* name_;
    ProblemLabel* problem_;
    QWidget* adding_;
    QPushButton* make_;
    QPushButton* cancel_;
    QWidget* made_;
    QPushButton* done_;
    ViewerLinkContent* content_ = nullptr;
};

// The new link of a viewer, shown once.
class ViewerLinkSheet : public ViewerSheet {
    Q_OBJECT
public:
    ViewerLinkSheet(ViewerLink link, bool isRenewal, QWidget* parent);
    ViewerLinkContent* content() const { return content_; }
    QPushButton* doneButton() const { return done_; }

private:
    ViewerLinkContent* content_;
    QPushButton* done_;
};

} // namespace Quarlo
