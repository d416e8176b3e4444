// What the panes of a site's Site Settings window share: the section shown instead
// of a pane when this computer lacks the site's R2 API Token, the save bar of one part of the
// site's settings, the section of a failed read of the site record, and the alerts of a model's
// problems.
#pragma once

#include "common/model_notice.h"
#include "common/model_task.h"
#include "settings/save_bar.h"
#include "settings/site_model.h"
#include "settings/site_settings_context.h"
#include "widgets/form_section.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace Quarlo {

class ProblemLabel;

// Runs a model's operation to its end in a task that no view keeps.
void runToEnd(Async<void> operation);

// Shown instead of a pane's content while this computer holds no R2 credentials for the site.
class MissingTokenSection : public FormSection {
    Q_OBJECT
public:
    explicit MissingTokenSection(SiteSettingsContext* context, QWidget* parent = nullptr);
    QPushButton* setUpButton() const { return setUp_; }

private:
    QPushButton* setUp_;
};

// The save bar of one part of the site's settings; its owner decides what "Save" does.
class SiteSaveBar : public SaveBar {
    Q_OBJECT
public:
    SiteSaveBar(SiteModel* site, SiteModel::Draft::Part part, std::function<void()> save, QWidget* parent = nullptr);
    // The status for the model as it is now.
    static Status statusOf(const SiteModel& site, SiteModel::Draft::Part part);

private:
    void refresh();
    QPointer<SiteModel> site_;
    SiteModel::Draft::Part part_;
};

// A failed read of the site record, with "Try Again"; hidden in every other state of the read.
class SiteReadProblemSection : public FormSection {
    Q_OBJECT
public:
    explicit SiteReadProblemSection(SiteModel* site, QWidget* parent = nullptr);
    ProblemLabel* problem() const { return problem_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }

private:
    void refresh();
    QPointer<SiteModel> site_;
    ProblemLabel* problem_;
    QPushButton* tryAgain_;
};

// Shows a model's problem in a window-modal alert over `pane` while there is one; "OK", Escape or
// Return, or closing the alert any other way, clears it. A newer problem replaces the one shown.
// The alerts made with the same `sharedBy` (the panes of a window that show one problem of one
// model, such as its save problem) share one box: a problem opens one box, however many panes
// show it. An alert without `sharedBy` has a box of its own.
class ProblemAlert : public QObject {
    Q_OBJECT
public:
    using Current = std::function<std::optional<ModelProblem>()>;
    using Clear = std::function<void()>;
    ProblemAlert(QWidget* pane, Current current, Clear clear, QObject* sharedBy = nullptr);
    // The alert shown now; null when none is.
    QMessageBox* alert() const { return shown_->box; }
    // Call whenever the model's problem changed.
    void refresh();

    // What the alerts of one model share: the box shown and the problem it shows.
    struct Shown {
        QPointer<QMessageBox> box;
        std::optional<std::string> id;
    };

private:
    QWidget* pane_;
    Current current_;
    Clear clear_;
    std::shared_ptr<Shown> shown_;
};

// The alert of `SiteModel::saveProblem` over a pane.
class SiteSaveProblemAlert : public ProblemAlert {
    Q_OBJECT
public:
    SiteSaveProblemAlert(SiteModel* site, QWidget* pane);
};

// A window-modal message box over `parent`'s window, deleted when closed; its texts are shown as
// given and can be selected.
QMessageBox* settingsAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent);

} // namespace Quarlo
