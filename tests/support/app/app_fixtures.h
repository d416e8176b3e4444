// Pieces for the tests of the application model and its windows: sites, in-memory site
// services, a setup service that answers only `join`, and a settings store in a temporary file.
#pragma once

#include "publish/site_publish_flow.h"
#include "services/local_settings.h"
#include "services/setup_service.h"
#include "services/site_services.h"
#include "setup/setup_wizard_model.h"
#include "simulation/simulated_clock.h"
#include "support/temp_dir.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"
#include "workspace/site_workspace.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QuarloTest {

// A site of the given account and bucket, named by its home page title or else its page host.
Quarlo::SiteSettings siteSettings(const std::string& account, const std::string& bucket, const std::string& title = "",
                                  const std::string& pageHost = "videos.example.com");
Quarlo::LocalSite localSite(const std::string& id, Quarlo::SiteSettings settings);
Quarlo::R2Credentials r2Credentials(const std::string& secret = "secret");

// Gives every service and store that `services` lacks a simulated or in-memory one, so that
// the workspace's models have what they call.
void fillWithSimulation(Quarlo::SiteServices& services);

// Holds every simulated wait of a service while `held` is set; `waits` counts the waits begun.
struct SleepGate {
    std::atomic<bool> held{false};
    std::atomic<int> waits{0};
};
Quarlo::SimulatedSleep gatedSleep(std::shared_ptr<SleepGate> gate);

// The run of the model's stage, or a new run of a small plan when the stage is no run.
Quarlo::SetupRun setupRunOf(const Quarlo::SetupModel& model);

// Puts the site's bulk upload or Vimeo sync model into a running phase, or back to its first.
void setBulkUploadRunning(Quarlo::SiteWorkspace& site, bool running);
void setVimeoSyncRunning(Quarlo::SiteWorkspace& site, bool running);

// Waits until a catalogue rebuild of the site (one follows each publish) has ended, so that no
// request is left running when the test ends; whether it ended in time.
bool waitForCatalogue(Quarlo::SiteWorkspace& site);

// A setup service whose `join` answers from `codes` (an unknown code fails with "bad code");
// every other operation fails.
class JoiningSetupService : public Quarlo::SetupService {
public:
    std::map<std::string, Quarlo::BucketAccess> codes;

    std::string workerBundleVersion() override { return "test"; }
    QuarloCore::Async<std::vector<Quarlo::CloudflareAccount>> accounts(Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::AccountOverview> accountOverview(std::string, Quarlo::SetupToken) override;
    QuarloCore::Async<std::vector<Quarlo::ZoneHostname>> bucketHostnames(std::string, std::string,
                                                                         Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::BucketSite> bucketSite(std::string, std::string, Quarlo::SetupToken) override;
    QuarloCore::Async<std::optional<std::string>> bucketDevelopmentAddress(std::string, std::string,
                                                                           Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::SetupReport>
        setUp(Quarlo::SetupRequest, Quarlo::SetupToken, std::function<void(Quarlo::SetupStepReport)>,
              std::function<QuarloCore::Async<void>(Quarlo::R2Credentials)>) override;
    QuarloCore::Async<Quarlo::SiteRecord> readSite(Quarlo::BucketAccess) override;
    QuarloCore::Async<Quarlo::SitePlan> sitePlan(Quarlo::SiteSettings, Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::MediaAccess> checkMediaAccess(Quarlo::BucketAccess,
                                                            std::function<void(std::string)>) override;
    QuarloCore::Async<Quarlo::SiteRecord> saveSitePages(Quarlo::SitePages, Quarlo::SitePages,
                                                        Quarlo::BucketAccess) override;
    QuarloCore::Async<std::optional<std::string>> updateMediaOrigins(std::vector<Quarlo::WebOrigin>,
                                                                     std::vector<Quarlo::WebOrigin>,
                                                                     Quarlo::BucketAccess, Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::Invite> createInvite(std::string, Quarlo::BucketAccess, Quarlo::SetupToken) override;
    QuarloCore::Async<std::vector<Quarlo::QuarloToken>> listTokens(Quarlo::BucketAccess, Quarlo::SetupToken) override;
    QuarloCore::Async<void> revokeToken(std::string, Quarlo::BucketAccess, Quarlo::SetupToken) override;
    QuarloCore::Async<Quarlo::BucketAccess> join(std::string code) override;
};

// The services of each site as a test makes them: in-memory stores, no other service. Records
// each call of the factory.
struct InMemorySites {
    struct Call {
        Quarlo::SiteID id;
        bool isLegacy;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::map<std::string, Quarlo::SiteServices> made;
    // Stores that fail every save, for the sites named here.
    std::vector<std::string> failingSaves;

    Quarlo::SiteServicesFactory factory();
};

} // namespace QuarloTest

#include <QString>
#include <QStringList>

namespace QuarloTest {

// Once the next message box is shown, records its texts and clicks the button with the given
// text. Call before the code that shows it.
struct MessageBoxAnswer {
    QString text;
    QString informativeText;
    QStringList buttons;
    bool answered = false;
    // Stops waiting for the box.
    void cancel();
    std::function<void()> stop;
};
std::shared_ptr<MessageBoxAnswer> answerNextMessageBox(const QString& button);

} // namespace QuarloTest
