#include "windows/site_settings_window.h"

#include "common/text.h"
#include "publish/site_publish_flow.h"
#include "settings/design_settings_view.h"
#include "settings/player_settings_sections.h"
#include "settings/site_check_view.h"
#include "settings/site_settings_view.h"
#include "settings/viewers_view.h"
#include "settings/vimeo_settings_view.h"
#include "windows/site_panes_window.h"
#include "workspace/site_workspace.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Quarlo {

using Tab = SiteSettingsTabs::Tab;

SiteSettingsContext* makeSiteSettingsContext(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                                             std::function<void(const QUrl&)> openURL, QObject* parent) {
    auto* context = new SiteSettingsContext(workspace->local().settings, !workspace->holdsCredentials(), parent);
    QPointer<SiteWorkspace> held(workspace);
    context->setUpAgain = [held] {
        if (held) held->flow()->setUpAgain();
    };
    context->openWindow = std::move(openWindow);
    context->openURL = std::move(openURL);
    QObject::connect(workspace, &SiteWorkspace::localChanged, context,
                     [context, held] { context->setSettings(held->local().settings); });
    QObject::connect(workspace, &SiteWorkspace::credentialsChanged, context,
                     [context, held] { context->setCredentialsMissing(!held->holdsCredentials()); });
    return context;
}

QWidget* makeSiteCheckWindowContent(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                                    std::function<void(const QUrl&)> openURL) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    SiteSettingsContext* context =
        makeSiteSettingsContext(workspace, std::move(openWindow), std::move(openURL), holder);
    auto* view = new SiteCheckView(context, workspace->site(), [holder] { holder->window()->close(); });
    layout->addWidget(view);
    holder->setWindowTitle(view->windowTitleText());
    return holder;
}

SiteSettingsWindowRoot::SiteSettingsWindowRoot(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                                               std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
    context_ = makeSiteSettingsContext(workspace, std::move(openWindow), std::move(openURL), this);
    std::map<Tab, QWidget*> panes;
    panes[Tab::site] = new SiteSettingsView(context_, workspace->site(), workspace->catalog());
    // The panes of the other tabs.
    panes[Tab::design] = new DesignSettingsView(context_, workspace->page());
    panes[Tab::embedding] = makeEmbeddingPane(context_, workspace);
    panes[Tab::audio] = makeAudioPane(context_, workspace);
    panes[Tab::collaborators] = makeCollaboratorsPane(context_, workspace);
    panes[Tab::cloudflare] = makeCloudflarePane(context_, workspace);
    panes[Tab::player] = new PlayerSettingsView(context_, workspace->page());
    panes[Tab::viewers] = new ViewersView(context_, workspace->viewers());
    panes[Tab::vimeo] = new VimeoSettingsView(workspace->vimeoSync(), [opener = context_->openWindow] {
        if (opener) opener(WindowID::vimeoSync);
    });
    tabs_ = new SiteSettingsTabs(std::move(panes));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    connect(context_, &SiteSettingsContext::settingsChanged, this, &SiteSettingsWindowRoot::updateTitle);
    setWindowTitle(windowTitleText());
}

QString SiteSettingsWindowRoot::windowTitleText() const {
    return tr("Site Settings") + QStringLiteral(" \u2014 ") + qText(context_->settings().displayName());
}

void SiteSettingsWindowRoot::updateTitle() {
    setWindowTitle(windowTitleText());
    if (window() != this) window()->setWindowTitle(windowTitleText());
}

void SiteSettingsWindowRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTitle();
}

} // namespace Quarlo
