#include "services/keychain.h"

namespace Quarlo {

KeychainQuery KeychainItem::baseQuery() const {
    return KeychainQuery{{Keychain::kSecClass, std::string(Keychain::kSecClassGenericPassword)},
                         {Keychain::kSecAttrService, service},
                         {Keychain::kSecAttrAccount, account},
                         {Keychain::kSecUseDataProtectionKeychain, true}};
}

std::optional<std::string> keychainMessage(KeychainStatus status) {
    switch (status) {
    case 0: return "No error.";
    case -4: return "Function or operation not implemented.";
    case -50: return "One or more parameters passed to a function were not valid.";
    case -108: return "Failed to allocate memory.";
    case -128: return "The user canceled the operation.";
    case -2070: return "An internal component failed.";
    case -25291: return "No keychain is available.";
    case -25293: return "The user name or passphrase you entered is not correct.";
    case -25299: return "The specified item already exists in the keychain.";
    case -25300: return "The specified item could not be found in the keychain.";
    case -25308: return "User interaction is not allowed.";
    case -26275: return "Unable to decode the provided data.";
    default: return std::nullopt;
    }
}

KeychainError::KeychainError(KeychainStatus status) : status_(status) {
    const auto message = keychainMessage(status);
    description_ = "The keychain refused the request: " + (message ? *message : "status " + std::to_string(status));
}

} // namespace Quarlo
