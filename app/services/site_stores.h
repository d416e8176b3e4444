// The two per-site stores of secrets: the R2 credentials and the Account API Token.
#pragma once

#include "platform/async.h"
#include "services/setup_token.h"
#include "services/site_values.h"

#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

// Why the Account API Token is read.
enum class SetupTokenPurpose {
    setUp,
    checkSite,
    invite,
    listTokens,
    revokeToken,
    removeMac,
    purgeCache,
    changeOtherSites
};

const std::vector<SetupTokenPurpose>& allSetupTokenPurposes();
// The reason shown when the user is asked, localized.
std::string reason(SetupTokenPurpose purpose);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Whether a call may wait (on the session bus, the keyring or the user); such a store is
    // asked on the core pool, never on the main thread.
    virtual bool mayWait() const { return false; }
    virtual bool hasCredentials() = 0;
    virtual std::optional<R2Credentials> loadCredentials() = 0;
    virtual void saveCredentials(const R2Credentials& credentials) = 0;
    virtual void deleteCredentials() = 0;
};

class SetupTokenStore {
public:
    virtual ~SetupTokenStore() = default;
    // As CredentialStore::mayWait.
    virtual bool mayWait() const { return false; }
    // Never asks the user.
    virtual bool hasToken() = 0;
    // Throws QuarloCore::CancellationError when the user declines.
    virtual Async<std::optional<SetupToken>> readToken(SetupTokenPurpose purpose) = 0;
    virtual void saveToken(const SetupToken& token) = 0;
    virtual void deleteToken() = 0;
};

} // namespace Quarlo
