// The site check of SiteModel: the setup steps run again with this computer's R2 API Token, the
// site read again, and the player-access test.
#include "common/main_thread_call.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "settings/site_model.h"

#include <algorithm>

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::errorDescription;
using QuarloCore::isCancellation;

void SiteModel::updateCheckStep(const SetupStepReport& report) {
    if (!siteCheck_) return;
    SiteCheck check = *siteCheck_;
    const auto found = std::find_if(check.steps.begin(), check.steps.end(),
                                    [&](const SetupStepReport& entry) { return entry.step == report.step; });
    if (found == check.steps.end()) return;
    found->status = report.status;
    setSiteCheck(std::move(check));
}

void SiteModel::setMediaAccess(SetupStatus status) {
    if (!siteCheck_) return;
    SiteCheck check = *siteCheck_;
    check.mediaAccess = std::move(status);
    setSiteCheck(std::move(check));
}

Async<void> SiteModel::checkSite() { return checkTask(Self(this)); }

Async<void> SiteModel::checkTask(Self self) {
    const std::optional<int> generation = co_await onMainThread([self]() -> std::optional<int> {
        SiteModel& model = live(self);
        if (model.siteCheck_ && model.siteCheck_->isRunning) return std::nullopt;
        model.setSiteCheckOffer(std::nullopt);
        model.setSiteCheck(SiteCheck::starting());
        return model.siteGeneration_;
    });
    if (!generation) co_return;

    std::exception_ptr failure;
    try {
        co_await checkBody(self, *generation);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, generation = *generation, failure] {
        if (!self || self->siteGeneration_ != generation || !self->siteCheck_) return;
        if (failure && isCancellation(failure)) {
            self->setSiteCheck(std::nullopt);
            return;
        }
        SiteCheck check = *self->siteCheck_;
        check.isRunning = false;
        check.problem = failure ? std::optional(errorDescription(failure)) : std::nullopt;
        self->setSiteCheck(check);
        if (!failure && check.passed() && self->checkHost_.recordCheck) self->checkHost_.recordCheck();
    });
}

namespace {

struct CheckStart {
    BucketAccess access;
    std::shared_ptr<SetupService> service;
    std::shared_ptr<SetupTokenStore> tokenStore;
    std::string computerName;
    std::function<Async<void>(BucketAccess)> storeDailyToken;
    std::function<Async<void>(BucketAccess)> finishLeftWork;
};

} // namespace

Async<void> SiteModel::checkBody(Self self, int generation) {
    const CheckStart start = co_await onMainThread([self] {
        SiteModel& model = live(self);
        return CheckStart{model.access_(),
                          model.service_,
                          model.tokenStore_,
                          model.checkHost_.computerName,
                          model.checkHost_.storeDailyToken,
                          model.checkHost_.finishLeftWork};
    });
    const SetupToken token = co_await requireToken(self, start.tokenStore, SetupTokenPurpose::checkSite);
    const SitePlan plan = co_await start.service->sitePlan(start.access.site, token);
    SetupRequest request{plan,
                         DailyTokenSource{DailyTokenSource::Replace{start.access.credentials, start.computerName}}};

    // The run reports from any thread; the reports reach the model in the order sent, each
    // before the run's result, since the main thread runs posted work in order.
    auto onStep = [self, generation](SetupStepReport report) {
        mainExecutor().execute([self, generation, report = std::move(report)] {
            if (self && self->siteGeneration_ == generation) self->updateCheckStep(report);
        });
    };
    // A new token is stored as soon as it is made, before the run revokes the earlier one; a
    // store that fails leaves the earlier token in use.
    auto onDailyToken = [store = start.storeDailyToken,
                         site = start.access.site](R2Credentials credentials) -> Async<void> {
        if (store) co_await store(BucketAccess{site, std::move(credentials)});
    };
    const SetupReport report = co_await start.service->setUp(std::move(request), token, onStep, onDailyToken);

    const std::optional<BucketAccess> readAccess =
        co_await onMainThread([self, generation, report]() -> std::optional<BucketAccess> {
            SiteModel& model = live(self);
            if (model.siteGeneration_ != generation) return std::nullopt;
            for (const auto& stepReport : report.steps) model.updateCheckStep(stepReport);
            if (!std::all_of(report.steps.begin(), report.steps.end(),
                             [](const SetupStepReport& stepReport) { return isInPlace(stepReport.status); }))
                return std::nullopt;
            return model.access_();
        });
    if (!readAccess) co_return;

    const SiteRecord record = co_await start.service->readSite(*readAccess);
    // The old files of replacements, shared in the bucket by whichever computer made them, go
    // once their grace period has passed, as a read of the library deletes them.
    if (start.finishLeftWork) co_await start.finishLeftWork(*readAccess);
    const bool testMedia = co_await onMainThread([self, generation, record, report] {
        SiteModel& model = live(self);
        if (model.siteGeneration_ != generation) return false;
        ++model.readGeneration_;
        model.storeRecord(record);
        const SetupStatus worker = statusOfSetupStep(report.steps, SetupStep::worker);
        if (std::holds_alternative<SetupStatus::Done>(worker.value) && model.workerDidUpdate_) model.workerDidUpdate_();
        return true;
    });
    if (testMedia) co_await mediaTest(self, generation);
}

namespace {

struct MediaStart {
    BucketAccess access;
    std::string pageOrigin;
    std::string mediaHost;
    std::shared_ptr<SetupService> service;
};

} // namespace

Async<void> SiteModel::mediaTest(Self self, int generation) {
    const auto current = [self, generation] { return self && self->siteGeneration_ == generation && self->siteCheck_; };
    const std::optional<MediaStart> start = co_await onMainThread([self, current]() -> std::optional<MediaStart> {
        if (!current()) return std::nullopt;
        std::optional<BucketAccess> access;
        try {
            access = self->access_();
        } catch (...) {
            self->setMediaAccess(SetupStatus::failed(errorDescription(std::current_exception())));
            return std::nullopt;
        }
        MediaStart start{*access, "https://" + access->site.pageHost.name(), access->site.mediaHost.name(),
                         self->service_};
        self->setMediaAccess(SetupStatus{SetupStatus::Running{
            modelText("Quarlo sends a request to %1 as a player on %2 does.", {start.mediaHost, start.pageOrigin})}});
        return start;
    });
    if (!start) co_return;

    // The test reports from any thread; each message reaches the model in the order sent, and
    // all of them before the result, since the main thread runs posted work in order.
    auto onProgress = [self, generation](std::string message) {
        mainExecutor().execute([self, generation, message = std::move(message)] {
            if (self && self->siteGeneration_ == generation)
                self->setMediaAccess(SetupStatus{SetupStatus::Running{message}});
        });
    };
    std::optional<MediaAccess> result;
    std::exception_ptr failure;
    try {
        result = co_await start->service->checkMediaAccess(start->access, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, current, start = *start, result, failure] {
        if (!current()) return;
        SetupStatus status;
        if (!result) {
            status = SetupStatus::failed(isCancellation(failure) ? modelText("The test was cancelled.")
                                                                 : errorDescription(failure));
        } else if (const auto* blocked = std::get_if<MediaAccess::Blocked>(&result->value)) {
            status = SetupStatus::failed(
                modelText("A player on %1 cannot read %2. %3 sends no CORS header for the page hostname, although the "
                          "CORS rule is in place. Check again in a few minutes.",
                          {start.pageOrigin, blocked->url, start.mediaHost}));
        } else if (std::holds_alternative<MediaAccess::NoVideo>(result->value)) {
            status =
                SetupStatus{SetupStatus::AlreadyInPlace{modelText("The site has no complete video to test with yet.")}};
        } else {
            status = SetupStatus{SetupStatus::AlreadyInPlace{
                modelText("A player on %1 can read the files on %2.", {start.pageOrigin, start.mediaHost})}};
        }
        self->setMediaAccess(std::move(status));
    });
}

} // namespace Quarlo
