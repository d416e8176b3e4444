#include "simulation/fake_viewer_service.h"

#include "platform/unicode.h"
#include "simulation/simulated_text.h"

#include <algorithm>

namespace Quarlo {

namespace {
using Error = FakeViewerService::SimulatedError;
} // namespace

FakeViewerService::SimulatedError::SimulatedError(Case value)
    : SimulatedFailure(value, simulatedText(value == Case::storageFailed
                                                ? "Storage refused the request. This failure is simulated."
                                                : "A viewer needs a name.")) {}

FakeViewerService::FakeViewerService(Configuration configuration)
    : FakeViewerService(std::move(configuration), State{}) {}

FakeViewerService::FakeViewerService(Configuration configuration, State state, SimulatedSleep sleep)
    : configuration_(configuration), sleep_(std::move(sleep)), state_(std::move(state)) {}

FakeViewerService::State FakeViewerService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

boost::urls::url FakeViewerService::invitationAddress(const ViewerEntry& viewer, const BucketAccess& access) {
    boost::urls::url url;
    url.set_scheme("https");
    url.set_host(access.site.pageHost.name());
    url.set_path("/_invite/" + viewer.id + "." + viewer.revision);
    return url;
}

Async<void> FakeViewerService::begin() {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (state_.fails) throw Error(Error::Case::storageFailed);
}

Async<std::vector<ViewerEntry>> FakeViewerService::listViewers(BucketAccess) {
    co_await begin();
    std::lock_guard lock(mutex_);
    co_return state_.viewers;
}

Async<ViewerLink> FakeViewerService::inviteViewer(std::string name, BucketAccess access) {
    co_await begin();
    const std::string trimmed(QuarloCore::trimWhitespaceAndNewlines(name));
    if (trimmed.empty()) throw Error(Error::Case::blankName);
    std::lock_guard lock(mutex_);
    const std::string n = std::to_string(state_.nextNumber++);
    ViewerEntry viewer{"viewer-" + n, trimmed, configuration_.now,
                       ViewerEntry::Invited{configuration_.now + invitationValidity}, "pledge-" + n};
    state_.viewers.push_back(viewer);
    co_return ViewerLink{viewer, invitationAddress(viewer, access)};
}

Async<ViewerLink> FakeViewerService::renewLink(ViewerEntry viewer, BucketAccess access) {
    co_await begin();
    std::lock_guard lock(mutex_);
    const auto stored = std::find_if(state_.viewers.begin(), state_.viewers.end(),
                                     [&](const ViewerEntry& entry) { return entry.id == viewer.id; });
    if (stored == state_.viewers.end() || stored->revision != viewer.revision)
        throw ViewerServiceError::changedElsewhere();
    if (std::holds_alternative<ViewerEntry::Unreadable>(viewer.state)) throw ViewerServiceError::unreadable();
    const std::string n = std::to_string(state_.nextNumber++);
    ViewerEntry renewed{viewer.id, viewer.name, viewer.added,
                        ViewerEntry::Invited{configuration_.now + invitationValidity}, "pledge-" + n};
    *stored = renewed;
    co_return ViewerLink{renewed, invitationAddress(renewed, access)};
}

Async<void> FakeViewerService::removeViewer(ViewerEntry viewer, BucketAccess) {
    co_await begin();
    std::lock_guard lock(mutex_);
    std::erase_if(state_.viewers, [&](const ViewerEntry& entry) { return entry.id == viewer.id; });
}

} // namespace Quarlo
