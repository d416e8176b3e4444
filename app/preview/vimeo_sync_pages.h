// The pages of the Vimeo sync window in the preview: the simulated account each page needs,
// and the steps that drive the window there.
#pragma once

#include "services/batch_run_service.h"
#include "services/vimeo_stores.h"
#include "simulation/fake_vimeo_sync_service.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

class SiteWorkspace;

// The pages, as PAGE or PAGE:STATE.
const std::vector<std::string>& vimeoSyncPages();

// The simulated services of a page.
struct VimeoPreviewServices {
    FakeVimeoSyncService::Configuration configuration;
    FakeVimeoSyncService::State state;
    std::shared_ptr<VimeoTokenStore> tokens;
    std::shared_ptr<VimeoSelectionStore> selections;
    std::optional<ActiveBatchRun> otherRun;
};
VimeoPreviewServices vimeoPreviewServices(const std::string& page);

// Moves the window one step towards the page; true once it shows. The caller steps the
// simulated clock between calls while this gives false. `openUpload` opens the site's upload
// window, whose notice of the running sync one page shows; `target` is the window to picture.
bool driveVimeoSync(QWidget* window, SiteWorkspace* site, const std::string& page, int& step,
                    const std::function<QWidget*()>& openUpload, QWidget** target);

} // namespace Quarlo
