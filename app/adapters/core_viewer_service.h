// The live viewer service over the core library's viewer records in the bucket.
#pragma once

#include "adapters/core_pipeline.h"
#include "services/viewer_service.h"

#include <memory>

namespace Quarlo {

class CoreViewerService : public ViewerService {
public:
    explicit CoreViewerService(std::shared_ptr<const CorePipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    Async<std::vector<ViewerEntry>> listViewers(BucketAccess access) override;
    Async<ViewerLink> inviteViewer(std::string name, BucketAccess access) override;
    Async<ViewerLink> renewLink(ViewerEntry viewer, BucketAccess access) override;
    Async<void> removeViewer(ViewerEntry viewer, BucketAccess access) override;

private:
    std::shared_ptr<const CorePipeline> pipeline_;
};

} // namespace Quarlo
