// The content of a site's "Upgrade" window: the site check step by step with the test of the
// media hostname, its problem, and a bar with the check's outcome and "Upgrade", "Try Again"
// and "Done".
#pragma once

#include "settings/site_model.h"
#include "settings/site_settings_context.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace Quarlo {

class ProblemLabel;

class SiteCheckView : public QWidget {
    Q_OBJECT
public:
    // `dismiss` closes the window.
    SiteCheckView(SiteSettingsContext* context, SiteModel* site, std::function<void()> dismiss,
                  QWidget* parent = nullptr);

    // The number of steps that the check changed (the media test is not counted).
    static int changedCount(const SiteCheck& check);
    // The check found or put every setting in place, without a problem.
    static bool allInPlace(const SiteCheck& check);
    // The status line's text; empty when it shows nothing.
    static QString statusText(const std::optional<SiteCheck>& check, bool hasSetupToken);

    QString windowTitleText() const;
    QLabel* introduction() const { return introduction_; }
    // The rows of the steps and of the media test, in their order.
    std::vector<QWidget*> rows() const;
    ProblemLabel* problem() const { return problem_; }
    QWidget* problemSection() const { return problemSection_; }
    QLabel* statusLine() const { return status_; }
    QWidget* upgrading() const { return upgrading_; }
    QPushButton* upgradeButton() const { return upgrade_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QPushButton* doneButton() const { return done_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void startCheck();

    QPointer<SiteSettingsContext> context_;
    QPointer<SiteModel> site_;
    QWidget* introSection_;
    QLabel* introduction_;
    QWidget* stepsSection_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> rowWidgets_;
    std::optional<SiteCheck> shown_;
    QWidget* problemSection_;
    ProblemLabel* problem_;
    QWidget* statusSymbol_;
    QLabel* status_;
    QWidget* statusBox_;
    QWidget* upgrading_;
    QPushButton* upgrade_;
    QPushButton* tryAgain_;
    QPushButton* done_;
};

} // namespace Quarlo
