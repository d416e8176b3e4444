// Invitations, the token list and joining with a setup code of FakeSetupService.
#include "platform/crypto.h"
#include "platform/unicode.h"
#include "setup/quarlo_token_name.h"
#include "simulation/fake_setup_service.h"

#include <algorithm>

namespace Quarlo {

Async<Invite> FakeSetupService::createInvite(std::string name, BucketAccess access, SetupToken token) {
    co_await begin(&token);
    if (token.value.find("manual") != std::string::npos) throw SimulatedError::cannotMakeTokens();
    const std::string tokenName = QuarloCore::QuarloTokenName::invite(name, now_()).description();
    auto [made, credentials] = mintToken(access.site.accountID, tokenName);
    const std::string code =
        "quarlo1." + QuarloCore::base64Encode(QuarloCore::asBytes(sha256Hex(credentials.secretAccessKey)));
    {
        std::lock_guard lock(mutex_);
        state_.invites.insert_or_assign(code, BucketAccess{access.site, credentials});
    }
    co_return Invite{code, made};
}

Async<std::vector<QuarloToken>> FakeSetupService::listTokens(BucketAccess access, SetupToken token) {
    co_await begin(&token);
    std::lock_guard lock(mutex_);
    const auto found = state_.tokens.find(access.site.accountID);
    co_return found == state_.tokens.end() ? std::vector<QuarloToken>{} : found->second;
}

Async<void> FakeSetupService::revokeToken(std::string id, BucketAccess access, SetupToken token) {
    co_await begin(&token);
    std::lock_guard lock(mutex_);
    if (const auto found = state_.tokens.find(access.site.accountID); found != state_.tokens.end())
        std::erase_if(found->second, [&](const QuarloToken& listed) { return listed.id == id; });
}

Async<BucketAccess> FakeSetupService::join(std::string code) {
    co_await begin(nullptr);
    const std::string trimmed(QuarloCore::trimWhitespaceAndNewlines(code));
    std::lock_guard lock(mutex_);
    const auto invite = state_.invites.find(trimmed);
    if (invite == state_.invites.end()) throw SimulatedError::invalidCode();
    const auto& site = invite->second.site;
    const auto tokens = state_.tokens.find(site.accountID);
    if (tokens == state_.tokens.end() ||
        std::none_of(tokens->second.begin(), tokens->second.end(),
                     [&](const QuarloToken& token) { return token.id == invite->second.credentials.tokenID; }))
        throw SimulatedError::invalidCode();
    const auto record = state_.sites.find(siteKey(site.accountID, site.bucket));
    if (record == state_.sites.end()) throw SimulatedError::noSite(site.bucket);
    co_return BucketAccess{record->second.settings, invite->second.credentials};
}

} // namespace Quarlo
