// What a batch model (the bulk upload, the Vimeo sync) asks of its site: the bucket access, the
// upload figures of this computer, the work that excludes a run, and the changes that a run
// reports. Every callback is called on the main thread.
#pragma once

#include "common/upload_limit.h"
#include "services/batch_run_service.h"
#include "services/site_values.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Quarlo {

struct BatchHost {
    // Throws when the site is not set up here or its bucket access cannot be had.
    std::function<BucketAccess()> access;
    std::function<std::optional<double>()> expectedUploadRate;
    std::function<UploadTuning()> uploadTuning;
    std::function<bool()> isPublishing;
    // The other batch of the site runs on this computer (for the bulk upload, the Vimeo sync;
    // for the Vimeo sync, the bulk upload).
    std::function<bool()> isOtherBatchRunning;
    // The run that another computer holds on the site.
    std::function<std::optional<ActiveBatchRun>()> activeRun;
    // Just before a run starts.
    std::function<void()> willStart;
    // The number of published or replaced videos has grown.
    std::function<void()> didPublish;
    // These folders have just been re-imported.
    std::function<void(std::vector<std::string>)> didReplace;
    // The folders being re-imported right now.
    std::function<void(std::set<std::string>)> replacementsChanged;
    std::function<void()> didEnd;
};

} // namespace Quarlo
