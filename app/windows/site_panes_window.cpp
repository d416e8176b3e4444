#include "windows/site_panes_window.h"

#include "publish/site_publish_flow.h"
#include "settings/audio_settings_view.h"
#include "settings/cloudflare_settings_view.h"
#include "settings/collaborators_view.h"
#include "settings/embedding_settings_view.h"
#include "workspace/site_workspace.h"

namespace Quarlo {

WorkspaceWorkState::WorkspaceWorkState(SiteWorkspace* workspace, QObject* parent)
    : SiteWorkState(parent), workspace_(workspace) {
    connect(workspace->flow(), &PublishFlow::screenChanged, this, &SiteWorkState::busyChanged);
    connect(workspace, &SiteWorkspace::batchRunningChanged, this, &SiteWorkState::busyChanged);
}

bool WorkspaceWorkState::isBusy() {
    return workspace_ && (workspace_->flow()->screen().isBusy() || workspace_->isBatchRunning());
}

QWidget* makeEmbeddingPane(SiteSettingsContext* context, SiteWorkspace* workspace) {
    return new EmbeddingSettingsView(context, workspace->site());
}

QWidget* makeAudioPane(SiteSettingsContext* context, SiteWorkspace* workspace) {
    return new AudioSettingsView(context, workspace->site());
}

QWidget* makeCollaboratorsPane(SiteSettingsContext* context, SiteWorkspace* workspace) {
    return new CollaboratorsView(context, workspace->site());
}

QWidget* makeCloudflarePane(SiteSettingsContext* context, SiteWorkspace* workspace) {
    auto* work = new WorkspaceWorkState(workspace);
    auto* pane = new CloudflareSettingsView(context, workspace->site(), work, workspace->setup());
    work->setParent(pane);
    return pane;
}

} // namespace Quarlo
