// The collaborator tokens of SiteModel: the token list, revoking a token, making an invite, and
// removing the site from this computer.
#include "common/main_thread_call.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "settings/site_model.h"

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::errorDescription;
using QuarloCore::isCancellation;

namespace {

struct TokenStart {
    BucketAccess access;
    std::shared_ptr<SetupService> service;
    std::shared_ptr<SetupTokenStore> tokenStore;
};

} // namespace

Async<void> SiteModel::loadTokens() { return loadTokensTask(Self(this)); }

Async<void> SiteModel::loadTokensTask(Self self) {
    const bool starts = co_await onMainThread([self] {
        SiteModel& model = live(self);
        if (std::holds_alternative<TokenList::Loading>(model.tokens_.value)) return false;
        model.setTokens(TokenList::loading());
        return true;
    });
    if (!starts) co_return;

    std::optional<std::vector<QuarloToken>> tokens;
    std::exception_ptr failure;
    try {
        const TokenStart start = co_await onMainThread([self] {
            SiteModel& model = live(self);
            return TokenStart{model.access_(), model.service_, model.tokenStore_};
        });
        const SetupToken token = co_await requireToken(self, start.tokenStore, SetupTokenPurpose::listTokens);
        tokens = co_await start.service->listTokens(start.access, token);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, tokens = std::move(tokens), failure] {
        if (!self) return;
        if (tokens)
            self->setTokens(TokenList::loaded(*tokens));
        else if (isCancellation(failure))
            self->setTokens(TokenList::hidden());
        else
            self->setTokens(TokenList::failed(errorDescription(failure)));
    });
}

void SiteModel::hideTokens() { setTokens(TokenList::hidden()); }

void SiteModel::dismissRemovalFailure() {
    if (std::holds_alternative<Activity::Failed>(removal_.value)) setRemoval(Activity::idle());
}

std::optional<std::string> SiteModel::ownTokenID() const {
    try {
        if (access_) return access_().credentials.tokenID;
    } catch (...) {
        // Without this computer's credentials its own token cannot be told apart.
    }
    return std::nullopt;
}

bool SiteModel::canRevoke(const QuarloToken& token) const {
    if (ownTokenID() == token.id) return false;
    // Any token may be this computer's of a site whose token is not known yet.
    const auto others = checkHost_.otherSitesTokenIDs ? checkHost_.otherSitesTokenIDs() : std::set<std::string>();
    if (!others || others->contains(token.id)) return false;
    return !revoking_.contains(token.id);
}

bool SiteModel::isOtherSiteToken(const QuarloToken& token) const {
    if (!checkHost_.otherSitesTokenIDs) return false;
    const auto others = checkHost_.otherSitesTokenIDs();
    return others && others->contains(token.id);
}

void SiteModel::noteOtherSitesTokens() { Q_EMIT otherSitesTokensChanged(); }

Async<void> SiteModel::revoke(QuarloToken token) { return revokeTask(Self(this), std::move(token)); }

Async<void> SiteModel::revokeTask(Self self, QuarloToken token) {
    const bool starts = co_await onMainThread([self, token] {
        SiteModel& model = live(self);
        if (!model.canRevoke(token)) return false;
        auto ids = model.revoking_;
        ids.insert(token.id);
        model.setRevoking(std::move(ids));
        return true;
    });
    if (!starts) co_return;

    std::exception_ptr failure;
    try {
        const TokenStart start = co_await onMainThread([self] {
            SiteModel& model = live(self);
            return TokenStart{model.access_(), model.service_, model.tokenStore_};
        });
        const SetupToken setupToken = co_await requireToken(self, start.tokenStore, SetupTokenPurpose::revokeToken);
        co_await start.service->revokeToken(token.id, start.access, setupToken);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, token, failure] {
        if (!self) return;
        if (!failure) {
            if (const auto* loaded = std::get_if<TokenList::Loaded>(&self->tokens_.value)) {
                auto tokens = loaded->tokens;
                std::erase_if(tokens, [&](const QuarloToken& listed) { return listed.id == token.id; });
                self->setTokens(TokenList::loaded(std::move(tokens)));
            }
        } else if (!isCancellation(failure)) {
            self->setProblem(Problem::make(modelText("Cannot Revoke “%1”", {token.name}), errorDescription(failure)));
        }
        auto ids = self->revoking_;
        ids.erase(token.id);
        self->setRevoking(std::move(ids));
    });
}

Async<Invite> SiteModel::invite(std::string name) { return inviteTask(Self(this), std::move(name)); }

Async<Invite> SiteModel::inviteTask(Self self, std::string name) {
    const TokenStart start = co_await onMainThread([self] {
        SiteModel& model = live(self);
        return TokenStart{model.access_(), model.service_, model.tokenStore_};
    });
    const SetupToken token = co_await requireToken(self, start.tokenStore, SetupTokenPurpose::invite);
    Invite made = co_await start.service->createInvite(std::move(name), start.access, token);
    co_await onMainThread([self, added = made.token] {
        if (!self) return;
        if (const auto* loaded = std::get_if<TokenList::Loaded>(&self->tokens_.value)) {
            auto tokens = loaded->tokens;
            tokens.push_back(added);
            self->setTokens(TokenList::loaded(std::move(tokens)));
        }
    });
    co_return made;
}

Async<void> SiteModel::remove(bool revokingToken) { return removeTask(Self(this), revokingToken); }

Async<void> SiteModel::removeTask(Self self, bool revokingToken) {
    struct Removal {
        std::optional<TokenStart> revoking;
        std::function<void()> release;
    };
    std::optional<Removal> removal;
    std::exception_ptr failure;
    try {
        removal = co_await onMainThread([self, revokingToken]() -> std::optional<Removal> {
            SiteModel& model = live(self);
            if (std::holds_alternative<Activity::Running>(model.removal_.value)) return std::nullopt;
            model.setRemoval(Activity::running());
            Removal started;
            // What the revocation needs is taken before the hold, which keeps new work from the
            // site's bucket access.
            if (revokingToken && model.hasSetupToken_)
                started.revoking = TokenStart{model.access_(), model.service_, model.tokenStore_};
            // The busy check comes first, and holds until the site is forgotten.
            if (model.checkHost_.holdForRemoval) model.checkHost_.holdForRemoval();
            started.release = model.checkHost_.releaseRemoval;
            return started;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !removal) co_return;

    try {
        if (failure) std::rethrow_exception(failure);
        if (removal->revoking) {
            const TokenStart& start = *removal->revoking;
            const SetupToken token = co_await requireToken(self, start.tokenStore, SetupTokenPurpose::removeMac);
            co_await start.service->revokeToken(start.access.credentials.tokenID, start.access, token);
        }
        const auto forget = co_await onMainThread([self] { return live(self).forget_; });
        if (forget) co_await forget();
        // Forgetting the site may have taken the model with it.
        co_await onMainThread([self] {
            if (self) self->setRemoval(Activity::idle());
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    co_await onMainThread([self, failure, release = removal ? removal->release : nullptr] {
        if (release) release();
        if (!self) return;
        self->setRemoval(isCancellation(failure) ? Activity::idle() : Activity::failed(errorDescription(failure)));
    });
}

} // namespace Quarlo
