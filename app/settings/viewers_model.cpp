#include "settings/viewers_model.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/crypto.h"
#include "platform/unicode.h"

#include <QLocale>

#include <algorithm>
#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;
using QuarloCore::Outcome;

ViewersModel::ViewersModel(std::shared_ptr<ViewerService> service, Now now, Access access, QObject* parent)
    : QObject(parent), service_(std::move(service)), access_(std::move(access)), now_(std::move(now)) {}

ViewersModel::~ViewersModel() = default;

void ViewersModel::setLoad(Load load) {
    if (load_ == load) return;
    load_ = std::move(load);
    Q_EMIT loadChanged();
}

void ViewersModel::setViewers(std::vector<ViewerEntry> viewers) {
    if (viewers_ == viewers) return;
    viewers_ = std::move(viewers);
    Q_EMIT viewersChanged();
}

void ViewersModel::setPresentedLink(std::optional<ViewerLink> link) {
    if (presentedLink_ == link) return;
    presentedLink_ = std::move(link);
    Q_EMIT presentedLinkChanged();
}

void ViewersModel::setProblem(std::optional<Problem> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    Q_EMIT problemChanged();
}

void ViewersModel::setReadGeneration(std::int64_t generation) {
    if (readGeneration_ == generation) return;
    readGeneration_ = generation;
    Q_EMIT readGenerationChanged();
}

void ViewersModel::setChanging(const std::string& id, bool isChanging) {
    const bool changed = isChanging ? changing_.insert(id).second : changing_.erase(id) > 0;
    if (changed) Q_EMIT changingChanged();
}

std::int64_t ViewersModel::read(std::function<void()> done) {
    const std::int64_t generation = readGeneration_ + 1;
    setReadGeneration(generation);
    // A loaded list stays visible while it is read again.
    if (!std::holds_alternative<Load::Loaded>(load_.value)) setLoad(Load::loading());
    auto& read = reads_[generation];
    read.done = std::move(done);
    try {
        auto access = access_();
        read.task.startTask(
            [service = service_, access = std::move(access)]() -> Async<std::vector<ViewerEntry>> {
                co_return co_await service->listViewers(access);
            },
            [this, generation](Outcome<std::vector<ViewerEntry>> outcome) {
                readEnded(generation, std::move(outcome));
            });
    } catch (...) {
        readEnded(generation, Outcome<std::vector<ViewerEntry>>{std::current_exception(), std::nullopt});
    }
    return generation;
}

void ViewersModel::cancelRead(std::int64_t generation) {
    const auto found = reads_.find(generation);
    if (found == reads_.end()) return;
    found->second.task.cancel();
    readEnded(generation, Outcome<std::vector<ViewerEntry>>{std::make_exception_ptr(QuarloCore::CancellationError()),
                                                            std::nullopt});
}

void ViewersModel::readEnded(std::int64_t generation, Outcome<std::vector<ViewerEntry>> outcome) {
    if (generation == readGeneration_) {
        if (outcome.succeeded()) {
            sortForDisplay(*outcome.value);
            setViewers(std::move(*outcome.value));
            setLoad(Load::loaded());
        } else if (outcome.cancelled()) {
            if (std::holds_alternative<Load::Loading>(load_.value)) setLoad(Load::notLoaded());
        } else {
            setLoad(Load::failed(errorDescription(outcome.error)));
        }
    }
    finishRead(generation);
}

void ViewersModel::finishRead(std::int64_t generation) {
    const auto found = reads_.find(generation);
    if (found == reads_.end()) return;
    auto done = std::move(found->second.done);
    reads_.erase(found);
    if (done) done();
}

void ViewersModel::invite(std::string name, std::function<void(Outcome<ViewerLink>)> done) {
    std::optional<BucketAccess> access;
    try {
        access = access_();
    } catch (...) {
        if (done) done(Outcome<ViewerLink>{std::current_exception(), std::nullopt});
        return;
    }
    tasks_.emplace_back();
    const auto slot = std::prev(tasks_.end());
    slot->startTask(
        [service = service_, name = std::move(name), access = std::move(*access)]() -> Async<ViewerLink> {
            co_return co_await service->inviteViewer(name, access);
        },
        [this, slot, done = std::move(done)](Outcome<ViewerLink> outcome) mutable {
            tasks_.erase(slot);
            if (!outcome.succeeded()) {
                if (done) done(std::move(outcome));
                return;
            }
            read([done = std::move(done), outcome = std::move(outcome)]() mutable {
                if (done) done(std::move(outcome));
            });
        });
}

void ViewersModel::renewLink(const ViewerEntry& viewer) {
    performChange(viewer, modelText("Quarlo Could Not Make a New Link"),
                  [service = service_, viewer](BucketAccess access) -> Async<std::optional<ViewerLink>> {
                      co_return co_await service->renewLink(viewer, std::move(access));
                  });
}

void ViewersModel::remove(const ViewerEntry& viewer) {
    performChange(viewer, modelText("Quarlo Could Not Remove the Viewer"),
                  [service = service_, viewer](BucketAccess access) -> Async<std::optional<ViewerLink>> {
                      co_await service->removeViewer(viewer, std::move(access));
                      co_return std::nullopt;
                  });
}

void ViewersModel::performChange(const ViewerEntry& viewer, std::string failureTitle, ChangeOperation operation) {
    const std::string id = viewer.id;
    if (changing_.contains(id)) return;
    setChanging(id, true);
    std::optional<BucketAccess> access;
    try {
        access = access_();
    } catch (...) {
        changeEnded(id, failureTitle, Outcome<std::optional<ViewerLink>>{std::current_exception(), std::nullopt});
        return;
    }
    tasks_.emplace_back();
    const auto slot = std::prev(tasks_.end());
    slot->startTask(
        [operation = std::move(operation), access = std::move(*access)]() -> Async<std::optional<ViewerLink>> {
            co_return co_await operation(access);
        },
        [this, slot, id, failureTitle = std::move(failureTitle)](Outcome<std::optional<ViewerLink>> outcome) {
            tasks_.erase(slot);
            changeEnded(id, failureTitle, std::move(outcome));
        });
}

void ViewersModel::changeEnded(const std::string& id, const std::string& failureTitle,
                               Outcome<std::optional<ViewerLink>> outcome) {
    if (outcome.cancelled()) {
        setChanging(id, false);
        return;
    }
    if (outcome.succeeded()) {
        // The link is shown while the list is read again.
        if (*outcome.value) setPresentedLink(std::move(**outcome.value));
    } else {
        setProblem(Problem::make(failureTitle, errorDescription(outcome.error)));
    }
    read([this, id] { setChanging(id, false); });
}

void ViewersModel::reset() {
    setReadGeneration(readGeneration_ + 1);
    setViewers({});
    setLoad(Load::notLoaded());
    setPresentedLink(std::nullopt);
    setProblem(std::nullopt);
}

void ViewersModel::sortForDisplay(std::vector<ViewerEntry>& viewers) {
    const auto distantPast = std::chrono::system_clock::time_point::min();
    const std::string locale = QLocale().name().toStdString();
    std::sort(viewers.begin(), viewers.end(), [&](const ViewerEntry& a, const ViewerEntry& b) {
        if (const int names = QuarloCore::localizedStandardCompare(a.name, b.name, locale); names != 0)
            return names < 0;
        const auto addedA = a.added.value_or(distantPast);
        const auto addedB = b.added.value_or(distantPast);
        if (addedA != addedB) return addedA < addedB;
        return a.id < b.id;
    });
}

} // namespace Quarlo
