#include "support/app/app_fixtures.h"

#include "bulk/bulk_upload_model.h"
#include "library/catalog_model.h"
#include "platform/coroutine.h"
#include "simulation/fake_batch_run_service.h"
#include "simulation/fake_bulk_service.h"
#include "simulation/fake_catalog_service.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_page_service.h"
#include "simulation/fake_publish_service.h"
#include "simulation/fake_viewer_service.h"
#include "simulation/fake_vimeo_sync_service.h"
#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/event_loop.h"
#include "vimeo/vimeo_sync_model.h"

#include <stdexcept>

namespace QuarloTest {

using namespace Quarlo;
using QuarloCore::Async;

SiteSettings siteSettings(const std::string& account, const std::string& bucket, const std::string& title,
                          const std::string& pageHost) {
    SiteSettings settings{account, bucket, "", *Hostname::parse("media." + pageHost), *Hostname::parse(pageHost)};
    settings.homePage.title = title;
    return settings;
}

LocalSite localSite(const std::string& id, SiteSettings settings) {
    return LocalSite{SiteID{id}, std::move(settings), Visibility::public_, std::nullopt};
}

R2Credentials r2Credentials(const std::string& secret) { return R2Credentials{"tok", "key", secret, std::nullopt}; }

SimulatedSleep gatedSleep(std::shared_ptr<SleepGate> gate) {
    return [gate](QuarloCore::ContinuousClock::duration duration) -> Async<void> {
        ++gate->waits;
        while (gate->held) co_await QuarloCore::sleep(std::chrono::milliseconds(1));
        co_await QuarloCore::sleep(duration);
    };
}

SetupRun setupRunOf(const SetupModel& model) {
    if (const SetupRun* run = model.stage().setupRun()) return *run;
    const CloudflareZone zone{"zone", "example.com"};
    const ZoneHostname media{*Hostname::parse("media.example.com"), zone};
    const ZoneHostname page{*Hostname::parse("watch.example.com"), zone};
    SiteChoice choice(SetupSession{SetupToken{"cfat_token"}, DailyTokenMode::managedByQuarlo, {{"acc", "Account"}}},
                      "acc");
    return SetupRun(std::move(choice), SitePlan{"acc", "bucket", media, page, "media"});
}

namespace {
[[noreturn]] void unused() { throw std::logic_error("not used by these tests"); }

class FailingCredentialStore : public InMemoryCredentialStore {
public:
    void saveCredentials(const R2Credentials&) override { throw std::runtime_error("The keychain refused the item."); }
};
} // namespace

Async<std::vector<CloudflareAccount>> JoiningSetupService::accounts(SetupToken) { unused(); }
Async<AccountOverview> JoiningSetupService::accountOverview(std::string, SetupToken) { unused(); }
Async<std::vector<ZoneHostname>> JoiningSetupService::bucketHostnames(std::string, std::string, SetupToken) {
    unused();
}
Async<BucketSite> JoiningSetupService::bucketSite(std::string, std::string, SetupToken) { unused(); }
Async<std::optional<std::string>> JoiningSetupService::bucketDevelopmentAddress(std::string, std::string, SetupToken) {
    unused();
}
Async<SetupReport> JoiningSetupService::setUp(SetupRequest, SetupToken, std::function<void(SetupStepReport)>,
                                              std::function<Async<void>(R2Credentials)>) {
    unused();
}
Async<SiteRecord> JoiningSetupService::readSite(BucketAccess) { unused(); }
Async<SitePlan> JoiningSetupService::sitePlan(SiteSettings, SetupToken) { unused(); }
Async<MediaAccess> JoiningSetupService::checkMediaAccess(BucketAccess, std::function<void(std::string)>) { unused(); }
Async<SiteRecord> JoiningSetupService::saveSitePages(SitePages, SitePages, BucketAccess) { unused(); }
Async<std::optional<std::string>>
JoiningSetupService::updateMediaOrigins(std::vector<WebOrigin>, std::vector<WebOrigin>, BucketAccess, SetupToken) {
    unused();
}
Async<Invite> JoiningSetupService::createInvite(std::string, BucketAccess, SetupToken) { unused(); }
Async<std::vector<QuarloToken>> JoiningSetupService::listTokens(BucketAccess, SetupToken) { unused(); }
Async<void> JoiningSetupService::revokeToken(std::string, BucketAccess, SetupToken) { unused(); }

Async<BucketAccess> JoiningSetupService::join(std::string code) {
    const auto found = codes.find(code);
    if (found == codes.end()) throw std::runtime_error("bad code");
    co_return found->second;
}

void fillWithSimulation(SiteServices& services) {
    if (!services.library)
        services.library =
            std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, FakeLibraryService::State{});
    if (!services.publish)
        services.publish = std::make_shared<FakePublishService>(
            FakePublishService::Configuration{}, std::dynamic_pointer_cast<FakeLibraryService>(services.library));
    if (!services.catalog) services.catalog = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{});
    if (!services.page) services.page = std::make_shared<FakePageService>(FakePageService::Configuration{});
    if (!services.viewers) services.viewers = std::make_shared<FakeViewerService>(FakeViewerService::Configuration{});
    if (!services.batchRuns) services.batchRuns = std::make_shared<FakeBatchRunService>();
    if (!services.bulk)
        services.bulk = std::make_shared<FakeBulkService>(FakeBulkService::Configuration{}, FakeBulkService::Sheet{});
    if (!services.vimeo)
        services.vimeo = std::make_shared<FakeVimeoSyncService>(FakeVimeoSyncService::Configuration{},
                                                                FakeVimeoSyncService::State{});
    if (!services.vimeoTokens) services.vimeoTokens = std::make_shared<InMemoryVimeoTokenStore>();
    if (!services.vimeoSelections) services.vimeoSelections = std::make_shared<InMemoryVimeoSelectionStore>();
    if (!services.credentials) services.credentials = std::make_shared<InMemoryCredentialStore>();
    if (!services.setupToken) services.setupToken = std::make_shared<InMemorySetupTokenStore>();
}

void setBulkUploadRunning(SiteWorkspace& site, bool running) {
    if (!running) return site.bulkUpload()->setPhase(BulkUploadModel::Phase::empty());
    BulkRunState state{.request = BulkRunRequest{.access = BucketAccess{site.local().settings, R2Credentials{}}}};
    site.bulkUpload()->setPhase(BulkUploadModel::Phase::running(std::move(state)));
}

void setVimeoSyncRunning(SiteWorkspace& site, bool running) {
    site.vimeoSync()->setPhase(running ? VimeoSyncModel::Phase::running(VimeoRunState{})
                                       : VimeoSyncModel::Phase::needsToken());
}

bool waitForCatalogue(SiteWorkspace& site) {
    CatalogModel* catalog = site.madeCatalog();
    return !catalog ||
           Quarlo::Testing::processUntil([catalog] { return !catalog->isRebuilding(); }, std::chrono::seconds(60));
}

SiteServicesFactory InMemorySites::factory() {
    return [this](const SiteID& id, bool isLegacy) {
        calls.push_back({id, isLegacy});
        SiteServices services;
        const bool failing = std::find(failingSaves.begin(), failingSaves.end(), id.value) != failingSaves.end();
        services.credentials =
            failing ? std::make_shared<FailingCredentialStore>() : std::make_shared<InMemoryCredentialStore>();
        services.setupToken = std::make_shared<InMemorySetupTokenStore>();
        fillWithSimulation(services);
        made[id.value] = services;
        return services;
    };
}

} // namespace QuarloTest

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace QuarloTest {

std::shared_ptr<MessageBoxAnswer> answerNextMessageBox(const QString& button) {
    auto answer = std::make_shared<MessageBoxAnswer>();
    auto* timer = new QTimer(qApp);
    answer->stop = [weak = QPointer<QTimer>(timer)] {
        if (weak) weak->deleteLater();
    };
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        answer->text = box->text();
        answer->informativeText = box->informativeText();
        for (QAbstractButton* each : box->buttons()) answer->buttons << each->text();
        for (QAbstractButton* each : box->buttons()) {
            if (each->text() != button) continue;
            answer->answered = true;
            each->click();
            return;
        }
        box->reject();
    });
    timer->start();
    return answer;
}

} // namespace QuarloTest

namespace QuarloTest {
void MessageBoxAnswer::cancel() {
    if (stop) stop();
}
} // namespace QuarloTest
