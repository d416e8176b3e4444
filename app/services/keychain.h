// The keychain plumbing: items named by service and account, a backend with the four item
// operations over dictionaries of attributes, and the error of a refused request.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Quarlo {

using Bytes = std::vector<std::uint8_t>;
using KeychainStatus = std::int32_t;

// The status codes that the stores tell apart.
namespace KeychainStatusCode {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus itemNotFound = -25300;
inline constexpr KeychainStatus duplicateItem = -25299;
inline constexpr KeychainStatus interactionNotAllowed = -25308;
inline constexpr KeychainStatus userCanceled = -128;
inline constexpr KeychainStatus decode = -26275;
inline constexpr KeychainStatus param = -50;
inline constexpr KeychainStatus notAvailable = -25291;
inline constexpr KeychainStatus internalComponent = -2070;
// This platform's own: the session has no message bus, so no Secret Service can be reached.
inline constexpr KeychainStatus noSessionBus = 1;
// This platform's own: a write was given up on when the Secret Service did not answer in time,
// and it stopped answering before a read could tell whether the write landed.
inline constexpr KeychainStatus outcomeUnknown = 2;
} // namespace KeychainStatusCode

// How a read may involve the user: no prompt at all, or a prompt that names its reason.
struct AuthenticationContext {
    bool interactionNotAllowed = false;
    std::string localizedReason;
    bool operator==(const AuthenticationContext&) const = default;
};

// The protection of a new item: when it may be read, and whether each read needs the user.
struct AccessControl {
    std::string accessible;
    bool userPresence = false;
    bool operator==(const AccessControl&) const = default;
};

using KeychainAttributes = std::map<std::string, std::string>;
using KeychainValue = std::variant<bool, std::string, Bytes, AuthenticationContext, AccessControl, KeychainAttributes>;
using KeychainQuery = std::map<std::string, KeychainValue>;

// The names of query entries and their constant values.
namespace Keychain {
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "generic-password";
inline constexpr const char* kSecAttrService = "service";
inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecUseDataProtectionKeychain = "data-protection-keychain";
inline constexpr const char* kSecReturnAttributes = "return-attributes";
inline constexpr const char* kSecReturnData = "return-data";
inline constexpr const char* kSecMatchLimit = "match-limit";
inline constexpr const char* kSecMatchLimitOne = "one";
inline constexpr const char* kSecValueData = "value-data";
inline constexpr const char* kSecAttrAccessible = "accessible";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "after-first-unlock-this-device-only";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "when-unlocked-this-device-only";
inline constexpr const char* kSecAttrAccessControl = "access-control";
inline constexpr const char* kSecUseAuthenticationContext = "authentication-context";
} // namespace Keychain

struct KeychainItem {
    std::string service;
    std::string account;
    bool operator==(const KeychainItem&) const = default;

    // Generic password, service, account, data-protection keychain.
    KeychainQuery baseQuery() const;
};

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // The status and, on success, the data or the attributes that the query asked for.
    virtual std::pair<KeychainStatus, std::optional<KeychainValue>> copyMatching(const KeychainQuery& query) = 0;
    virtual KeychainStatus add(const KeychainQuery& attributes) = 0;
    virtual KeychainStatus update(const KeychainQuery& query, const KeychainQuery& changes) = 0;
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};

class KeychainError : public std::exception {
public:
    explicit KeychainError(KeychainStatus status);
    KeychainStatus status() const { return status_; }
    bool operator==(const KeychainError& other) const { return status_ == other.status_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    KeychainStatus status_;
    std::string description_;
};

// The keychain's message for a status code, or none when it has none.
std::optional<std::string> keychainMessage(KeychainStatus status);

// What the user can do about a keyring that this computer cannot reach (no session bus, a
// Secret Service that is not there or does not answer, or stopped answering during a write);
// none for any other status.
std::optional<std::string> keyringUnreachableText(KeychainStatus status);
// What the user can do about a keyring that stayed locked (its unlock prompt was dismissed).
std::string keyringLockedText();
// The words for a failed read of the keyring: those above where they fit, else the error's own.
std::string keyringFailureText(const std::exception_ptr& error);

// A secret that cannot be used now because the keyring has not answered or cannot be reached.
class KeyringError : public std::exception {
public:
    explicit KeyringError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& description() const { return message_; }

private:
    std::string message_;
};

} // namespace Quarlo
