#include "adapters/core_viewer_service.h"

#include "foundation/hostname.h"
#include "foundation/quarlo_error.h"
#include "library/video_metadata.h"
#include "setup/viewers.h"

namespace Quarlo {

namespace Core = QuarloCore;
using Core::QuarloError;

namespace {

ViewerEntry entryOf(const Core::StoredViewer& stored) {
    ViewerEntry entry;
    entry.id = stored.id.text();
    entry.revision = stored.etag;
    if (!stored.viewer) return entry;
    entry.name = stored.viewer->name;
    entry.added = stored.viewer->created;
    if (const auto* invite = std::get_if<Core::ViewerInvite>(&stored.viewer->access))
        entry.state = ViewerEntry::Invited{invite->expires};
    else
        entry.state = ViewerEntry::Passkey{std::get<Core::ViewerPasskey>(stored.viewer->access).created};
    return entry;
}

ViewerLink linkOf(const Core::ViewerInvitation& invitation) {
    return ViewerLink{entryOf(invitation.viewer), invitation.link};
}

Core::ViewerID viewerID(const std::string& id) {
    auto parsed = Core::ViewerID::make(id);
    if (!parsed) throw QuarloError::config("“" + id + "” is not a viewer ID.");
    return *parsed;
}

std::string pageHost(const BucketAccess& access) {
    const std::string& host = access.site.pageHost.name();
    if (!Core::Hostname::make(host)) throw QuarloError::config("“" + host + "” is not a valid page hostname.");
    return host;
}

} // namespace

Async<std::vector<ViewerEntry>> CoreViewerService::listViewers(BucketAccess access) {
    const auto stored = co_await Core::listViewers(pipeline_->makeBucket(access));
    std::vector<ViewerEntry> entries;
    for (const auto& viewer : stored) entries.push_back(entryOf(viewer));
    co_return entries;
}

Async<ViewerLink> CoreViewerService::inviteViewer(std::string name, BucketAccess access) {
    const std::string host = pageHost(access);
    const auto invitation = co_await Core::inviteViewer(pipeline_->makeBucket(access), std::move(name), host,
                                                        Core::VideoMetadata::timestampNow());
    co_return linkOf(invitation);
}

Async<ViewerLink> CoreViewerService::renewLink(ViewerEntry viewer, BucketAccess access) {
    const Core::ViewerID id = viewerID(viewer.id);
    const auto bucket = pipeline_->makeBucket(access);
    const auto stored = co_await Core::readViewer(bucket, id);
    if (!stored || stored->etag != viewer.revision) throw ViewerServiceError::changedElsewhere();
    const std::string host = pageHost(access);
    std::exception_ptr failure;
    try {
        co_return linkOf(co_await Core::renewViewerLink(bucket, *stored, host, Core::VideoMetadata::timestampNow()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (QuarloError::caseOf<QuarloError::Conflict>(failure)) throw ViewerServiceError::changedElsewhere();
    if (QuarloError::caseOf<QuarloError::Metadata>(failure)) throw ViewerServiceError::unreadable();
    std::rethrow_exception(failure);
}

Async<void> CoreViewerService::removeViewer(ViewerEntry viewer, BucketAccess access) {
    const Core::ViewerID id = viewerID(viewer.id);
    co_await Core::removeViewer(pipeline_->makeBucket(access), Core::StoredViewer{id, viewer.revision, std::nullopt});
}

} // namespace Quarlo
