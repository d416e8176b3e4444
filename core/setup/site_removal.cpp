#include "setup/site_removal.h"

#include "foundation/site_folder.h"
#include "platform/unicode.h"
#include "setup/setup_state.h"
#include "setup/site_rules.h"
#include "site/site_settings.h"

#include <exception>
#include <functional>

namespace QuarloCore {

namespace {

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

} // namespace

SiteRemoval::SiteRemoval(CloudflareAPI api, std::string accountID, std::string bucket, SiteHostname mediaHost,
                         SiteHostname pageHost, std::optional<QuarloTokenName> tokenName)
    : api_(std::move(api)), accountID_(std::move(accountID)), bucket_(std::move(bucket)),
      mediaHost_(std::move(mediaHost)), pageHost_(std::move(pageHost)), tokenName_(std::move(tokenName)) {}

Async<std::vector<SiteRemoval::Item>> SiteRemoval::run() const {
    const std::string workerName = SiteSetup::workerName(bucket_);
    const std::string namespaceTitle = SiteSetup::sessionsNamespaceTitle(bucket_);
    const std::string privacy = SiteRules::privacyRuleDescription(bucket_);
    const std::string manifests = SiteRules::cacheRuleDescription(bucket_);

    AdoptedParts adopted;
    std::exception_ptr unreadable;
    try {
        adopted = co_await adoptedParts();
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (unreadable && isCancellation(unreadable)) rethrowTranslated(unreadable);
    using Removal = std::function<Async<Outcome>()>;
    const auto outcome = [](std::function<Async<bool>()> remove) -> Removal {
        return [remove]() -> Async<Outcome> { co_return co_await remove() ? Outcome::removed() : Outcome::absent(); };
    };
    // Without the record, what may be the user's is not touched.
    const auto unlessUnreadable = [unreadable](Removal remove) -> Removal {
        if (!unreadable) return remove;
        return [unreadable]() -> Async<Outcome> {
            std::rethrow_exception(unreadable);
            co_return Outcome::absent();
        };
    };

    struct Step {
        std::string name;
        Removal remove;
    };
    std::vector<Step> steps{
        {"Workers Custom Domain " + pageHost_.hostname.name(),
         outcome([&] { return removeWorkerDomains(workerName); })},
        {"Worker " + workerName, outcome([&] { return removeWorker(workerName); })},
        {"KV namespace " + namespaceTitle,
         unlessUnreadable([&] { return removeKVNamespace(namespaceTitle, adopted.sessionsNamespaceID); })},
        {"R2 custom domain " + mediaHost_.hostname.name(),
         unlessUnreadable([&] { return removeR2CustomDomain(adopted.mediaCustomDomain); })},
        {"WAF custom rule " + curlyQuoted(privacy),
         outcome([&] { return removeRules(RulesetPhase::firewallCustom, privacy); })},
        {"Cache Rule " + curlyQuoted(manifests),
         outcome([&] { return removeRules(RulesetPhase::cacheSettings, manifests); })},
        {"CORS rule " + curlyQuoted(SiteRules::corsRuleID), outcome([&] { return removeCORSRule(); })},
    };
    if (tokenName_) {
        const std::string name = tokenName_->description();
        steps.push_back({"tokens named " + curlyQuoted(name), outcome([this, name] { return removeTokens(name); })});
    }

    std::vector<Item> items;
    items.reserve(steps.size());
    for (const auto& step : steps) {
        std::exception_ptr failure;
        Outcome result = Outcome::absent();
        try {
            result = co_await step.remove();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && isCancellation(failure)) rethrowTranslated(failure);
        items.push_back({step.name, failure ? Outcome::failed(setupFailureMessage(failure)) : std::move(result)});
    }
    co_return items;
}

Async<bool> SiteRemoval::removeWorkerDomains(std::string service) const {
    const auto domains = co_await api_.workerDomains(accountID_, pageHost_.hostname.name());
    bool removed = false;
    for (const auto& domain : domains) {
        if (domain.service != service) continue;
        co_await api_.detachWorkerDomain(accountID_, domain.id);
        removed = true;
    }
    co_return removed;
}

Async<bool> SiteRemoval::removeWorker(std::string name) const {
    if (!co_await api_.workerScriptSettings(accountID_, name)) co_return false;
    co_await api_.deleteWorkerScript(accountID_, name);
    co_return true;
}

Async<AdoptedParts> SiteRemoval::adoptedParts() const {
    const auto data = co_await api_.r2Object(accountID_, bucket_, SiteFolder::siteSettings());
    if (!data) co_return AdoptedParts{};
    co_return SiteSettings::decode(*data).adopted;
}

Async<SiteRemoval::Outcome> SiteRemoval::removeKVNamespace(std::string title,
                                                           std::optional<std::string> adoptedID) const {
    const auto found = co_await api_.kvNamespace(accountID_, title);
    if (!found) co_return Outcome::absent();
    if (adoptedID && *adoptedID == found->id) co_return Outcome::kept();
    co_await api_.deleteKVNamespace(accountID_, found->id);
    co_return Outcome::removed();
}

Async<SiteRemoval::Outcome> SiteRemoval::removeR2CustomDomain(std::optional<std::string> adoptedDomain) const {
    const std::string domain = mediaHost_.hostname.name();
    if (!co_await api_.r2CustomDomain(accountID_, bucket_, domain)) co_return Outcome::absent();
    if (adoptedDomain && lowercased(*adoptedDomain) == domain) co_return Outcome::kept();
    co_await api_.removeR2CustomDomain(accountID_, bucket_, domain);
    co_return Outcome::removed();
}

Async<bool> SiteRemoval::removeRules(RulesetPhase phase, std::string description) const {
    const std::string& zoneID = mediaHost_.zone.id;
    const auto ruleset = co_await api_.entrypointRuleset(zoneID, phase);
    if (!ruleset) co_return false;
    bool removed = false;
    for (const auto& rule : ruleset->rules) {
        if (rule.description != description || !rule.id) continue;
        co_await api_.deleteRule(zoneID, ruleset->id, *rule.id);
        removed = true;
    }
    co_return removed;
}

Async<bool> SiteRemoval::removeCORSRule() const {
    const auto rules = co_await api_.r2CORSRules(accountID_, bucket_);
    std::vector<R2CORSRule> others;
    for (const auto& rule : rules)
        if (rule.id != SiteRules::corsRuleID) others.push_back(rule);
    if (others.size() == rules.size()) co_return false;
    if (others.empty())
        co_await api_.deleteR2CORSPolicy(accountID_, bucket_);
    else
        co_await api_.setR2CORSRules(accountID_, bucket_, std::move(others));
    co_return true;
}

Async<bool> SiteRemoval::removeTokens(std::string name) const {
    const auto tokens = co_await api_.tokens(accountID_);
    bool removed = false;
    for (const auto& token : tokens) {
        if (token.name != name) continue;
        co_await api_.deleteToken(accountID_, token.id);
        removed = true;
    }
    co_return removed;
}

} // namespace QuarloCore
