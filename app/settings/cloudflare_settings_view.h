// The Cloudflare tab of a site's Site Settings window: the version of the site's page Worker
// beside the one this application carries, the Upgrade that checks and repairs the site's
// Cloudflare settings, whether this computer holds the Cloudflare Account API Token, and the
// removal of the site from this computer.
#pragma once

#include "services/setup_service.h"
#include "settings/site_pane.h"
#include "widgets/form_section.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QLabel;
#include <QMessageBox>
class QPushButton;

namespace Quarlo {

class MissingTokenSection;
class SiteReadProblemSection;
class SiteWorkState;

class CloudflareSettingsView : public SitePane {
    Q_OBJECT
public:
    // `service` gives the version of the page Worker that this application carries.
    CloudflareSettingsView(SiteSettingsContext* context, SiteModel* site, SiteWorkState* work,
                           std::shared_ptr<SetupService> service, QWidget* parent = nullptr);

    // Whether the site counts as busy: a video in work in the upload window, or a batch run.
    bool isBusy() const;

    FormSection* pageWorker() const { return pageWorker_; }
    // The version of the site: a busy indicator while reading, else its text.
    QWidget* siteVersionBusy() const { return siteVersionBusy_; }
    QLabel* siteVersion() const { return siteVersion_; }
    QLabel* appVersion() const { return appVersion_; }
    QWidget* newerWorker() const { return newerWorker_; }
    QPushButton* upgradeButton() const { return upgrade_; }
    QLabel* pageWorkerFooter() const { return pageWorkerFooter_; }
    FormSection* thisComputer() const { return thisComputer_; }
    QLabel* tokenState() const { return tokenState_; }
    QWidget* removing() const { return removing_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* removalFooter() const { return removalFooter_; }
    // The confirmation and the failure alert while they show.
    QMessageBox* confirmation() const { return confirmation_; }
    QMessageBox* failureAlert() const { return failureAlert_; }

    void upgrade();
    void confirmRemoval();

private:
    void refresh();
    void refreshFailureAlert();

    QPointer<SiteWorkState> work_;
    std::optional<std::string> bundleVersion_;

    FormSection* pageWorker_;
    QWidget* siteVersionBusy_;
    QLabel* siteVersion_;
    QWidget* appVersionBusy_;
    QLabel* appVersion_;
    QWidget* newerWorker_;
    QPushButton* upgrade_;
    QLabel* pageWorkerFooter_;
    FormSection* thisComputer_;
    QLabel* tokenState_;
    QWidget* removing_;
    QPushButton* remove_;
    QLabel* removalFooter_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> failureAlert_;
};

} // namespace Quarlo
