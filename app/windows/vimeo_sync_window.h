// The root of a site's Vimeo sync window: it shows the page of the model's phase, loads the
// model when the window opens, watches another computer's batch run while the plan is shown,
// and names the window after the site and the Vimeo account.
#pragma once

#include "bulk/batch_run_watch.h"
#include "common/window_id.h"
#include "vimeo/vimeo_sync_model.h"
#include "vimeo/vimeo_view_support.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace Quarlo {

class SiteWorkspace;

class VimeoSyncView : public QWidget {
    Q_OBJECT
public:
    enum class Page { missingToken, token, folderReading, reading, plan, run, end, problem };

    // `environment` brings the addresses, the file manager and the file chooser; the root adds
    // the site's parts.
    VimeoSyncView(SiteWorkspace* workspace, VimeoWindowEnvironment environment,
                  std::function<void(WindowID)> openWindow, QWidget* parent = nullptr);
    ~VimeoSyncView() override;

    Page page() const { return page_; }
    QWidget* pageView() const { return view_; }
    QString titleText() const;
    QString subtitleText() const;
    bool isWatching() const { return watching_ != nullptr; }
    const VimeoWindowEnvironment& environment() const { return environment_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void updateTitle();
    // Shows the new page that waits to paint at once, in place of the page before it.
    void showWaitingPage();

    QPointer<SiteWorkspace> workspace_;
    QPointer<VimeoSyncModel> sync_;
    VimeoWindowEnvironment environment_;
    std::function<void(WindowID)> openWindow_;
    Page page_ = Page::missingToken;
    VimeoSyncModel::Phase shownPhase_;
    QPointer<QWidget> view_;
    // Lets a new plan page paint once the rows on its screen are prepared, over the turns
    // after the one that made it (at most `turnsBeforePaint`), the page before it showing over
    // it until then.
    QTimer* paintLater_ = nullptr;
    QPointer<QWidget> leaving_;
    int turnsWaited_ = 0;
    static constexpr int turnsBeforePaint = 12;
    bool loaded_ = false;
    std::unique_ptr<BatchRunWatch::Watching> watching_;
};

} // namespace Quarlo
