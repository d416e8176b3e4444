#include "settings/site_settings_view.h"

#include "common/text.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Quarlo {

using Part = SiteModel::Draft::Part;

namespace {

QString folderWarning() { return tr("Links that people already have stop working. Quarlo does not redirect them."); }

QString publicWarning() {
    return tr("The public home page lists every public video on the site, so anyone who visits it can find them. "
              "Only viewers who sign in see the unlisted videos there.");
}

} // namespace

QString SiteSettingsView::warningTitle(const SiteModel::SaveWarnings& warnings) {
    if (warnings.changesPageFolder && warnings.makesHomePagePublic) return tr("Save the Site Settings?");
    return warnings.changesPageFolder ? tr("Change the Page Folder?") : tr("Make the Home Page Public?");
}

QString SiteSettingsView::warningMessage(const SiteModel::SaveWarnings& warnings) {
    if (warnings.changesPageFolder && warnings.makesHomePagePublic) return folderWarning() + " " + publicWarning();
    return warnings.changesPageFolder ? folderWarning() : publicWarning();
}

SiteSettingsView::SiteSettingsView(SiteSettingsContext* context, SiteModel* site, CatalogModel* catalog,
                                   QWidget* parent)
    : QWidget(parent), context_(context), site_(site) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column), 1);
    missingToken_ = new MissingTokenSection(context);
    summary_ = new SiteSummarySection(context->settings());
    readProblem_ = new SiteReadProblemSection(site);
    pageURLs_ = new PageURLsSection(site, context->settings());
    homePage_ = new HomePageSection(site, catalog, context->settings(), [held = QPointer(context)](const QUrl& url) {
        if (held && held->openURL) held->openURL(url);
    });
    column->addWidget(missingToken_);
    // The rest of the form, while this computer holds the site's credentials.
    body_ = new QWidget;
    auto* sections = new QVBoxLayout(body_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(column->spacing());
    for (QWidget* section : std::initializer_list<QWidget*>{summary_, readProblem_, pageURLs_, homePage_})
        sections->addWidget(section);
    column->addWidget(body_);
    column->addStretch();
    saveBar_ = new SiteSaveBar(site, Part::pages, [this] { requestSave(); });
    outer->addWidget(saveBar_);
    saveProblemAlert_ = new SiteSaveProblemAlert(site, this);

    connect(site, &SiteModel::savedChanged, this, &SiteSettingsView::refresh);
    connect(context, &SiteSettingsContext::credentialsChanged, this, &SiteSettingsView::refresh);
    connect(context, &SiteSettingsContext::settingsChanged, this, [this] {
        if (!context_) return;
        const SiteSettings& settings = context_->settings();
        summary_->setSite(settings);
        pageURLs_->setSettings(settings);
        homePage_->setSettings(settings);
        // A new bucket is read anew; the running read goes.
        if (isVisible() && readBucket_ != settings.bucket) startRead();
    });
    refresh();
}

void SiteSettingsView::refresh() {
    if (!context_ || !site_) return;
    const bool missing = context_->credentialsMissing();
    missingToken_->setVisible(missing);
    body_->setVisible(!missing);
    const bool hasSaved = site_->saved().has_value();
    pageURLs_->setVisible(hasSaved);
    homePage_->setVisible(hasSaved);
    saveBar_->setVisible(!missing);
}

void SiteSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) startRead();
}

void SiteSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The read belongs to the pane that shows; the model drops or resets what it began.
    read_.cancel();
    readBucket_.reset();
}

void SiteSettingsView::startRead() {
    if (!context_ || !site_) return;
    read_.cancel();
    readBucket_ = context_->settings().bucket;
    if (context_->credentialsMissing()) return;
    read_.start<void>(site_->read(), {});
}

void SiteSettingsView::requestSave() {
    if (!site_) return;
    const SiteModel::SaveWarnings warnings = site_->saveWarnings();
    if (!warnings.changesPageFolder && !warnings.makesHomePagePublic) {
        runToEnd(site_->save(Part::pages));
        return;
    }
    showWarnings(warnings);
}

void SiteSettingsView::showWarnings(const SiteModel::SaveWarnings& warnings) {
    if (warningAlert_) return;
    pendingSaveWarnings_ = warnings;
    QMessageBox* box = settingsAlert(QMessageBox::Warning, warningTitle(warnings), warningMessage(warnings), this);
    QPushButton* save = box->addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    connect(save, &QPushButton::clicked, this, [this] {
        if (site_) runToEnd(site_->save(Part::pages));
    });
    connect(box, &QDialog::finished, this, [this] {
        warningAlert_ = nullptr;
        pendingSaveWarnings_.reset();
    });
    warningAlert_ = box;
    box->open();
}

} // namespace Quarlo
