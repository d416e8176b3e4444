// The setup runner with findings of the test's own: stop rules, check and run, progress,
// cancellation; the request's validation; the storage access with its wait for a new token.
#include "foundation/bucket.h"
#include "setup/setup_state.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/worker_bundle_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using Case = SetupStatus::Case;

namespace {

struct Fixture {
    QuarloTest::TempDir dir;
    WorkerBundle bundle{QuarloTest::writeWorkerBundle(dir.path())};

    SiteSetupRequest request(std::string bucket = "media") const {
        return SiteSetupRequest{"acc",
                                std::move(bucket),
                                std::nullopt,
                                SiteHostname{*Hostname::make("media.example.com"), CloudflareZone("z1", "example.com")},
                                SiteHostname{*Hostname::make("watch.example.com"), CloudflareZone("z1", "example.com")},
                                "videos",
                                std::nullopt,
                                bundle,
                                DailyTokenSource::create("Studio")};
    }
    SiteSetup setup(SiteSetupRequest request, SiteSetupOptions options = {1ms, 1s, 0s, {}}) const {
        CloudflareAPI api("t", nullptr);
        api.setRetryPolicy({3, 1ms});
        return SiteSetup(api, std::move(request), std::move(options));
    }
};

using Script = std::function<Async<StepFinding>(SetupStep, SetupState&)>;

struct Ran {
    SetupReport report;
    std::vector<SetupStepReport> progress;
};

Ran runScript(const SiteSetup& setup, bool check, Script script) {
    auto state = std::make_shared<SetupState>(setup, check, nullptr);
    Ran ran;
    std::vector<SetupStep> steps(std::begin(allSetupSteps), std::end(allSetupSteps));
    SiteSetup::Progress progress = [&ran](const SetupStepReport& report) { ran.progress.push_back(report); };
    ran.report = runBlocking([&]() -> Async<SetupReport> {
        co_return co_await state->runSteps(
            steps, check, [state, script](SetupStep step) { return script(step, *state); }, check ? nullptr : progress);
    });
    return ran;
}

std::vector<Case> cases(const SetupReport& report) {
    std::vector<Case> result;
    for (const auto& step : report.steps) result.push_back(step.status.value);
    return result;
}

} // namespace

TEST(SetupRunner, InPlaceStepsReportOnceEach) {
    Fixture f;
    const Ran ran = runScript(f.setup(f.request()), false, [](SetupStep step, SetupState&) -> Async<StepFinding> {
        co_return StepFinding::inPlace(std::string(toString(step)) + " is there");
    });
    EXPECT_TRUE(ran.report.isComplete());
    ASSERT_EQ(ran.progress.size(), 12u);
    EXPECT_EQ(ran.progress[3], (SetupStepReport{SetupStep::cors, SetupStatus::alreadyInPlace("cors is there")}));
}

TEST(SetupRunner, ARunStopsAtAFailureOrABlockAndACheckGoesOn) {
    Fixture f;
    const DashboardTask task{DashboardTask::Kind::enableR2(), "enable", CloudflareDashboard::r2Overview("acc")};
    std::atomic<int> applied{0};
    Script script = [&](SetupStep step, SetupState& state) -> Async<StepFinding> {
        if (step == SetupStep::dailyToken) co_return StepFinding::blocked(SetupStatus::needsDashboard(task));
        if (step == SetupStep::cors) throw QuarloError::config("CORS broke.");
        if (step == SetupStep::bucket) {
            state.progress("looking");
            co_return StepFinding::change("Make it.", [&applied, &state]() -> Async<std::string> {
                ++applied;
                state.progress("making");
                co_return "Made it.";
            });
        }
        co_return StepFinding::inPlace("fine");
    };
    const Ran run = runScript(f.setup(f.request()), false, script);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(cases(run.report),
              (std::vector<Case>{Case::alreadyInPlace, Case::done, Case::needsDashboard, Case::pending, Case::pending,
                                 Case::pending, Case::pending, Case::pending, Case::pending, Case::pending,
                                 Case::pending, Case::pending}));
    const std::vector<SetupStatus> bucketProgress = [&] {
        std::vector<SetupStatus> statuses;
        for (const auto& report : run.progress)
            if (report.step == SetupStep::bucket) statuses.push_back(report.status);
        return statuses;
    }();
    EXPECT_EQ(bucketProgress,
              (std::vector<SetupStatus>{SetupStatus::running("looking"), SetupStatus::running("Make it."),
                                        SetupStatus::running("making"), SetupStatus::done("Made it.")}));

    const Ran check = runScript(f.setup(f.request()), true, script);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(check.progress.empty());
    EXPECT_EQ(check.report.status(SetupStep::bucket), SetupStatus::toDo("Make it."));
    EXPECT_EQ(check.report.status(SetupStep::cors), SetupStatus::failed("CORS broke."));
    EXPECT_EQ(check.report.status(SetupStep::siteSettings), SetupStatus::alreadyInPlace("fine"));
}

TEST(SetupRunner, BlockedFromApplyCancellationAndAFailedAccount) {
    Fixture f;
    const SetupStatus blocked = SetupStatus::failed("by hand");
    const Ran run = runScript(f.setup(f.request()), false, [&](SetupStep step, SetupState&) -> Async<StepFinding> {
        if (step == SetupStep::bucket)
            co_return StepFinding::change("x", [&]() -> Async<std::string> { throw SetupBlocked(blocked); });
        co_return StepFinding::inPlace("fine");
    });
    EXPECT_EQ(run.report.status(SetupStep::bucket), blocked);

    const Ran cancelled = runScript(f.setup(f.request()), true, [](SetupStep step, SetupState&) -> Async<StepFinding> {
        if (step == SetupStep::cors) throw CancellationError();
        co_return StepFinding::inPlace("fine");
    });
    EXPECT_EQ(cancelled.report.status(SetupStep::cors), SetupStatus::failed("Setup was cancelled."));
    EXPECT_EQ(cancelled.report.status(SetupStep::mediaHostname), SetupStatus::pending());

    const Ran account = runScript(f.setup(f.request()), true, [](SetupStep, SetupState&) -> Async<StepFinding> {
        throw QuarloError::config("bad");
    });
    const std::vector<Case> statuses = cases(account.report);
    EXPECT_EQ(statuses[0], Case::failed);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Case::pending), 11);
}

TEST(SetupRequest, ValidationStopsAtTheFirstBrokenRule) {
    Fixture f;
    auto failure = [&](SiteSetupRequest request) -> std::string {
        SiteSetupSteps steps(CloudflareAPI("t", nullptr), request, nullptr);
        try {
            steps.validateRequest();
        } catch (const QuarloError& error) {
            return error.description();
        }
        return "";
    };
    EXPECT_EQ(failure(f.request("Media")),
              "“Media” is not a valid bucket name: use 3 to 63 lowercase letters, digits and hyphens.");
    auto sameHosts = f.request(std::string(60, 'a'));
    sameHosts.pageHost = sameHosts.mediaHost;
    EXPECT_EQ(failure(sameHosts), "The Worker name “quarlo-" + std::string(60, 'a') +
                                      "” is too long. Use a bucket name of 56 characters at most.");
    sameHosts.bucket = "media";
    EXPECT_EQ(failure(sameHosts), "The media hostname and the page hostname must be different.");
    auto path = f.request();
    path.path = "_private";
    EXPECT_NE(failure(path), "");
    auto blankMac = f.request();
    blankMac.dailyToken = DailyTokenSource::create(" \n ");
    EXPECT_EQ(failure(blankMac), "Give a name for this computer, for the name of its R2 API Token.");
    blankMac.dailyToken = DailyTokenSource::replace(DailyToken("id", APIToken{"v"}), " ");
    EXPECT_EQ(failure(blankMac), "Give a name for this computer, for the name of its R2 API Token.");
    blankMac.dailyToken = DailyTokenSource::stored(DailyToken("id", APIToken{"v"}));
    EXPECT_EQ(failure(blankMac), "");
    EXPECT_EQ(failure(f.request(std::string(56, 'a'))), "");
}

// A bucket whose listing answers 403 for the first `refusals` requests, then an empty listing.
struct RefusingStorage {
    StandInServer server;
    std::atomic<int> requests{0};
    int refusals;
    explicit RefusingStorage(int refusals) : refusals(refusals) {
        server.route("GET", ".*", [this](const RecordedRequest&) {
            if (++requests <= this->refusals)
                return StandInResponse{403, {}, "<Error><Code>AccessDenied</Code></Error>"};
            return StandInResponse{200, {}, "<ListBucketResult><KeyCount>0</KeyCount></ListBucketResult>"};
        });
    }
    std::shared_ptr<Bucket> bucket() {
        return std::make_shared<Bucket>(
            BucketLocation{"acc", "media"}, S3Credentials{"id", "secret"}, 4, UrlSessionOptions{},
            StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(server.port()), false});
    }
};

TEST(SetupStorage, WaitsForANewTokenOnlyUntilTheCredentialTimeOut) {
    Fixture f;
    RefusingStorage storage(3);
    SiteSetupOptions options{1ms, 1s, 10s, [&](BucketLocation, S3Credentials) { return storage.bucket(); }};
    auto state = std::make_shared<SetupState>(f.setup(f.request(), options), false, nullptr);
    std::vector<std::string> lines;
    state->progress = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_THROW(runBlocking(state->fetchSiteSettings()), QuarloError); // no token yet
    state->useDailyToken(DailyToken("id", APIToken{"v"}));
    state->isNewDailyToken = true;
    EXPECT_FALSE(runBlocking(state->bucketHasSiteFolder()));
    EXPECT_EQ(lines, std::vector<std::string>(3, SetupState::waitingForTokenText));

    // With a stored token, a 403 fails at once.
    RefusingStorage stored(1);
    SiteSetupOptions storedOptions{1ms, 1s, 10s, [&](BucketLocation, S3Credentials) { return stored.bucket(); }};
    auto other = std::make_shared<SetupState>(f.setup(f.request(), storedOptions), false, nullptr);
    other->useDailyToken(DailyToken("id", APIToken{"v"}));
    EXPECT_THROW(runBlocking(other->bucketHasSiteFolder()), QuarloError);
    EXPECT_EQ(stored.requests, 1);
}
