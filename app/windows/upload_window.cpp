#include "windows/upload_window.h"

#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "media/subtitle_file.h"
#include "publish/confirm_view.h"
#include "publish/failure_view.h"
#include "publish/poster_review_view.h"
#include "publish/published_view.h"
#include "publish/publishing_view.h"
#include "publish/replacement_confirm_view.h"
#include "publish/site_publish_flow.h"
#include "publish/start_view.h"
#include "services/bulk_service.h"
#include "widgets/drop_target.h"
#include "widgets/file_choosers.h"
#include "workspace/site_workspace.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

namespace PublishDropDestination {

bool drop(SiteWorkspace* site, const PageEnvironment& environment, const std::vector<QUrl>& urls) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return false;
    const std::string extension = lowercased(files.front().extension().string());
    if (!extension.empty() && bulkSheetExtensions().count(extension.substr(1))) {
        // The bulk upload window opens the sheet.
        site->bulkUpload()->open(files.front());
        if (environment.openWindow) environment.openWindow(WindowID::bulkUpload);
        return true;
    }
    if (!site->flow()->open(files)) return false;
    if (environment.openWindow) environment.openWindow(WindowID::upload);
    return true;
}

bool canTake(SiteWorkspace* workspace) {
    const Screen& screen = workspace->flow()->screen();
    return workspace->flow()->canOpenVideo() || screen.is<Screen::Inspecting>() || screen.is<ConfirmState>() ||
           screen.is<ReplacementConfirmState>();
}

} // namespace PublishDropDestination

UploadView::UploadView(SiteWorkspace* workspace, PageEnvironment environment, QWidget* parent)
    : QWidget(parent), workspace_(workspace), environment_(std::move(environment)) {
    environment_.flow = workspace->flow();
    setMinimumSize(480, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    border_ = new DropOutline(this, 14);
    new DropTarget(
        this, [this](bool targeted) { setDropTargeted(targeted); },
        [this](const std::vector<QUrl>& urls) { return PublishDropDestination::drop(workspace_, environment_, urls); });
    SiteWorkspace* site = workspace_.data();
    connect(site->flow(), &PublishFlow::screenChanged, this, &UploadView::showPage);
    connect(site, &SiteWorkspace::credentialsChanged, this, &UploadView::showPage);
    connect(site->flow(), &PublishFlow::isChoosingVideoChanged, this, &UploadView::presentImporter);
    connect(site, &SiteWorkspace::localChanged, this, [this] {
        if (window() != this) window()->setWindowTitle(windowTitleText());
    });
    showPage();
}

UploadView::~UploadView() = default;

QString UploadView::windowTitleText() const {
    return tr("Upload") + QStringLiteral(" \u2014 ") + qText(workspace_.data()->local().settings.displayName());
}

void UploadView::showPage() {
    SiteWorkspace* site = workspace_.data();
    const Screen& screen = site->flow()->screen();
    const int index = static_cast<int>(screen.value().index());
    const bool hasToken = site->holdsCredentials();
    // A page of the same case takes the new state; another case gets its own page.
    // The start page differs by whether the site holds its token.
    const int variant = screen.is<Screen::Start>() && hasToken ? 1 : 0;
    if (pages_.shows(index, variant)) {
        if (auto* confirm = pages_.as<ConfirmView>()) return confirm->setState(*screen.as<ConfirmState>());
        if (auto* replace = pages_.as<ReplacementConfirmView>())
            return replace->setState(*screen.as<ReplacementConfirmState>());
        if (auto* publishing = pages_.as<PublishingView>()) return publishing->setState(*screen.as<PublishingState>());
        if (auto* review = pages_.as<PosterReviewView>()) return review->setState(*screen.as<PosterReviewState>());
        if (screen.is<Screen::Start>()) return;
    }
    QWidget* page = nullptr;
    if (screen.is<Screen::Start>()) {
        if (!hasToken) {
            page = new MissingTokenView(environment_);
        } else {
            auto* start = new StartView(environment_);
            start->setDropTargeted(isDropTargeted_ && site->flow()->canOpenVideo());
            page = start;
        }
    } else if (const auto* inspecting = screen.as<Screen::Inspecting>()) {
        page = new InspectingView(inspecting->file);
    } else if (const auto* confirm = screen.as<ConfirmState>()) {
        page = new ConfirmView(environment_, *confirm);
    } else if (const auto* replacement = screen.as<ReplacementConfirmState>()) {
        page = new ReplacementConfirmView(environment_, *replacement);
    } else if (const auto* publishing = screen.as<PublishingState>()) {
        page = new PublishingView(environment_, *publishing);
    } else if (const auto* review = screen.as<PosterReviewState>()) {
        page = new PosterReviewView(environment_, *review);
    } else if (const auto* published = screen.as<PublishedState>()) {
        page = new PublishedView(environment_, *published);
    } else if (const auto* failure = screen.as<Failure>()) {
        page = new FailureView(environment_, *failure);
    }
    pages_.replace(page, index, variant);
    border_->raise();
    update();
}

void UploadView::setDropTargeted(bool targeted) {
    isDropTargeted_ = targeted;
    SiteWorkspace* site = workspace_.data();
    if (auto* start = pages_.as<StartView>()) start->setDropTargeted(targeted && site->flow()->canOpenVideo());
    // The start page shows its own highlight.
    const bool showsBorder = !site->flow()->screen().is<Screen::Start>();
    border_->setVisible(showsBorder && targeted && PublishDropDestination::canTake(site));
    border_->raise();
}

void UploadView::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

void UploadView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this) window()->setWindowTitle(windowTitleText());
    presentImporter();
}

void UploadView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closes (not only minimised): the workspace ends what the window alone showed,
    // once the window has finished hiding its views.
    if (!window()->isVisible() && !window()->isMinimized())
        QTimer::singleShot(0, workspace_.data(), [site = QPointer<SiteWorkspace>(workspace_.data())] {
            if (site) site->flow()->uploadWindowDidClose();
        });
}

void UploadView::presentImporter() {
    SiteWorkspace* site = workspace_.data();
    if (!site->flow()->isChoosingVideo() || importer_ || !isVisible()) return;
    QFileDialog* importer = makeFileChooser(this, tr("Choose Video\u2026"), ChosenFileKind::video);
    connect(importer, &QFileDialog::fileSelected, this, [site = QPointer<SiteWorkspace>(site)](const QString& file) {
        if (site) site->flow()->openVideo(file.toStdString(), {});
    });
    connect(importer, &QObject::destroyed, this, [site = QPointer<SiteWorkspace>(site)] {
        if (site) site->flow()->setChoosingVideo(false);
    });
    importer_ = importer;
    openAboveItsWindow(importer);
}

} // namespace Quarlo
