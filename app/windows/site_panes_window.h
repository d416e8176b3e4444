// The embedding, audio, collaborators and Cloudflare panes as the Site Settings window's root
// makes them over a site's workspace, and the work state that the Cloudflare pane reads of it.
#pragma once

#include "settings/site_settings_context.h"
#include "settings/site_work_state.h"

#include <QPointer>
#include <QWidget>

namespace Quarlo {

class SiteWorkspace;

// A video in work in the upload window, or a batch run, of the workspace's site.
class WorkspaceWorkState : public SiteWorkState {
    Q_OBJECT
public:
    explicit WorkspaceWorkState(SiteWorkspace* workspace, QObject* parent = nullptr);
    bool isBusy() override;

private:
    QPointer<SiteWorkspace> workspace_;
};

QWidget* makeEmbeddingPane(SiteSettingsContext* context, SiteWorkspace* workspace);
QWidget* makeAudioPane(SiteSettingsContext* context, SiteWorkspace* workspace);
QWidget* makeCollaboratorsPane(SiteSettingsContext* context, SiteWorkspace* workspace);
QWidget* makeCloudflarePane(SiteSettingsContext* context, SiteWorkspace* workspace);

} // namespace Quarlo
