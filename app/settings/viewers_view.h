// The Viewers tab of a site's Site Settings window: the invitation of a viewer, the list of the
// site's viewers with a new link and the removal of each, and what fails.
#pragma once

#include "settings/site_pane_sections.h"
#include "settings/site_settings_context.h"
#include "settings/viewer_sheets.h"
#include "settings/viewers_model.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace Quarlo {

class ViewersView : public QWidget {
    Q_OBJECT
public:
    ViewersView(SiteSettingsContext* context, ViewersModel* viewers, QWidget* parent = nullptr);

    static QString renewTitle(const ViewerEntry& viewer);
    static QString renewMessage(const ViewerEntry& viewer);
    static QString removeTitle(const ViewerEntry& viewer);

    MissingTokenSection* missingToken() const { return missingToken_; }
    QPushButton* inviteButton() const { return invite_; }
    QWidget* loading() const { return loading_; }
    QWidget* failure() const { return failure_; }
    ProblemLabel* failureLabel() const { return failureLabel_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QLabel* empty() const { return empty_; }
    std::vector<ViewerRow*> rows() const;
    ViewerInviteSheet* inviteSheet() const { return inviteSheet_; }
    ViewerLinkSheet* linkSheet() const { return linkSheet_; }
    // The confirmation of a new link or of a removal, while it shows.
    QMessageBox* confirmation() const { return confirmation_; }
    ProblemAlert* problemAlert() const { return problemAlert_; }

    void openInviteSheet();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void renew(const ViewerEntry& viewer);
    void confirmRemoval(const ViewerEntry& viewer);
    void confirm(const QString& title, const QString& message, const QString& action, bool destructive,
                 std::function<void()> onConfirm);
    void presentLink();

    QPointer<SiteSettingsContext> context_;
    QPointer<ViewersModel> viewers_;
    MissingTokenSection* missingToken_;
    QWidget* body_;
    QPushButton* invite_;
    QWidget* loading_;
    QWidget* failure_;
    ProblemLabel* failureLabel_;
    QPushButton* tryAgain_;
    QLabel* empty_;
    QVBoxLayout* rows_;
    std::vector<QPointer<ViewerRow>> rowWidgets_;
    QPointer<ViewerInviteSheet> inviteSheet_;
    QPointer<ViewerLinkSheet> linkSheet_;
    QPointer<QMessageBox> confirmation_;
    ProblemAlert* problemAlert_;
    std::optional<std::int64_t> read_;
};

} // namespace Quarlo
