// The sheet that invites a collaborator: it takes an optional name, has the site model make an
// R2 API Token with a setup code that holds it, and shows that code once, with a button that
// copies it.
#pragma once

#include "common/making_status.h"
#include "services/setup_service.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <variant>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Quarlo {

class ProblemLabel;
class SiteModel;

class InviteSheet : public QDialog {
    Q_OBJECT
public:
    using Status = MakingStatus<Invite>;

    explicit InviteSheet(SiteModel* site, QWidget* parent = nullptr);

    const Status& status() const { return status_; }
    bool didCopy() const { return didCopy_; }

    // Make Invite, as the button and Return in the name field run it.
    void makeInvite();
    void copyCode();

    QLineEdit* nameField() const { return name_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* loadingRow() const { return loading_; }
    ProblemLabel* problem() const { return problem_; }
    QPlainTextEdit* codeText() const { return code_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* doneButton() const { return done_; }

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(Status status);
    void refresh();

    QPointer<SiteModel> site_;
    Status status_;
    bool didCopy_ = false;

    QWidget* formPage_;
    QWidget* madePage_;
    QLineEdit* name_;
    QWidget* problemHolder_;
    ProblemLabel* problem_ = nullptr;
    QWidget* loading_;
    QPushButton* cancel_;
    QPushButton* make_;
    QPlainTextEdit* code_;
    QPushButton* copy_;
    QPushButton* done_;
};

} // namespace Quarlo
