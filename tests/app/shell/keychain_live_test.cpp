// Runs against the gnome-keyring daemon that tests/support/with_keyring starts.
#include "foundation/decoding_error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "stores/keychain_stores.h"
#include "stores/local_settings_store.h"
#include "stores/site_migration.h"
#include "stores/system_keychain.h"
#include "stores/vimeo_stores.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <libsecret/secret.h>
#include <mutex>

using namespace Quarlo;
namespace Status = KeychainStatusCode;

namespace {

// Answers the user-presence question as told and records the reasons it was asked with.
class AnsweringPrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string& reason) override {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        return allows;
    }
    std::mutex mutex;
    std::vector<std::string> reasons;
    bool allows = true;
};

struct KeychainFixture : testing::Test {
    std::shared_ptr<AnsweringPrompt> prompt = std::make_shared<AnsweringPrompt>();
    std::shared_ptr<SystemKeychain> keychain = std::make_shared<SystemKeychain>(prompt);
    // A fresh account name per test, so that tests share the daemon but no items.
    std::string prefix = "t" + std::to_string(counter++) + "-";
    KeychainItem item(const std::string& account) { return KeychainItem{"quarlo", prefix + account}; }
    static inline int counter = 0;

    std::optional<Bytes> data(const KeychainItem& it) {
        auto query = it.baseQuery();
        query[Keychain::kSecReturnData] = true;
        query[Keychain::kSecUseAuthenticationContext] = AuthenticationContext{.interactionNotAllowed = true};
        auto [status, result] = keychain->copyMatching(query);
        if (status != Status::success) return std::nullopt;
        return std::get<Bytes>(*result);
    }
    KeychainAttributes attributes(const KeychainItem& it) {
        auto query = it.baseQuery();
        query[Keychain::kSecReturnAttributes] = true;
        auto [status, result] = keychain->copyMatching(query);
        EXPECT_EQ(status, Status::success);
        return result ? std::get<KeychainAttributes>(*result) : KeychainAttributes{};
    }
};

R2Credentials credentials(const std::string& secret, std::optional<std::string> token = std::nullopt) {
    return R2Credentials{"tok-id", "key-id", secret, std::move(token)};
}

std::optional<SetupToken> readNow(SetupTokenStore& store, SetupTokenPurpose purpose) {
    return QuarloCore::runBlocking(store.readToken(purpose));
}

} // namespace

TEST_F(KeychainFixture, CredentialsAreSavedUpdatedLoadedAndDeleted) {
    KeychainCredentialStore store(item("r2-credentials/a"), keychain);
    EXPECT_FALSE(store.hasCredentials());
    EXPECT_FALSE(store.loadCredentials());
    EXPECT_NO_THROW(store.deleteCredentials());

    store.saveCredentials(credentials("s/1"));
    EXPECT_TRUE(store.hasCredentials());
    EXPECT_EQ(store.loadCredentials(), credentials("s/1"));
    const auto stored = data(item("r2-credentials/a"));
    ASSERT_TRUE(stored);
    EXPECT_NE(std::string(stored->begin(), stored->end()).find(R"("s\/1")"), std::string::npos);
    EXPECT_EQ(attributes(item("r2-credentials/a")).at("accessible"), "after-first-unlock-this-device-only");

    store.saveCredentials(credentials("s2", "value"));
    EXPECT_EQ(store.loadCredentials(), credentials("s2", "value"));
    EXPECT_TRUE(prompt->reasons.empty()) << "credentials are read without the user";

    store.deleteCredentials();
    EXPECT_FALSE(store.hasCredentials());
}

TEST_F(KeychainFixture, UnexpectedContentsAreDecodeFailures) {
    const auto it = item("r2-credentials/bad");
    storeKeychainData(*keychain, it, Bytes{'{', 'x'});
    KeychainCredentialStore store(it, keychain);
    EXPECT_THROW(store.loadCredentials(), QuarloCore::DecodingError);
    storeKeychainData(*keychain, it, Bytes{0xff, 0xfe});
    KeychainSetupTokenStore tokens(it, keychain);
    try {
        readNow(tokens, SetupTokenPurpose::setUp);
        FAIL() << "invalid UTF-8 was read";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), Status::decode);
    }
}

TEST_F(KeychainFixture, TheAccountTokenIsReadOnlyWhenTheUserAllows) {
    KeychainSetupTokenStore store(item("setup-token/a"), keychain);
    EXPECT_FALSE(store.hasToken());
    EXPECT_FALSE(readNow(store, SetupTokenPurpose::setUp));

    store.saveToken(SetupToken{"  secret-token\n"});
    EXPECT_TRUE(store.hasToken());
    EXPECT_TRUE(prompt->reasons.empty()) << "the existence check never asks";
    EXPECT_EQ(attributes(item("setup-token/a")).at("user-presence"), "true");
    EXPECT_EQ(attributes(item("setup-token/a")).at("accessible"), "when-unlocked-this-device-only");

    EXPECT_EQ(readNow(store, SetupTokenPurpose::purgeCache), SetupToken{"secret-token"});
    ASSERT_EQ(prompt->reasons.size(), 1u);
    EXPECT_EQ(prompt->reasons[0], "use the Cloudflare Account API Token to remove old video files from the cache");

    prompt->allows = false;
    EXPECT_THROW(readNow(store, SetupTokenPurpose::invite), QuarloCore::CancellationError);
    prompt->allows = true;

    // Without interaction a guarded item is not handed out.
    auto query = item("setup-token/a").baseQuery();
    query[Keychain::kSecReturnData] = true;
    query[Keychain::kSecUseAuthenticationContext] = AuthenticationContext{.interactionNotAllowed = true};
    EXPECT_EQ(keychain->copyMatching(query).first, Status::interactionNotAllowed);

    store.saveToken(SetupToken{" \n "});
    EXPECT_EQ(readNow(store, SetupTokenPurpose::setUp), SetupToken{""});
    store.deleteToken();
    EXPECT_FALSE(store.hasToken());
}

// The daemon's keyring, whose writes of an item's data can be refused as a dismissed prompt
// refuses them; reads and deletions reach the daemon.
class RefusingWrites : public KeychainBackend {
public:
    explicit RefusingWrites(std::shared_ptr<KeychainBackend> keychain) : keychain_(std::move(keychain)) {}
    std::pair<KeychainStatus, std::optional<KeychainValue>> copyMatching(const KeychainQuery& query) override {
        return keychain_->copyMatching(query);
    }
    KeychainStatus add(const KeychainQuery& attributes) override {
        return refuses ? Status::userCanceled : keychain_->add(attributes);
    }
    KeychainStatus update(const KeychainQuery& query, const KeychainQuery& changes) override {
        return refuses ? Status::userCanceled : keychain_->update(query, changes);
    }
    KeychainStatus remove(const KeychainQuery& query) override { return keychain_->remove(query); }
    bool refuses = false;

private:
    std::shared_ptr<KeychainBackend> keychain_;
};

TEST_F(KeychainFixture, ANewAccountTokenThatCannotBeStoredLeavesTheEarlierOne) {
    auto refusing = std::make_shared<RefusingWrites>(keychain);
    KeychainSetupTokenStore store(item("setup-token/kept"), refusing);
    store.saveToken(SetupToken{"earlier"});
    refusing->refuses = true;
    try {
        store.saveToken(SetupToken{"new"});
        FAIL() << "a refused write was taken as stored";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), Status::userCanceled);
    }
    EXPECT_EQ(readNow(store, SetupTokenPurpose::setUp), SetupToken{"earlier"});

    // Once writes pass again the new token replaces it in place, with the item's protection.
    refusing->refuses = false;
    store.saveToken(SetupToken{"new"});
    EXPECT_EQ(readNow(store, SetupTokenPurpose::setUp), SetupToken{"new"});
    EXPECT_EQ(attributes(item("setup-token/kept")).at("user-presence"), "true");
    EXPECT_EQ(attributes(item("setup-token/kept")).at("accessible"), "when-unlocked-this-device-only");
}

TEST_F(KeychainFixture, TheMovingStoreTakesTheEarlierTokenOverOnFirstRead) {
    auto own = std::make_shared<KeychainSetupTokenStore>(item("setup-token/site"), keychain);
    auto earlier = std::make_shared<KeychainSetupTokenStore>(item("setup-token"), keychain);
    MovingSetupTokenStore store(own, earlier);
    EXPECT_FALSE(store.hasToken());
    EXPECT_FALSE(readNow(store, SetupTokenPurpose::setUp));
    EXPECT_FALSE(own->hasToken());

    earlier->saveToken(SetupToken{"old"});
    EXPECT_TRUE(store.hasToken());
    EXPECT_EQ(readNow(store, SetupTokenPurpose::checkSite), SetupToken{"old"});
    EXPECT_TRUE(own->hasToken());
    EXPECT_FALSE(earlier->hasToken());
    EXPECT_EQ(readNow(store, SetupTokenPurpose::checkSite), SetupToken{"old"});
    EXPECT_EQ(prompt->reasons.size(), 2u);
    EXPECT_FALSE(earlier->hasToken());

    earlier->saveToken(SetupToken{"older"});
    store.saveToken(SetupToken{"new"});
    EXPECT_FALSE(earlier->hasToken());
    store.deleteToken();
    EXPECT_FALSE(store.hasToken());
}

// The default collection stays locked afterwards (unlocking needs a prompt), so this runs in a
// session of its own (see tests/CMakeLists.txt).
using LockedKeyring = KeychainFixture;

TEST_F(LockedKeyring, RefusesReadsWithoutInteraction) {
    KeychainCredentialStore store(item("r2-credentials/locked"), keychain);
    store.saveCredentials(credentials("s"));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection);
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    auto query = item("r2-credentials/locked").baseQuery();
    query[Keychain::kSecReturnData] = true;
    query[Keychain::kSecUseAuthenticationContext] = AuthenticationContext{.interactionNotAllowed = true};
    EXPECT_EQ(keychain->copyMatching(query).first, Status::interactionNotAllowed);
    KeychainSetupTokenStore tokens(item("r2-credentials/locked"), keychain);
    EXPECT_TRUE(tokens.hasToken()) << "a locked item still counts as present";
    // The migration's move asks nothing and keeps the item.
    SiteMigration migration(keychain,
                            std::make_shared<UserDefaults>(std::filesystem::path(std::getenv("HOME")) / "d.ini"),
                            std::filesystem::path(std::getenv("HOME")) / "caches");
    const auto outcome = migration.moveKeychainItem("quarlo", prefix + "r2-credentials/locked", prefix + "moved");
    EXPECT_EQ(outcome.text(), "kept (-25308)");
    EXPECT_TRUE(prompt->reasons.empty());
}

TEST(KeychainError, DescribesTheStatus) {
    EXPECT_EQ(KeychainError(-25299).description(),
              "The keychain refused the request: The specified item already exists in the keychain.");
    EXPECT_EQ(KeychainError(-99999).description(), "The keychain refused the request: status -99999");
    EXPECT_EQ(KeychainError(-25300), KeychainError(-25300));
}

TEST_F(KeychainFixture, VimeoTokensKeepTheirSpaces) {
    KeychainVimeoTokenStore store(item("vimeo-token/a"), keychain);
    EXPECT_FALSE(store.loadToken());
    EXPECT_NO_THROW(store.deleteToken());
    store.saveToken("first");
    store.saveToken(" second ");
    EXPECT_EQ(store.loadToken(), " second ");
    store.deleteToken();
    EXPECT_FALSE(store.loadToken());
}

namespace {

const char* siteRecord =
    R"({"account_id":"acc","bucket":"media","folder_path":"","media_host":"media.example.com","page_host":"watch.example.com"})";

struct MigrationFixture : testing::Test {
    QuarloTest::TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    LocalSettingsStore store{defaults, "settings"};
    std::shared_ptr<AnsweringPrompt> prompt = std::make_shared<AnsweringPrompt>();
    std::shared_ptr<SystemKeychain> keychain = std::make_shared<SystemKeychain>(prompt);
    std::filesystem::path caches = dir / "caches";
    SiteMigration migration{keychain, defaults, caches};

    void SetUp() override { migration.removeEarlierItems(); }
    void storeText(const std::string& text) { defaults->setData("settings", Bytes(text.begin(), text.end())); }
    void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string readFile(const std::filesystem::path& path) { return QuarloCore::readTextFile(path); }
};

} // namespace

TEST_F(MigrationFixture, MovesTheEarlierSiteIntoItsOwnStorage) {
    storeText(std::string(R"({"site":)") + siteRecord + "}");
    const auto earlier = migration.earlierStorage();
    KeychainCredentialStore(earlier.credentialsItem, keychain).saveCredentials(credentials("s"));
    KeychainSetupTokenStore(earlier.setupTokenItem, keychain).saveToken(SetupToken{"setup"});
    writeFile(caches / "library-videos.json", "library");
    writeFile(caches / "poster-thumbnails" / "a.jpg", "jpeg");
    defaults->setData("vimeoSelections", Bytes{'{', '}'});

    QuarloCore::Log::Capture log;
    auto settings = migration.run(store);
    ASSERT_EQ(settings.sites.size(), 1u);
    EXPECT_FALSE(settings.legacySite);
    EXPECT_EQ(store.load(), settings);
    const SiteStorage site(settings.sites[0].id, caches);
    EXPECT_EQ(KeychainCredentialStore(site.credentialsItem, keychain).loadCredentials(), credentials("s"));
    EXPECT_FALSE(KeychainCredentialStore(earlier.credentialsItem, keychain).hasCredentials());
    KeychainSetupTokenStore siteToken(site.setupTokenItem, keychain);
    EXPECT_TRUE(siteToken.hasToken());
    EXPECT_TRUE(prompt->reasons.empty()) << "the launch asks nothing";
    EXPECT_EQ(readNow(siteToken, SetupTokenPurpose::setUp), SetupToken{"setup"}) << "the user-presence guard stays";
    EXPECT_EQ(readFile(site.cacheFolder / "library-videos.json"), "library");
    EXPECT_EQ(readFile(site.cacheFolder / "poster-thumbnails" / "a.jpg"), "jpeg");
    EXPECT_FALSE(std::filesystem::exists(caches / "library-videos.json"));
    EXPECT_TRUE(defaults->data(site.vimeoSelectionsKey));
    EXPECT_FALSE(defaults->contains("vimeoSelections"));
    bool logged = false;
    for (const auto& line : log.lines())
        if (line.text == "Migration of the earlier site: daily token moved, Vimeo token absent, setup token moved")
            logged = line.category == "sites";
    EXPECT_TRUE(logged);

    // A second launch has nothing to do and writes nothing.
    const auto before = defaults->data("settings");
    EXPECT_EQ(migration.run(store), settings);
    EXPECT_EQ(defaults->data("settings"), before);
}

TEST_F(MigrationFixture, TheSiteOwnItemsAndFilesWin) {
    storeText(std::string(R"({"site":)") + siteRecord + R"(,"sites":[{"id":"own","site":)" + siteRecord + "}]}");
    const auto earlier = migration.earlierStorage();
    const SiteStorage site(SiteID{"own"}, caches);
    KeychainCredentialStore(earlier.credentialsItem, keychain).saveCredentials(credentials("earlier"));
    KeychainCredentialStore(site.credentialsItem, keychain).saveCredentials(credentials("own"));
    writeFile(caches / "vimeo-videos.json", "earlier");
    writeFile(site.cacheFolder / "vimeo-videos.json", "own");
    defaults->setValue("vimeoSelections", 1);
    defaults->setValue(site.vimeoSelectionsKey, 2);

    QuarloCore::Log::Capture log;
    auto settings = migration.run(store);
    ASSERT_EQ(settings.sites.size(), 1u);
    EXPECT_FALSE(settings.legacySite);
    EXPECT_EQ(KeychainCredentialStore(site.credentialsItem, keychain).loadCredentials(), credentials("own"));
    EXPECT_FALSE(KeychainCredentialStore(earlier.credentialsItem, keychain).hasCredentials());
    EXPECT_EQ(readFile(site.cacheFolder / "vimeo-videos.json"), "own");
    EXPECT_FALSE(std::filesystem::exists(caches / "vimeo-videos.json"));
    EXPECT_EQ(defaults->value(site.vimeoSelectionsKey).toInt(), 2);
    EXPECT_FALSE(defaults->contains("vimeoSelections"));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().text.find("daily token replaced"), std::string::npos);
}

TEST_F(MigrationFixture, ACacheEntryThatCannotMoveIsKeptWhereItIs) {
    storeText(std::string(R"({"site":)") + siteRecord + R"(,"sites":[{"id":"own","site":)" + siteRecord + "}]}");
    const SiteStorage site(SiteID{"own"}, caches);
    writeFile(caches / "library-videos.json", "library");
    writeFile(caches / "poster-thumbnails" / "a.jpg", "jpeg");
    writeFile(site.cacheFolder, "a file where the site's folder would be");

    QuarloCore::Log::Capture log;
    const auto settings = migration.run(store);
    EXPECT_FALSE(settings.legacySite); // the cache never holds the site back
    EXPECT_EQ(readFile(caches / "library-videos.json"), "library");
    EXPECT_EQ(readFile(caches / "poster-thumbnails" / "a.jpg"), "jpeg");
    std::vector<std::string> kept;
    for (const auto& line : log.lines())
        if (line.category == "sites" && line.text.find(" kept, as it could not move to ") != std::string::npos)
            kept.push_back(line.text.substr(0, line.text.find(" kept,")));
    EXPECT_EQ(kept,
              (std::vector<std::string>{"Migration of the earlier site: " + (caches / "library-videos.json").string(),
                                        "Migration of the earlier site: " + (caches / "poster-thumbnails").string()}));
}

TEST_F(MigrationFixture, AKeptItemLeavesTheSiteForTheNextLaunch) {
    // A keychain that refuses to move the setup token, as a locked one would.
    struct Refusing : KeychainBackend {
        std::shared_ptr<KeychainBackend> inner;
        std::pair<KeychainStatus, std::optional<KeychainValue>> copyMatching(const KeychainQuery& q) override {
            return inner->copyMatching(q);
        }
        KeychainStatus add(const KeychainQuery& a) override { return inner->add(a); }
        KeychainStatus update(const KeychainQuery& q, const KeychainQuery& c) override {
            if (std::get<std::string>(q.at(Keychain::kSecAttrAccount)) == "setup-token")
                return Status::interactionNotAllowed;
            return inner->update(q, c);
        }
        KeychainStatus remove(const KeychainQuery& q) override { return inner->remove(q); }
    };
    auto refusing = std::make_shared<Refusing>();
    refusing->inner = keychain;
    SiteMigration refused(refusing, defaults, caches);
    storeText(std::string(R"({"site":)") + siteRecord + "}");
    KeychainVimeoTokenStore(refused.earlierStorage().vimeoTokenItem, keychain).saveToken("v");

    QuarloCore::Log::Capture log;
    auto settings = refused.run(store);
    ASSERT_TRUE(settings.legacySite);
    EXPECT_EQ(store.load().legacySite, settings.legacySite);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().text,
              "Migration of the earlier site: daily token absent, Vimeo token moved, setup token kept (-25308)");
    const SiteStorage site(*settings.legacySite, caches);
    EXPECT_EQ(KeychainVimeoTokenStore(site.vimeoTokenItem, keychain).loadToken(), "v");

    // A legacy site that is gone: the earlier items are removed and nothing is moved.
    KeychainVimeoTokenStore earlierToken(refused.earlierStorage().vimeoTokenItem, keychain);
    earlierToken.saveToken("left");
    auto gone = store.load();
    gone.sites.clear();
    store.save(gone);
    auto after = migration.run(store);
    EXPECT_FALSE(after.legacySite);
    EXPECT_FALSE(earlierToken.loadToken());
}

TEST_F(MigrationFixture, SelectionsAreKeptPerAccount) {
    DefaultsVimeoSelectionStore selections(defaults, "vimeoSelections/site");
    defaults->setData("vimeoSelections/site", Bytes{'x'});
    EXPECT_EQ(selections.selection("acc"), VimeoSelection{});
    VimeoSelection chosen;
    chosen.choices["1"] = true;
    chosen.files["1"] = "/videos/a b.mp4";
    chosen.visibilities["2"] = Visibility::unlisted;
    chosen.reimport = ReimportMode::audioOnly;
    selections.saveSelection(chosen, "acc");
    VimeoSelection other;
    other.folder = std::filesystem::path("/downloads");
    selections.saveSelection(other, "acc2");
    auto expected = chosen;
    expected.reimport = ReimportMode::skip; // not stored
    EXPECT_EQ(selections.selection("acc"), expected);
    EXPECT_EQ(selections.selection("acc2"), other);
    EXPECT_EQ(selections.readAll().size(), 2u);

    VimeoSelection onlyMode;
    onlyMode.reimport = ReimportMode::videoAndAudio;
    EXPECT_TRUE(onlyMode.isEmpty());
    selections.saveSelection(onlyMode, "acc");
    EXPECT_EQ(selections.readAll().size(), 1u);
    selections.removeAll();
    EXPECT_FALSE(defaults->contains("vimeoSelections/site"));
}
