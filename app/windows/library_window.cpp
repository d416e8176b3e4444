#include "windows/library_window.h"

#include "common/file_manager.h"
#include "common/overloaded.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "library/library_refresh_views.h"
#include "publish/replacement_confirm_view.h"
#include "publish/site_publish_flow.h"
#include "settings/site_model.h"
#include "windows/upload_window.h"
#include "workspace/site_workspace.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

PageEnvironment pageEnvironment(SiteWorkspace* workspace, const LibraryWindowContent::Windows& windows) {
    PageEnvironment environment;
    environment.flow = workspace->flow();
    environment.openWindow = windows.open;
    environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return environment;
}

} // namespace

namespace {

// The upgrade check waits for credentials the site can be read with: a keyring still being read, or one that did not
// answer, gives none (asking the site then would only start another read of the keyring).
bool credentialsUsable(const SiteWorkspace* workspace) {
    using Status = SiteWorkspace::CredentialStatus;
    const auto& value = workspace->credentials().value;
    return std::holds_alternative<Status::Loaded>(value) || std::holds_alternative<Status::Stored>(value);
}

} // namespace

LibraryWindowContent::LibraryWindowContent(SiteWorkspace* workspace, Windows windows,
                                           std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), workspace_(workspace), windows_(std::move(windows)) {
    setAcceptDrops(true);
    LibraryViewEnvironment environment;
    environment.library = workspace->library();
    environment.flow = workspace->flow();
    environment.defaults = std::move(defaults);
    QPointer<SiteWorkspace> site(workspace);
    environment.credentialsMissing = [site] { return site && !site->holdsCredentials(); };
    environment.credentialsReading = [site] { return site && site->isReadingCredentials(); };
    environment.credentialsProblem = [site]() -> std::optional<std::string> {
        const auto* unreadable =
            site ? std::get_if<SiteWorkspace::CredentialStatus::Unreadable>(&site->credentials().value) : nullptr;
        if (!unreadable) return std::nullopt;
        return unreadable->message;
    };
    environment.readCredentialsAgain = [site] {
        if (site) site->readCredentials();
    };
    environment.openEditor = [open = windows_.openEditor](const LibraryEntry& entry) { open(entry.prefix); };
    environment.openUpload = [open = windows_.open] { open(WindowID::upload); };
    environment.openSiteSettings = [open = windows_.open] { open(WindowID::siteSettings); };
    environment.replaceVideo = [this, site](const LibraryEntry& entry) {
        if (site)
            chooseReplacementFile(
                entry, pageEnvironment(site, windows_), [] {}, this);
    };
    environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.revealFile = revealInFileManager;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new LibraryView(std::move(environment), this);
    layout->addWidget(view_);
    connect(workspace, &SiteWorkspace::credentialsChanged, view_, &LibraryView::credentialsChanged);
    connect(workspace, &SiteWorkspace::credentialsChanged, this, [this] {
        if (upgradeKey_ && workspace_ && *upgradeKey_ != credentialsUsable(workspace_)) runUpgradeTask();
    });
    connect(workspace->site(), &SiteModel::siteCheckOfferChanged, this, &LibraryWindowContent::showOffer);
    showOffer();
}

void LibraryWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runUpgradeTask();
}

void LibraryWindowContent::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    upgradeTask_.cancel();
    upgradeKey_.reset();
}

void LibraryWindowContent::runUpgradeTask() {
    upgradeTask_.cancel();
    if (!workspace_) return;
    upgradeKey_ = credentialsUsable(workspace_);
    if (!*upgradeKey_) return;
    // The site model decides once per run whether to offer a check; the offer shows below.
    upgradeTask_.start<void>(workspace_->site()->checkForUpgrade(), {});
}

void LibraryWindowContent::showOffer() {
    if (!workspace_) return;
    SiteModel* site = workspace_->site();
    const auto& offer = site->siteCheckOffer();
    if (!offer) {
        if (upgradeAlert_) upgradeAlert_->close();
        return;
    }
    if (upgradeAlert_) return;
    const QString message = std::visit(
        Overloaded{
            [](const SiteModel::SiteCheckOffer::NewAppVersion&) {
                return tr("This is a new version of Quarlo. An upgrade checks the Cloudflare settings of your site and "
                          "repairs what is not in place. It takes a moment and asks you to allow the "
                          "use of the token.");
            },
            [](const SiteModel::SiteCheckOffer::NewerWorker& newer) {
                const QString installed = newer.installed ? qText(*newer.installed) : tr("an unknown version");
                return tr("Quarlo has a newer page Worker, version %1. Your site has %2. An upgrade updates the "
                          "Worker, checks the Cloudflare settings of your site and repairs what is not in place. It "
                          "takes a moment and asks you to allow the use of the token.")
                    .arg(qText(newer.available), installed);
            },
        },
        offer->value);
    auto* box = libraryAlert(QMessageBox::Question, tr("Upgrade Your Site?"), message, window());
    QPushButton* upgrade = box->addButton(tr("Upgrade"), QMessageBox::AcceptRole);
    QPushButton* notNow = box->addButton(tr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(upgrade);
    box->setEscapeButton(notNow);
    QPointer<SiteModel> model(site);
    connect(upgrade, &QPushButton::clicked, this, [this, model] {
        windows_.open(WindowID::siteCheck);
        // The check goes on when the library window closes.
        if (model) QuarloCore::spawn<void>(model->checkSite(), {}, boost::asio::any_io_executor(mainExecutor()));
    });
    // However the alert closes, the offer goes.
    connect(box, &QDialog::finished, this, [model] {
        if (model) model->setSiteCheckOffer(std::nullopt);
    });
    upgradeAlert_ = box;
    box->open();
}

void LibraryWindowContent::setDropTargeted(bool targeted) {
    if (isDropTargeted_ == targeted) return;
    isDropTargeted_ = targeted;
    update();
}

void LibraryWindowContent::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls() || !workspace_) return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void LibraryWindowContent::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void LibraryWindowContent::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    if (!workspace_) return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (PublishDropDestination::drop(workspace_, pageEnvironment(workspace_, windows_),
                                     std::vector<QUrl>(urls.begin(), urls.end())))
        event->acceptProposedAction();
}

void LibraryWindowContent::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!isDropTargeted_ || !workspace_ || !PublishDropDestination::canTake(workspace_)) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

} // namespace Quarlo
