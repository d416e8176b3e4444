#include "shell/workspace_work_state.h"

#include "workspace/site_workspace.h"

namespace Quarlo {

WorkspaceWorkState::WorkspaceWorkState(SiteWorkspace* workspace, QObject* parent)
    : SiteWorkState(parent), workspace_(workspace) {
    connect(workspace, &PublishFlow::screenChanged, this, &SiteWorkState::busyChanged);
    connect(workspace, &PublishFlow::batchRunningChanged, this, &SiteWorkState::busyChanged);
}

bool WorkspaceWorkState::isBusy() {
    return workspace_ && (workspace_->screen().isBusy() || workspace_->isBatchRunning());
}

} // namespace Quarlo
