// The two per-site keychain stores: the R2 credentials and the Account API Token, with their
// keychain, moving and in-memory implementations.
#pragma once

#include "platform/async.h"
#include "services/setup_token.h"
#include "services/site_values.h"
#include "shell/keychain.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

// Why the Account API Token is read.
enum class SetupTokenPurpose { setUp, checkSite, invite, listTokens, revokeToken, removeMac, purgeCache, changeOtherSites };

const std::vector<SetupTokenPurpose>& allSetupTokenPurposes();
// The reason shown when the user is asked, localized.
std::string reason(SetupTokenPurpose purpose);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual bool hasCredentials() = 0;
    virtual std::optional<R2Credentials> loadCredentials() = 0;
    virtual void saveCredentials(const R2Credentials& credentials) = 0;
    virtual void deleteCredentials() = 0;
};

class SetupTokenStore {
public:
    virtual ~SetupTokenStore() = default;
    // Never asks the user.
    virtual bool hasToken() = 0;
    // Throws QuarloCore::CancellationError when the user declines.
    virtual Async<std::optional<SetupToken>> readToken(SetupTokenPurpose purpose) = 0;
    virtual void saveToken(const SetupToken& token) = 0;
    virtual void deleteToken() = 0;
};

// Deletes the item: success and an absent item both count as done; any other status throws
// KeychainError.
void deleteKeychainItem(KeychainBackend& keychain, const KeychainItem& item);
// Replaces the item's data, adding the item (accessible after first unlock, this device only)
// when it is missing; an existing item keeps its protection. Throws KeychainError.
void storeKeychainData(KeychainBackend& keychain, const KeychainItem& item, const Bytes& data);

class KeychainCredentialStore : public CredentialStore {
public:
    KeychainCredentialStore(KeychainItem item, std::shared_ptr<KeychainBackend> keychain)
        : item_(std::move(item)), keychain_(std::move(keychain)) {}
    bool hasCredentials() override;
    std::optional<R2Credentials> loadCredentials() override;
    void saveCredentials(const R2Credentials& credentials) override;
    void deleteCredentials() override;

private:
    KeychainItem item_;
    std::shared_ptr<KeychainBackend> keychain_;
};

class KeychainSetupTokenStore : public SetupTokenStore {
public:
    KeychainSetupTokenStore(KeychainItem item, std::shared_ptr<KeychainBackend> keychain)
        : item_(std::move(item)), keychain_(std::move(keychain)) {}
    bool hasToken() override;
    Async<std::optional<SetupToken>> readToken(SetupTokenPurpose purpose) override;
    void saveToken(const SetupToken& token) override;
    void deleteToken() override;

private:
    std::optional<SetupToken> read(SetupTokenPurpose purpose);
    KeychainItem item_;
    std::shared_ptr<KeychainBackend> keychain_;
};

// Takes the token over from an earlier store on first use.
class MovingSetupTokenStore : public SetupTokenStore {
public:
    MovingSetupTokenStore(std::shared_ptr<SetupTokenStore> store, std::shared_ptr<SetupTokenStore> earlier)
        : store_(std::move(store)), earlier_(std::move(earlier)) {}
    bool hasToken() override;
    Async<std::optional<SetupToken>> readToken(SetupTokenPurpose purpose) override;
    void saveToken(const SetupToken& token) override;
    void deleteToken() override;

private:
    std::shared_ptr<SetupTokenStore> store_;
    std::shared_ptr<SetupTokenStore> earlier_;
};

class InMemoryCredentialStore : public CredentialStore {
public:
    explicit InMemoryCredentialStore(std::optional<R2Credentials> credentials = std::nullopt)
        : credentials_(std::move(credentials)) {}
    bool hasCredentials() override;
    std::optional<R2Credentials> loadCredentials() override;
    void saveCredentials(const R2Credentials& credentials) override;
    void deleteCredentials() override;

private:
    std::mutex mutex_;
    std::optional<R2Credentials> credentials_;
};

class InMemorySetupTokenStore : public SetupTokenStore {
public:
    struct State {
        std::optional<SetupToken> token;
        std::vector<SetupTokenPurpose> reads;
        bool cancelsPrompts;
    };
    InMemorySetupTokenStore() : state_{std::nullopt, {}, false} {}
    explicit InMemorySetupTokenStore(State state) : state_(std::move(state)) {}
    bool hasToken() override;
    Async<std::optional<SetupToken>> readToken(SetupTokenPurpose purpose) override;
    void saveToken(const SetupToken& token) override;
    void deleteToken() override;
    State state() const;
    void setCancelsPrompts(bool cancels);

private:
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
