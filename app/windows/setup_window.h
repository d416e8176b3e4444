// The root of the "setup" window: the open setup of the application model, page by page, under
// the window's title. When the setup ends it opens the site's library window (when the site is
// on this computer) and closes; with no setup to show it closes at once; closing the window
// closes the setup unless its run is running.
#pragma once

#include "common/window_id.h"
#include "services/site_storage.h"
#include "setup/setup_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Quarlo {

class AppModel;
class SetupModel;

class SetupWindowView : public QWidget {
    Q_OBJECT
public:
    // Opens a window by its identifier, with a site as its value or none.
    using OpenWindow = std::function<void(WindowID, const std::optional<SiteID>&)>;
    // `openURL` opens an address in the default browser (by default through the desktop).
    SetupWindowView(AppModel* app, OpenWindow openWindow, std::function<void(const QUrl&)> openURL = {},
                    QWidget* parent = nullptr);
    ~SetupWindowView() override;

    // The pages of the open setup; null while there is none.
    SetupView* setupView() const { return view_; }
    // "Set Up Again — " and the site's name for a site set up again, else "Set Up a Site".
    QString windowTitleText() const;
    // 560 wide and as tall as the page shown needs, within the screen's room.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupDidChange();
    void showSetup();
    void dismiss();
    // The height of the view that shows the whole page, within the screen's room.
    int fittingHeight() const;
    // Gives the window the height of its page: a new page's whatever it was, a new state of the
    // page more where it needs more, and less where it needs less than before, unless the user
    // is typing.
    void fitWindow(bool newPage);

    QPointer<AppModel> app_;
    OpenWindow openWindow_;
    std::function<void(const QUrl&)> openURL_;
    QPointer<SetupView> view_;
    std::shared_ptr<SetupModel> shown_;
    std::optional<SiteID> site_;
    // The height the window last fitted its page to.
    std::optional<int> fitted_;
    bool hasAppeared_ = false;
    bool dismissing_ = false;
};

} // namespace Quarlo
