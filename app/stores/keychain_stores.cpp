#include "stores/keychain_stores.h"

#include "common/local_json.h"
#include "foundation/decoding_error.h"
#include "platform/unicode.h"

#include <QCoreApplication>

namespace Quarlo {

using namespace Keychain;
namespace Status = KeychainStatusCode;

void deleteKeychainItem(KeychainBackend& keychain, const KeychainItem& item) {
    const auto status = keychain.remove(item.baseQuery());
    if (status != Status::success && status != Status::itemNotFound) throw KeychainError(status);
}

void storeKeychainData(KeychainBackend& keychain, const KeychainItem& item, const Bytes& data) {
    storeKeychainData(keychain, item, data,
                      {{kSecAttrAccessible, std::string(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)}});
}

void storeKeychainData(KeychainBackend& keychain, const KeychainItem& item, const Bytes& data,
                       const KeychainQuery& protection) {
    const KeychainQuery change{{kSecValueData, data}};
    auto status = keychain.update(item.baseQuery(), change);
    if (status == Status::itemNotFound) {
        auto attributes = item.baseQuery();
        attributes[kSecValueData] = data;
        for (const auto& [name, value] : protection) attributes[name] = value;
        status = keychain.add(attributes);
        // Another thread added the item in between: this write goes over it.
        if (status == Status::duplicateItem) status = keychain.update(item.baseQuery(), change);
    }
    if (status != Status::success) throw KeychainError(status);
}

// ---------------------------------------------------------------------------------------

bool KeychainCredentialStore::hasCredentials() {
    auto query = item_.baseQuery();
    query[kSecReturnAttributes] = true;
    query[kSecMatchLimit] = std::string(kSecMatchLimitOne);
    const auto status = keychain_->copyMatching(query).first;
    if (status == Status::itemNotFound) return false;
    if (status != Status::success) throw KeychainError(status);
    return true;
}

std::optional<R2Credentials> KeychainCredentialStore::loadCredentials() {
    auto query = item_.baseQuery();
    query[kSecReturnData] = true;
    query[kSecMatchLimit] = std::string(kSecMatchLimitOne);
    auto [status, result] = keychain_->copyMatching(query);
    if (status == Status::itemNotFound) return std::nullopt;
    if (status != Status::success) throw KeychainError(status);
    const Bytes* data = result ? std::get_if<Bytes>(&*result) : nullptr;
    if (!data) throw KeychainError(Status::decode);
    auto document = parseLocalJson(*data);
    if (!document) throw QuarloCore::DecodingError::dataCorrupted("The given data was not valid JSON.");
    return R2Credentials::fromJson(*document);
}

void KeychainCredentialStore::saveCredentials(const R2Credentials& credentials) {
    storeKeychainData(*keychain_, item_, localJsonData(credentials.toJson()));
}

void KeychainCredentialStore::deleteCredentials() { deleteKeychainItem(*keychain_, item_); }

// ---------------------------------------------------------------------------------------

bool KeychainSetupTokenStore::hasToken() {
    auto query = item_.baseQuery();
    query[kSecReturnAttributes] = true;
    query[kSecMatchLimit] = std::string(kSecMatchLimitOne);
    query[kSecUseAuthenticationContext] = AuthenticationContext{.interactionNotAllowed = true};
    const auto status = keychain_->copyMatching(query).first;
    if (status == Status::success || status == Status::interactionNotAllowed) return true;
    if (status == Status::itemNotFound) return false;
    throw KeychainError(status);
}

std::optional<SetupToken> KeychainSetupTokenStore::read(SetupTokenPurpose purpose) {
    auto query = item_.baseQuery();
    query[kSecReturnData] = true;
    query[kSecMatchLimit] = std::string(kSecMatchLimitOne);
    query[kSecUseAuthenticationContext] = AuthenticationContext{.localizedReason = reason(purpose)};
    auto [status, result] = keychain_->copyMatching(query);
    if (status == Status::itemNotFound) return std::nullopt;
    if (status == Status::userCanceled) throw QuarloCore::CancellationError();
    if (status != Status::success) throw KeychainError(status);
    const Bytes* data = result ? std::get_if<Bytes>(&*result) : nullptr;
    if (!data) throw KeychainError(Status::decode);
    const std::string text(data->begin(), data->end());
    if (QuarloCore::utf8FromScalars(QuarloCore::unicodeScalars(text)) != text) throw KeychainError(Status::decode);
    return SetupToken{std::string(QuarloCore::trimWhitespaceAndNewlines(text))};
}

Async<std::optional<SetupToken>> KeychainSetupTokenStore::readToken(SetupTokenPurpose purpose) {
    // The query, and with it the wait for the user's answer, runs on the core pool.
    co_return read(purpose);
}

void KeychainSetupTokenStore::saveToken(const SetupToken& token) {
    // Replaced in place: a refused write (a locked keyring, a dismissed prompt) keeps the token
    // stored before.
    const AccessControl access{.accessible = kSecAttrAccessibleWhenUnlockedThisDeviceOnly, .userPresence = true};
    storeKeychainData(*keychain_, item_, Bytes(token.value.begin(), token.value.end()),
                      {{kSecAttrAccessControl, access}});
}

void KeychainSetupTokenStore::deleteToken() { deleteKeychainItem(*keychain_, item_); }

// ---------------------------------------------------------------------------------------

bool MovingSetupTokenStore::hasToken() { return store_->hasToken() || earlier_->hasToken(); }

Async<std::optional<SetupToken>> MovingSetupTokenStore::readToken(SetupTokenPurpose purpose) {
    if (store_->hasToken()) co_return co_await store_->readToken(purpose);
    auto token = co_await earlier_->readToken(purpose);
    if (!token) co_return std::nullopt;
    store_->saveToken(*token);
    earlier_->deleteToken();
    co_return token;
}

void MovingSetupTokenStore::saveToken(const SetupToken& token) {
    store_->saveToken(token);
    earlier_->deleteToken();
}

void MovingSetupTokenStore::deleteToken() {
    store_->deleteToken();
    earlier_->deleteToken();
}

// ---------------------------------------------------------------------------------------

bool InMemoryCredentialStore::hasCredentials() {
    std::lock_guard lock(mutex_);
    return credentials_.has_value();
}
std::optional<R2Credentials> InMemoryCredentialStore::loadCredentials() {
    std::lock_guard lock(mutex_);
    return credentials_;
}
void InMemoryCredentialStore::saveCredentials(const R2Credentials& credentials) {
    std::lock_guard lock(mutex_);
    credentials_ = credentials;
}
void InMemoryCredentialStore::deleteCredentials() {
    std::lock_guard lock(mutex_);
    credentials_.reset();
}

bool InMemorySetupTokenStore::hasToken() {
    std::lock_guard lock(mutex_);
    return state_.token.has_value();
}
Async<std::optional<SetupToken>> InMemorySetupTokenStore::readToken(SetupTokenPurpose purpose) {
    bool cancelled = false;
    std::optional<SetupToken> token;
    {
        std::lock_guard lock(mutex_);
        state_.reads.push_back(purpose);
        cancelled = state_.cancelsPrompts && state_.token;
        token = state_.token;
    }
    if (cancelled) throw QuarloCore::CancellationError();
    co_return token;
}
void InMemorySetupTokenStore::saveToken(const SetupToken& token) {
    std::lock_guard lock(mutex_);
    state_.token = token;
}
void InMemorySetupTokenStore::deleteToken() {
    std::lock_guard lock(mutex_);
    state_.token.reset();
}
InMemorySetupTokenStore::State InMemorySetupTokenStore::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}
void InMemorySetupTokenStore::setCancelsPrompts(bool cancels) {
    std::lock_guard lock(mutex_);
    state_.cancelsPrompts = cancels;
}

} // namespace Quarlo
