#include "support/app/keyring_workspace.h"

#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"

namespace Quarlo::Testing {

namespace {

// No item of these tests asks for the user.
class DecliningPrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string&) override { return false; }
};

} // namespace

KeyringWorkspace::KeyringWorkspace() = default;

KeyringWorkspace::~KeyringWorkspace() {
    content.reset();
    workspace.reset();
}

SiteWorkspace& KeyringWorkspace::make() {
    auto keychain = std::make_shared<SystemKeychain>(std::make_shared<DecliningPrompt>());
    SiteServices services;
    services.credentials =
        std::make_shared<KeychainCredentialStore>(KeychainItem{"com.zd41.quarlo.test", "reach-credentials"}, keychain);
    services.setupToken =
        std::make_shared<KeychainSetupTokenStore>(KeychainItem{"com.zd41.quarlo.test", "reach-setup-token"}, keychain);
    QuarloTest::fillWithSimulation(services);
    LocalSite local{.id = SiteID{"site-1"}, .settings = WorkspaceFixture::site()};
    SiteWorkspace::Host host{.computerName = "Studio", .appVersion = "2.1 (40)",
                             .macSettings = [] { return LocalSettings{}; }};
    workspace = std::make_unique<SiteWorkspace>(std::move(local), std::move(services), nullptr, std::move(host),
                                                std::chrono::milliseconds(40), std::chrono::seconds(30));
    return *workspace;
}

LibraryWindowContent& KeyringWorkspace::show() {
    LibraryWindowContent::Windows windows{[](WindowID) {}, [](const std::string&) {}};
    auto defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "d.ini");
    content = std::make_unique<LibraryWindowContent>(workspace.get(), std::move(windows), defaults);
    content->resize(900, 600);
    content->show();
    return *content;
}

LibraryView* KeyringWorkspace::view() const { return content ? content->findChild<LibraryView*>() : nullptr; }

} // namespace Quarlo::Testing
