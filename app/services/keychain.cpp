#include "services/keychain.h"

#include "common/text.h"
#include "foundation/error_description.h"

#include <QCoreApplication>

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
    case 1: return "The session has no message bus.";
    case 2: return "The keychain did not answer whether it kept the item.";
    default: return std::nullopt;
    }
}

std::optional<std::string> keyringUnreachableText(KeychainStatus status) {
    switch (status) {
    case KeychainStatusCode::noSessionBus:
        return tr("Quarlo cannot reach the keyring of this computer: this session has no D-Bus session bus. Log in "
                  "to a desktop session in which a keyring such as GNOME Keyring runs (or start Quarlo with "
                  "dbus-run-session), then try again.")
            .toStdString();
    case KeychainStatusCode::notAvailable:
        return tr("Quarlo cannot reach the keyring of this computer: the Secret Service of this session does not "
                  "answer. Start your keyring (such as GNOME Keyring) and unlock it, then try again.")
            .toStdString();
    case KeychainStatusCode::outcomeUnknown:
        return tr("The Secret Service of this session stopped answering while Quarlo kept a secret in the keyring "
                  "of this computer, so Quarlo cannot tell whether the keyring kept it.")
            .toStdString();
    default: return std::nullopt;
    }
}

std::string keyringLockedText() {
    return tr("The keyring of this computer is locked, so Quarlo cannot read the R2 API Token of this site. Click "
              "Try Again and unlock the keyring with its password.")
        .toStdString();
}

std::string keyringFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KeychainError& e) {
        if (auto text = keyringUnreachableText(e.status())) return *text;
        // The one prompt of a read of the keyring is its own unlock: the user left it locked.
        if (e.status() == KeychainStatusCode::userCanceled) return keyringLockedText();
        return e.description();
    } catch (...) {
        return QuarloCore::errorDescription(error);
    }
}

KeychainError::KeychainError(KeychainStatus status) : status_(status) {
    const auto message = keychainMessage(status);
    description_ = "The keychain refused the request: " + (message ? *message : "status " + std::to_string(status));
}

} // namespace Quarlo
