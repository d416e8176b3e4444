// The frame of the page panes (design and player) of a site's Site Settings window: it reads
// the page settings when it is shown and when the site's bucket changes, shows the read and its
// failure with "Try Again", shows the pane's content once settings are at hand (inert while its
// half of the page draft saves), keeps a save bar for that half at its foot and shows the page
// model's problems in an alert.
#pragma once

#include "settings/page_model.h"
#include "settings/save_bar.h"
#include "settings/site_pane_sections.h"
#include "settings/site_settings_context.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QVBoxLayout;

namespace Quarlo {

class PageSettingsForm : public QWidget {
    Q_OBJECT
public:
    // `content` is the pane's rows (form sections in a column); the form takes it.
    PageSettingsForm(SiteSettingsContext* context, PageModel* page, PageDraft::Part part, QWidget* content,
                     QWidget* parent = nullptr);

    // The status for the model as it is now.
    static SaveBar::Status statusOf(const PageModel& page, PageDraft::Part part);

    PageDraft::Part part() const { return part_; }
    QWidget* content() const { return content_; }
    MissingTokenSection* missingToken() const { return missingToken_; }
    QWidget* loading() const { return loading_; }
    // The failed read, with "Try Again" and, over the content, the footer.
    FormSection* readProblem() const { return readProblem_; }
    ProblemLabel* readProblemLabel() const { return problemLabel_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QLabel* readProblemFooter() const { return footer_; }
    SaveBar* saveBar() const { return saveBar_; }
    ProblemAlert* problemAlert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    // The read when shown: none while the credentials are missing.
    void readIfPossible();

    QPointer<SiteSettingsContext> context_;
    QPointer<PageModel> page_;
    PageDraft::Part part_;
    QWidget* content_;
    MissingTokenSection* missingToken_;
    QWidget* loading_;
    FormSection* readProblem_;
    ProblemLabel* problemLabel_;
    QPushButton* tryAgain_;
    QLabel* footer_;
    SaveBar* saveBar_;
    ProblemAlert* alert_;
    std::string readBucket_;
};

} // namespace Quarlo
