#include "support/app/keyring_workspace.h"

#include "simulation/fake_setup_service.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"

#include <gio/gio.h>

namespace Quarlo::Testing {

namespace {

// No item of these tests asks for the user.
class DecliningPrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string&) override { return false; }
};

} // namespace

pid_t secretServiceProcess() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return 0;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return 0;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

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
    SiteWorkspace::Host host{
        .computerName = "Studio", .appVersion = "2.1 (40)", .macSettings = [] { return LocalSettings{}; }};
    // The site's record, which the site's model reads once the credentials are read.
    FakeSetupService::State state;
    state.sites.insert_or_assign(FakeSetupService::siteKey(local.settings.accountID, local.settings.bucket),
                                 SiteRecord{local.settings, std::string("1.4.0")});
    auto setup = std::make_shared<FakeSetupService>(
        FakeSetupService::Configuration{std::chrono::milliseconds(1), std::chrono::seconds(1), "1.4.0"},
        std::move(state));
    workspace =
        std::make_unique<SiteWorkspace>(std::move(local), std::move(services), std::move(setup), std::move(host),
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
