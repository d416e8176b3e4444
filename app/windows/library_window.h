// The content of a site's library window: the site's library view on the workspace's models,
// the whole window as a drop target for a video or a spreadsheet, and the offer to upgrade the
// site once per run of the application.
#pragma once

#include "common/model_task.h"
#include "common/window_id.h"
#include "library/library_view.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Quarlo {

class SiteWorkspace;

class LibraryWindowContent : public QWidget {
    Q_OBJECT
public:
    struct Windows {
        // Opens the site's window of that identifier (the setup window without a value).
        std::function<void(WindowID)> open;
        // Opens the edit window of the video with that prefix.
        std::function<void(const std::string&)> openEditor;
    };

    LibraryWindowContent(SiteWorkspace* workspace, Windows windows, std::shared_ptr<UserDefaults> defaults,
                         QWidget* parent = nullptr);

    LibraryView* view() const { return view_; }
    bool isDropTargeted() const { return isDropTargeted_; }
    QMessageBox* upgradeAlert() const { return upgradeAlert_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The check for an upgrade while the window shows, again whenever the credentials become
    // held or missing.
    void runUpgradeTask();
    void showOffer();
    void setDropTargeted(bool targeted);

    QPointer<SiteWorkspace> workspace_;
    Windows windows_;
    LibraryView* view_;
    bool isDropTargeted_ = false;
    QPointer<QMessageBox> upgradeAlert_;
    ModelTask upgradeTask_;
    // Whether credentials were held when the upgrade task last started; none while hidden.
    std::optional<bool> upgradeKey_;
};

} // namespace Quarlo
