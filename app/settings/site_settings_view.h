// The pane of the Site tab of a site's Site Settings window: where the site lives, the read
// problem of its record, the page folder and the home page, and under them the save bar of the
// pages part, which asks before it saves a new page folder or a newly public home page.
#pragma once

#include "common/model_task.h"
#include "settings/site_model.h"
#include "settings/site_pane_sections.h"
#include "settings/site_settings_context.h"
#include "settings/site_settings_sections.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace Quarlo {

class CatalogModel;

class SiteSettingsView : public QWidget {
    Q_OBJECT
public:
    SiteSettingsView(SiteSettingsContext* context, SiteModel* site, CatalogModel* catalog, QWidget* parent = nullptr);

    // The titles and messages of the confirmation before a save.
    static QString warningTitle(const SiteModel::SaveWarnings& warnings);
    static QString warningMessage(const SiteModel::SaveWarnings& warnings);

    MissingTokenSection* missingToken() const { return missingToken_; }
    SiteSummarySection* summary() const { return summary_; }
    SiteReadProblemSection* readProblem() const { return readProblem_; }
    PageURLsSection* pageURLs() const { return pageURLs_; }
    HomePageSection* homePage() const { return homePage_; }
    SiteSaveBar* saveBar() const { return saveBar_; }
    SiteSaveProblemAlert* saveProblemAlert() const { return saveProblemAlert_; }
    // The confirmation before a save, while it shows.
    QMessageBox* saveWarningAlert() const { return warningAlert_; }
    const std::optional<SiteModel::SaveWarnings>& pendingSaveWarnings() const { return pendingSaveWarnings_; }
    // Whether the pane's read of the site record runs.
    bool isReading() const { return read_.isRunning(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void startRead();
    void requestSave();
    void showWarnings(const SiteModel::SaveWarnings& warnings);

    QPointer<SiteSettingsContext> context_;
    QPointer<SiteModel> site_;
    MissingTokenSection* missingToken_;
    QWidget* body_;
    SiteSummarySection* summary_;
    SiteReadProblemSection* readProblem_;
    PageURLsSection* pageURLs_;
    HomePageSection* homePage_;
    SiteSaveBar* saveBar_;
    SiteSaveProblemAlert* saveProblemAlert_;
    QPointer<QMessageBox> warningAlert_;
    std::optional<SiteModel::SaveWarnings> pendingSaveWarnings_;
    // The read of the site record, for the bucket it was started for.
    ModelTask read_;
    std::optional<std::string> readBucket_;
};

} // namespace Quarlo
