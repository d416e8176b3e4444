// The pages of the bulk upload window in the preview, each reached by driving the simulated
// bulk upload of the site.
#pragma once

#include "services/site_services.h"
#include "simulation/stepped_clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quarlo {

class SiteWorkspace;

// "empty", "chooser", "drop", "opening", "unreadable", "mapping", "mapping:..." and so on.
const std::vector<std::string>& bulkUploadPages();

// The simulated bulk upload and batch-run services of the page, paced by `clock`.
void useBulkPreviewServices(SiteServices& services, const std::string& page,
                            const std::shared_ptr<SteppedClock>& clock);

// Moves the window one step towards the page; true once the page shows. `target` is set to the
// window to take when it is not the bulk upload window itself; `openUploadWindow` opens the
// site's upload window.
bool driveBulkUpload(SiteWorkspace* site, QWidget* window, const std::string& page, int& step,
                     const std::function<QWidget*()>& openUploadWindow, QWidget** target);

} // namespace Quarlo
