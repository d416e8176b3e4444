// The keychain, moving and in-memory implementations of the two per-site stores: the R2
// credentials and the Account API Token.
#pragma once

#include "platform/async.h"
#include "services/keychain.h"
#include "services/site_stores.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

// Deletes the item: success and an absent item both count as done; any other status throws
// KeychainError.
void deleteKeychainItem(KeychainBackend& keychain, const KeychainItem& item);
// Replaces the item's data, adding the item (accessible after first unlock, this device only)
// when it is missing; an existing item keeps its protection. Throws KeychainError.
void storeKeychainData(KeychainBackend& keychain, const KeychainItem& item, const Bytes& data);
// The same, with the protection a new item is added with (`kSecAttrAccessible` or
// `kSecAttrAccessControl`).
void storeKeychainData(KeychainBackend& keychain, const KeychainItem& item, const Bytes& data,
                       const KeychainQuery& protection);

class KeychainCredentialStore : public CredentialStore {
public:
    KeychainCredentialStore(KeychainItem item, std::shared_ptr<KeychainBackend> keychain)
        : item_(std::move(item)), keychain_(std::move(keychain)) {}
    bool mayWait() const override { return true; }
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
    bool mayWait() const override { return true; }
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
    bool mayWait() const override { return store_->mayWait() || earlier_->mayWait(); }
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
