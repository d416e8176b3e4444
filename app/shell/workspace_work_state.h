// The work state of a site's workspace, as the Cloudflare pane reads it.
#pragma once

#include "settings/site_work_state.h"

#include <QPointer>

namespace Quarlo {

class SiteWorkspace;

class WorkspaceWorkState : public SiteWorkState {
    Q_OBJECT
public:
    explicit WorkspaceWorkState(SiteWorkspace* workspace, QObject* parent = nullptr);
    bool isBusy() override;

private:
    QPointer<SiteWorkspace> workspace_;
};

} // namespace Quarlo
