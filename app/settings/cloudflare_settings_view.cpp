#include "settings/cloudflare_settings_view.h"

#include "common/formatting.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "settings/site_pane_sections.h"
#include "settings/site_work_state.h"
#include "widgets/busy_indicator.h"
#include "widgets/destructive_button.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// A value beside a busy indicator, one of which shows.
QWidget* valueCell(QWidget** busy, QLabel** text) {
    auto* cell = new QWidget;
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    *busy = busyIndicator();
    line->addWidget(*busy);
    *text = new QLabel;
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(*text);
    line->addStretch(1);
    return cell;
}

} // namespace

CloudflareSettingsView::CloudflareSettingsView(SiteSettingsContext* context, SiteModel* site, SiteWorkState* work,
                                               std::shared_ptr<SetupService> service, QWidget* parent)
    : SitePane(context, site, parent), work_(work) {
    addAccessSections();

    pageWorker_ = new FormSection(tr("Page Worker"));
    pageWorker_->addRow(tr("Version of the site"), valueCell(&siteVersionBusy_, &siteVersion_));
    pageWorker_->addRow(tr("Version in Quarlo"), valueCell(&appVersionBusy_, &appVersion_));
    auto* upgradeRow = new QWidget;
    auto* upgradeLine = new QHBoxLayout(upgradeRow);
    upgradeLine->setContentsMargins(0, 0, 0, 0);
    newerWorker_ = symbolLine("arrow.down.circle", {}, tr("A newer page Worker is available."));
    upgradeLine->addWidget(newerWorker_, 1, Qt::AlignVCenter);
    upgrade_ = new QPushButton(tr("Upgrade\u2026"));
    upgrade_->setAutoDefault(false);
    upgradeLine->addWidget(upgrade_, 0, Qt::AlignRight | Qt::AlignVCenter);
    pageWorker_->addRow(upgradeRow);
    pageWorkerFooter_ = pageWorker_->addFooterText({});

    thisComputer_ = new FormSection(tr("This Computer"));
    tokenState_ = new QLabel;
    // Beside its long label the state wraps, so that the pane fits the window's width.
    tokenState_->setWordWrap(true);
    thisComputer_->addRow(tr("Cloudflare Account API Token"), tokenState_);
    auto* removeRow = new QWidget;
    auto* removeLine = new QHBoxLayout(removeRow);
    removeLine->setContentsMargins(0, 0, 0, 0);
    removing_ = loadingRow(tr("Removing\u2026"));
    removeLine->addWidget(removing_, 0, Qt::AlignVCenter);
    removeLine->addStretch(1);
    remove_ = new DestructiveButton(tr("Remove from This Computer\u2026"));
    remove_->setAutoDefault(false);
    removeLine->addWidget(remove_, 0, Qt::AlignVCenter);
    thisComputer_->addRow(removeRow);
    thisComputer_->addFooterText(
        tr("This computer needs the Cloudflare Account API Token to upgrade the site, to invite collaborators, to "
           "revoke tokens and to change the other sites. Quarlo asks you to allow each use "
           "of the token."));
    removalFooter_ = thisComputer_->addFooterText({});

    sections()->addWidget(pageWorker_);
    sections()->addWidget(thisComputer_);
    sections()->addStretch(1);

    connect(upgrade_, &QPushButton::clicked, this, &CloudflareSettingsView::upgrade);
    connect(remove_, &QPushButton::clicked, this, &CloudflareSettingsView::confirmRemoval);
    connect(context, &SiteSettingsContext::credentialsChanged, this, &CloudflareSettingsView::refresh);
    connect(site, &SiteModel::siteReadChanged, this, &CloudflareSettingsView::refresh);
    connect(site, &SiteModel::hasSetupTokenChanged, this, &CloudflareSettingsView::refresh);
    connect(site, &SiteModel::siteCheckChanged, this, &CloudflareSettingsView::refresh);
    connect(site, &SiteModel::removalChanged, this, &CloudflareSettingsView::refresh);
    connect(site, &SiteModel::removalChanged, this, &CloudflareSettingsView::refreshFailureAlert);
    if (work) connect(work, &SiteWorkState::busyChanged, this, &CloudflareSettingsView::refresh);

    // The bundle's version is read from the application's files once, away from the main thread.
    QPointer<CloudflareSettingsView> self(this);
    QuarloCore::spawnTask(
        [service]() -> Async<std::string> { co_return service ? service->workerBundleVersion() : std::string(); },
        [self](QuarloCore::Outcome<std::string> outcome) {
            if (!self) return;
            self->bundleVersion_ = outcome.succeeded() ? *outcome.value : modelText("Unknown");
            self->refresh();
        },
        boost::asio::any_io_executor(mainExecutor()));
    refresh();
    refreshFailureAlert();
}

bool CloudflareSettingsView::isBusy() const { return work_ && work_->isBusy(); }

void CloudflareSettingsView::upgrade() {
    if (!site_ || !context_) return;
    if (context_->openWindow) context_->openWindow(WindowID::siteCheck);
    runToEnd(site_->checkSite());
}

void CloudflareSettingsView::confirmRemoval() {
    if (!site_ || confirmation_) return;
    const QString message =
        site_->hasSetupToken()
            ? tr("Quarlo revokes the R2 API Token of this computer in Cloudflare, then deletes the tokens from the "
                 "keyring. Quarlo asks you to allow this first.")
            : tr("Quarlo deletes the R2 API Token from the keyring. The token stays valid in Cloudflare. To revoke it, "
                 "use Collaborators on a computer that has the Cloudflare Account API Token.");
    QMessageBox* box = settingsAlert(QMessageBox::Warning, tr("Remove the Site from This Computer?"), message, this);
    QPushButton* remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<SiteModel> held(site_);
    connect(box, &QMessageBox::buttonClicked, this, [held, remove](QAbstractButton* clicked) {
        if (clicked == remove && held) runToEnd(held->remove(true));
    });
    confirmation_ = box;
    box->open();
}

void CloudflareSettingsView::refreshFailureAlert() {
    const auto* failed = site_ ? std::get_if<SiteModel::Activity::Failed>(&site_->removal().value) : nullptr;
    if (!failed) {
        if (failureAlert_) failureAlert_->close();
        return;
    }
    if (failureAlert_) return;
    QMessageBox* box = settingsAlert(
        QMessageBox::Warning, tr("Cannot Remove the Site from This Computer"),
        tr("Quarlo could not revoke the R2 API Token of this computer: %1 Quarlo can still delete the tokens from this "
           "computer. The R2 API Token then stays valid until you revoke it in the dashboard.")
            .arg(qText(failed->message)),
        this);
    QPushButton* removeOnly = box->addButton(tr("Remove from This Computer Only"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<SiteModel> held(site_);
    connect(box, &QMessageBox::buttonClicked, this, [held, removeOnly](QAbstractButton* clicked) {
        if (clicked == removeOnly && held) {
            // The failure gives way to the new removal, which the alert does not wait for.
            held->dismissRemovalFailure();
            runToEnd(held->remove(false));
        }
    });
    connect(box, &QDialog::finished, this, [held] {
        if (held) held->dismissRemovalFailure();
    });
    failureAlert_ = box;
    box->open();
}

void CloudflareSettingsView::refresh() {
    if (!context_ || !site_) return;
    const bool missing = showAccess();
    pageWorker_->setVisible(!missing);

    const SiteModel::SiteRead& read = site_->siteRead();
    const SiteRecord* record = read.record();
    const bool reading = std::holds_alternative<SiteModel::SiteRead::NotRead>(read.value) ||
                         std::holds_alternative<SiteModel::SiteRead::Reading>(read.value);
    siteVersionBusy_->setVisible(reading);
    siteVersion_->setVisible(!reading);
    if (record)
        siteVersion_->setText(record->workerVersion ? qText(*record->workerVersion) : tr("None"));
    else
        siteVersion_->setText(tr("Unknown"));
    appVersionBusy_->setVisible(!bundleVersion_);
    appVersion_->setVisible(bundleVersion_.has_value());
    appVersion_->setText(bundleVersion_ ? qText(*bundleVersion_) : QString());
    newerWorker_->setVisible(record && bundleVersion_ && versionIsOlder(record->workerVersion, *bundleVersion_));
    const bool hasToken = site_->hasSetupToken();
    const bool checking = site_->siteCheck() && site_->siteCheck()->isRunning;
    upgrade_->setEnabled(hasToken && !checking);
    pageWorkerFooter_->setText(
        hasToken ? tr("The page Worker shows the player pages. An upgrade looks at each Cloudflare setting of your "
                      "site, repairs what is not in place and updates the page Worker when Quarlo has a newer one. "
                      "It asks you to allow the use of the token.")
                 : tr("This computer has no Cloudflare Account API Token. A computer with the Cloudflare Account API "
                      "Token can upgrade the site."));

    tokenState_->setText(hasToken ? tr("On this computer, in the keyring") : tr("Not on this computer"));
    const bool removing = std::holds_alternative<SiteModel::Activity::Running>(site_->removal().value);
    const bool busy = isBusy();
    removing_->setVisible(removing);
    remove_->setEnabled(!busy && !removing);
    removalFooter_->setText(busy ? tr("Wait until the current video is published.")
                                 : tr("When you remove the site from this computer, the site and its videos stay in "
                                      "Cloudflare. You can add the site to this computer again later."));
}

} // namespace Quarlo
