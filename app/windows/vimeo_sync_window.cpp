#include "windows/vimeo_sync_window.h"

#include "common/text.h"
#include "publish/site_publish_flow.h"
#include "publish/start_view.h"
#include "vimeo/vimeo_pages.h"
#include "vimeo/vimeo_plan_view.h"
#include "vimeo/vimeo_run_view.h"
#include "vimeo/vimeo_texts.h"
#include "workspace/site_workspace.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

VimeoSyncView::VimeoSyncView(SiteWorkspace* workspace, VimeoWindowEnvironment environment,
                             std::function<void(WindowID)> openWindow, QWidget* parent)
    : QWidget(parent), workspace_(workspace), sync_(workspace->vimeoSync()), environment_(std::move(environment)),
      openWindow_(std::move(openWindow)) {
    environment_.flow = workspace->flow();
    environment_.siteName = [site = QPointer<SiteWorkspace>(workspace)] {
        return site ? site->local().settings.displayName() : std::string();
    };
    setMinimumSize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(sync_, &VimeoSyncModel::phaseChanged, this, &VimeoSyncView::refresh);
    connect(sync_, &VimeoSyncModel::folderStatusChanged, this, &VimeoSyncView::refresh);
    connect(sync_, &VimeoSyncModel::selectionChanged, this, &VimeoSyncView::refresh);
    connect(workspace, &SiteWorkspace::credentialsChanged, this, &VimeoSyncView::refresh);
    connect(workspace, &SiteWorkspace::localChanged, this, &VimeoSyncView::refresh);
    paintLater_ = new QTimer(this);
    paintLater_->setSingleShot(true);
    paintLater_->setInterval(0);
    connect(paintLater_, &QTimer::timeout, this, [this] {
        const auto* plan = qobject_cast<VimeoPlanView*>(view_.data());
        if (plan && plan->table()->isPreparingShownRows() && ++turnsWaited_ < turnsBeforePaint) {
            paintLater_->start();
            return;
        }
        showWaitingPage();
    });
    // What the start refusal reads: a publish, a bulk upload, another computer's run.
    const auto refusalChanged = [this] {
        if (auto* plan = qobject_cast<VimeoPlanView*>(view_.data())) plan->refresh();
    };
    connect(workspace->flow(), &PublishFlow::screenChanged, this, refusalChanged);
    connect(workspace, &SiteWorkspace::batchRunningChanged, this, refusalChanged);
    connect(workspace->batchRunWatch(), &BatchRunWatch::runChanged, this, refusalChanged);
    refresh();
}

VimeoSyncView::~VimeoSyncView() = default;

QString VimeoSyncView::titleText() const {
    if (!workspace_) return tr("Vimeo Sync");
    return tr("Vimeo Sync") + QStringLiteral(" \u2014 ") + qText(workspace_->local().settings.displayName());
}

QString VimeoSyncView::subtitleText() const {
    return sync_ ? qText(vimeoSyncSubtitle(sync_->phase().plan())) : QString();
}

void VimeoSyncView::updateTitle() {
    // The title bar has one line: the subtitle follows the title.
    QString title = titleText();
    if (const QString subtitle = subtitleText(); !subtitle.isEmpty()) title += QStringLiteral(" \u2014 ") + subtitle;
    if (window() != this) window()->setWindowTitle(title);
}

void VimeoSyncView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTitle();
    if (loaded_ || !workspace_ || !sync_) return;
    loaded_ = true;
    if (workspace_->holdsCredentials()) sync_->load();
}

void VimeoSyncView::showWaitingPage() {
    paintLater_->stop();
    if (leaving_) delete leaving_.data();
    if (view_) view_->setUpdatesEnabled(true);
}

void VimeoSyncView::refresh() {
    if (!workspace_ || !sync_) return;
    const VimeoSyncModel::Phase& phase = sync_->phase();
    Page page = Page::missingToken;
    if (!workspace_->holdsCredentials())
        page = Page::missingToken;
    else if (phase.is<VimeoSyncModel::Phase::NeedsToken>())
        page = Page::token;
    else if (phase.is<VimeoSyncModel::Phase::Planning>())
        page =
            std::holds_alternative<VimeoFolderStatus::Reading>(sync_->folderStatus().value) && sync_->selection().folder
                ? Page::folderReading
                : Page::reading;
    else if (phase.is<VimeoPlan>())
        page = Page::plan;
    else if (phase.is<VimeoRunState>())
        page = Page::run;
    else if (phase.is<VimeoEndState>())
        page = Page::end;
    else
        page = Page::problem;

    // The watch of another computer's run lives as long as the plan page.
    if (page == Page::plan && !watching_) watching_ = workspace_->batchRunWatch()->watch();
    if (page != Page::plan) watching_.reset();

    // A page that shows its phase's value is made again for a new value; the others follow it.
    const bool sameValue = (page != Page::end && page != Page::problem) || phase == shownPhase_;
    if (view_ && page == page_ && sameValue) {
        updateTitle();
        return;
    }
    page_ = page;
    // Only the pages that show their phase's value keep a copy of it: the others would copy a
    // long plan for nothing.
    shownPhase_ = page == Page::end || page == Page::problem ? phase : VimeoSyncModel::Phase();
    showWaitingPage();
    // The page shown so far stays over a new plan page until that one can paint.
    QPointer<QWidget> leaving = view_;
    const bool paintsLater = page == Page::plan && isVisible() && leaving;
    if (leaving && !paintsLater) delete leaving.data();
    QWidget* view = nullptr;
    switch (page) {
    case Page::missingToken: {
        PageEnvironment pageEnvironment;
        pageEnvironment.flow = workspace_ ? workspace_->flow() : nullptr;
        pageEnvironment.openWindow = openWindow_;
        pageEnvironment.openURL = environment_.openURL;
        view = new MissingTokenView(pageEnvironment);
        break;
    }
    case Page::token: view = new VimeoTokenView(sync_, environment_); break;
    case Page::folderReading:
        view = new VimeoProgressPage(tr("Reading the files in \u201C%1\u201D\u2026")
                                         .arg(QString::fromStdString(sync_->selection().folder->filename().string())));
        break;
    case Page::reading: view = new VimeoReadingView(sync_); break;
    case Page::plan: view = new VimeoPlanView(sync_, environment_); break;
    case Page::run: view = new VimeoRunView(sync_, environment_); break;
    case Page::end: view = new VimeoEndView(sync_, *phase.as<VimeoEndState>(), environment_); break;
    case Page::problem: view = new VimeoProblemView(sync_, *phase.as<VimeoProblem>()); break;
    }
    view_ = view;
    layout()->addWidget(view);
    if (paintsLater) {
        // The plan page is made and laid out on this turn, its table prepares the rows on
        // screen over the next few, and then it is painted in place of the page before, which
        // shows until then: each of those turns stays short.
        layout()->removeWidget(leaving);
        leaving->raise();
        leaving_ = leaving;
        view->setUpdatesEnabled(false);
        turnsWaited_ = 0;
        paintLater_->start();
    }
    updateTitle();
}

} // namespace Quarlo
