// A SiteModel on the simulated setup service and an in-memory token store, with closures that
// record what the model asks of its workspace, and a way to await the model's operations while
// the event loop runs.
#pragma once

#include "app/simulation/simulation_support.h"
#include "settings/site_model.h"
#include "simulation/fake_setup_service.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "workspace/site_workspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Quarlo::Testing {

inline Hostname hostname(const char* name) { return *Hostname::parse(name); }
inline WebOrigin origin(const char* text) { return WebOrigin(*QuarloCore::WebOrigin::make(text)); }

// The outcome of an operation started in the background, delivered on the main thread.
template <class T>
struct Started {
    using Result = std::optional<QuarloCore::Outcome<T>>;
    std::shared_ptr<Result> outcome = std::make_shared<Result>();
    QuarloCore::TaskHandle handle;

    bool ended() const { return outcome->has_value(); }
    void cancel() const { handle.cancel(); }
    // Runs the event loop until the operation has ended.
    QuarloCore::Outcome<T>& wait() const {
        EXPECT_TRUE(processUntil([this] { return ended(); }));
        return **outcome;
    }
};

template <class T>
Started<T> start(QuarloCore::Async<T> op) {
    Started<T> started;
    started.handle = QuarloCore::spawn<T>(
        std::move(op), [outcome = started.outcome](QuarloCore::Outcome<T> result) { *outcome = std::move(result); },
        boost::asio::any_io_executor(mainExecutor()));
    return started;
}

// Runs the operation to its end while the event loop runs.
template <class T>
QuarloCore::Outcome<T> await(QuarloCore::Async<T> op) {
    return start(std::move(op)).wait();
}

// A sleep of the simulated service held until released (cancellable meanwhile).
struct HeldSleep {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    void release() const { *released = true; }
};

class SiteModelFixture {
public:
    static inline const SetupToken setupToken{"a-setup-token-of-20c"};
    static inline const CloudflareZone zone{"z1", "example.com"};

    static SiteSettings storedSettings() {
        return SiteSettings{.accountID = "acc1",
                            .bucket = "site",
                            .folderPath = "videos",
                            .mediaHost = hostname("media.example.com"),
                            .pageHost = hostname("www.example.com"),
                            .pagePath = "watch",
                            .homePage = HomePageSettings{.title = "Studio"},
                            .embeds = EmbedSettings::make(EmbedSettings::Sites::any, {}),
                            .mediaOrigins = {origin("https://a.example.org")},
                            .audioLoudness = AudioLoudness::web};
    }

    static FakeSetupService::State startingState(const SiteRecord& record) {
        FakeSetupService::State state;
        state.accounts.push_back(FakeSetupService::Account{{"acc1", "Studio"}, {zone}, {{"site", {}}}, true});
        state.sites.insert_or_assign(FakeSetupService::siteKey("acc1", "site"), record);
        return state;
    }

    explicit SiteModelFixture(std::optional<std::string> workerVersion = "1.4.0") {
        record = SiteRecord{storedSettings(), workerVersion};
        record.settings.homePage.title = "Studio in the bucket";
        service = std::make_shared<FakeSetupService>(
            FakeSetupService::Configuration{std::chrono::milliseconds(100), std::chrono::seconds(2), "1.4.0"},
            startingState(record), time.sleep());
        tokenStore = std::make_shared<InMemorySetupTokenStore>(InMemorySetupTokenStore::State{setupToken, {}, false});
    }
    ~SiteModelFixture() { delete model; }

    // Made as the workspace makes it.
    SiteModel& make() {
        auto shared = state;
        SiteModel::CheckHost host{"Studio Mac", "2.0 (7)", [shared] { return shared->lastChecked; },
                                  [shared] { ++shared->recordedChecks; },
                                  mainThreadStep<BucketAccess>([shared](const BucketAccess& access) {
                                      if (shared->failsTokenStores)
                                          throw std::runtime_error("The keychain refused the item.");
                                      shared->storedTokens.push_back(access);
                                      shared->credentials = access.credentials;
                                  }),
                                  // The workspace's hold: refused while busy, then kept until the site is forgotten.
                                  [shared] {
                                      if (shared->forgetRefuses) throw SettingsError::busy();
                                      shared->leaving = true;
                                  },
                                  [shared] { shared->leaving = false; }, [shared] { return shared->otherSitesTokens; },
                                  mainThreadStep<BucketAccess>([shared](const BucketAccess& access) {
                                      shared->finishedWork.push_back(access);
                                  })};
        model = new SiteModel(
            service, tokenStore,
            [shared]() -> BucketAccess {
                if (!shared->credentials) throw SettingsError::missingToken();
                return BucketAccess{shared->local, *shared->credentials};
            },
            [shared](const SiteSettings& settings) { shared->recorded.push_back(settings); },
            mainThreadStep<>([this, shared] {
                if (shared->forgetRefuses) throw SettingsError::busy();
                ++shared->forgets;
                if (shared->forgetDropsModel) {
                    delete model;
                    model = nullptr;
                }
            }),
            [shared] { ++shared->workerUpdates; }, std::move(host));
        model->setHasSetupToken(tokenStore->hasToken());
        model->startFromLocalSite();
        return *model;
    }

    // Holds the service's next sleep, the n-th from now.
    HeldSleep holdSleep(std::size_t fromNow = 1) {
        HeldSleep held;
        const std::size_t number = time.count() + fromNow;
        time.onSleep([number, released = held.released](QuarloTest::RecordingSleep::Duration,
                                                        std::size_t n) -> QuarloCore::Async<void> {
            if (n != number) co_return;
            while (!*released) co_await QuarloCore::sleep(std::chrono::milliseconds(1));
        });
        return held;
    }
    void waitForSleeps(std::size_t count) const {
        EXPECT_TRUE(processUntil([&] { return time.count() >= count; }));
    }

    // What the workspace side saw; shared with the closures.
    struct Workspace {
        SiteSettings local = storedSettings();
        std::optional<R2Credentials> credentials = R2Credentials{"own-token", "own-key", "own-secret", std::nullopt};
        std::vector<SiteSettings> recorded;
        std::optional<std::string> lastChecked;
        int recordedChecks = 0;
        std::vector<BucketAccess> storedTokens;
        std::vector<BucketAccess> finishedWork; // the bucket's left work finished, by access
        bool failsTokenStores = false;
        int workerUpdates = 0;
        int forgets = 0;
        bool forgetRefuses = false;
        bool leaving = false;                   // held for a removal
        std::set<std::string> otherSitesTokens; // held by this computer for its other sites
        bool forgetDropsModel = false;          // as the application drops a removed site
    };

    QuarloTest::RecordingSleep time;
    SiteRecord record{storedSettings(), std::nullopt};
    std::shared_ptr<FakeSetupService> service;
    std::shared_ptr<InMemorySetupTokenStore> tokenStore;
    std::shared_ptr<Workspace> state = std::make_shared<Workspace>();
    SiteModel* model = nullptr;
};

} // namespace Quarlo::Testing
