// The CORS, media hostname and zone rule steps.
#include "cloudflare/cloudflare_error.h"
#include "platform/unicode.h"
#include "setup/media_access_check.h"
#include "setup/setup_state.h"
#include "setup/site_rules.h"

#include <set>

namespace QuarloCore {

namespace {

std::string secondsText(ContinuousClock::duration duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    std::string text = std::to_string(seconds);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + " seconds";
}

} // namespace

// ---- CORS ------------------------------------------------------------------------------------------

Async<std::vector<WebOrigin>> SiteSetupSteps::corsMediaOrigins(const std::optional<R2CORSRule>& existing) {
    const SetupState::SiteSettingsRead read = co_await state->siteSettings();
    std::vector<WebOrigin> origins;
    switch (read.value) {
    case SetupState::SiteSettingsRead::Case::found: origins = read.settings->mediaOrigins; break;
    case SetupState::SiteSettingsRead::Case::unreadable:
        if (existing)
            for (const auto& text : existing->allowed.origins)
                if (auto origin = WebOrigin::make(text)) origins.push_back(*std::move(origin));
        break;
    case SetupState::SiteSettingsRead::Case::missing: break;
    }
    co_return origins;
}

Async<StepFinding> SiteSetupSteps::checkCORS() {
    std::vector<R2CORSRule> current;
    if (state->bucketExists) current = co_await api.r2CORSRules(request.accountID, request.bucket);
    std::optional<R2CORSRule> existing;
    for (const auto& rule : current)
        if (rule.id == std::string(SiteRules::corsRuleID)) {
            existing = rule;
            break;
        }
    const std::vector<WebOrigin> origins = co_await corsMediaOrigins(existing);
    const R2CORSRule wanted = SiteRules::corsRule(request.pageHost.hostname, origins);
    const std::vector<R2CORSRule> rules = SiteRules::rulesWith(current, wanted);
    const std::size_t others = rules.size() - 1;
    const std::string originsText = joinedTexts(wanted.allowed.origins, ", ");
    if (existing && existing->isEquivalent(wanted))
        co_return StepFinding::inPlace("The CORS rule allows " + originsText + ".");
    const std::string suffix = others ? " Keep the " + std::to_string(others) + " other rule(s)." : std::string();
    const bool update = existing.has_value();
    auto apply = [api = api, request = request, steps = *this, rules, wanted, existing, originsText,
                  update]() mutable -> Async<std::string> {
        co_await api.setR2CORSRules(request.accountID, request.bucket, rules);
        std::string message = (update ? "Updated the CORS rule for " : "Added the CORS rule for ") + originsText + ".";
        message += co_await steps.purgeAfterCORSChange(wanted, existing);
        co_return message;
    };
    co_return StepFinding::change((update ? "Update the CORS rule for " : "Add the CORS rule for ") + originsText +
                                      "." + suffix,
                                  std::move(apply));
}

Async<std::string> SiteSetupSteps::purgeAfterCORSChange(R2CORSRule rule, std::optional<R2CORSRule> previous) {
    std::set<std::string> old;
    if (previous)
        for (const auto& origin : previous->allowed.origins) old.insert(lowercased(origin));
    const SetupState::SiteSettingsRead read = co_await state->siteSettings();
    if (read.value != SetupState::SiteSettingsRead::Case::found || !state->bucket) co_return std::string();
    std::optional<WebOrigin> probe;
    for (const auto& text : rule.allowed.origins) {
        if (old.contains(lowercased(text))) continue;
        if (auto origin = WebOrigin::make(text)) {
            probe = *std::move(origin);
            break;
        }
    }
    if (!probe) co_return std::string();

    bool allowed = false;
    std::exception_ptr checkFailure;
    try {
        const MediaAccessCheck check(state->bucket, *read.settings, *probe, api.session(), state->options.pollInterval,
                                     std::chrono::seconds(60));
        auto progress = state->progress;
        const MediaAccessCheck::Result result = co_await check.run(progress);
        allowed = !result.blockedCase();
    } catch (...) {
        checkFailure = std::current_exception();
    }
    if (checkFailure && isCancellation(checkFailure)) throw CancellationError();

    const std::string host = request.mediaHost.hostname.name();
    std::exception_ptr purgeFailure;
    try {
        co_await api.purgeCache(request.mediaHost.zone.id, {host});
    } catch (...) {
        purgeFailure = std::current_exception();
    }
    if (!purgeFailure) {
        if (allowed) co_return " Purged the cache of " + host + ".";
        co_return " Purged the cache of " + host + ", but " + host + " did not allow " + probe->text() +
            " in time. Run this again in a few minutes.";
    }
    if (isCancellation(purgeFailure)) throw CancellationError();
    co_return " Cloudflare can keep files that block " + probe->text() + ": " + setupFailureMessage(purgeFailure);
}

// ---- Media hostname --------------------------------------------------------------------------------

Async<void> SiteSetupSteps::ensureNoDNSRecord(SiteHostname host) {
    const std::vector<DNSRecord> records = co_await api.dnsRecords(host.zone.id, host.hostname.name());
    if (records.empty()) co_return;
    const DNSRecord& record = records.front();
    throw QuarloError::config(host.hostname.name() + " already has a DNS record (" + record.type +
                              (record.content ? " to " + *record.content : std::string()) +
                              "). Choose a different name, or delete the record in the dashboard.");
}

Async<void> SiteSetupSteps::ensureNoWorkerRoute(SiteHostname host, std::string_view before) {
    const std::string name = host.hostname.name();
    const std::string worker = request.workerName();
    std::vector<std::string> found;
    for (const auto& route : co_await api.workerRoutes(host.zone.id))
        if (route.script && *route.script != worker && route.matchesHost(name))
            found.push_back("The Worker route “" + route.pattern + "” runs the Worker “" + *route.script + "” on " +
                            name + " before " + std::string(before) + ".");
    if (found.empty()) co_return;
    throw QuarloError::config(joinedTexts(found, " ") + " Quarlo leaves the routes of " + host.zone.name +
                              " as they are: narrow or delete " + (found.size() > 1 ? "these" : "this") +
                              " in the dashboard, then run setup again.");
}

Async<void> SiteSetupSteps::ensureMediaHostFree() {
    const std::string host = request.mediaHost.hostname.name();
    for (const auto& domain : co_await api.workerDomains(request.accountID, host))
        if (lowercased(domain.hostname) == host)
            throw QuarloError::config(
                host + " is a custom domain of the Worker “" + domain.service +
                "”, which would answer in place of the bucket. Choose a different name, or remove "
                "the domain in the dashboard.");
    for (const auto& bucket : co_await api.r2Buckets(request.accountID)) {
        if (bucket.name == request.bucket) continue;
        if (co_await listedCustomDomain(bucket.name, host))
            throw QuarloError::config(host + " is a custom domain of the bucket “" + bucket.name +
                                      "”. Choose a different name, or remove the domain from that bucket in the "
                                      "dashboard.");
    }
}

Async<std::optional<R2CustomDomain>> SiteSetupSteps::listedCustomDomain(std::string bucket, std::string host) {
    const std::vector<R2CustomDomain> domains = co_await api.r2CustomDomains(request.accountID, bucket);
    for (const auto& domain : domains)
        if (lowercased(domain.domain) == host) co_return domain;
    co_return std::nullopt;
}

Async<void> SiteSetupSteps::waitUntilActive(std::string host) {
    const auto deadline = ContinuousClock::now() + state->options.activationTimeout;
    for (;;) {
        const std::optional<R2CustomDomain> domain =
            co_await api.r2CustomDomain(request.accountID, request.bucket, host);
        if (domain && domain->isActive()) co_return;
        if (domain && domain->hasFailed())
            throw QuarloError::config(host + " is not active (" + domain->statusText() +
                                      "). Check it in the dashboard.");
        const std::string status = domain ? domain->statusText() : "not listed yet";
        if (ContinuousClock::now() >= deadline)
            throw QuarloError::config(host + " is not active after " + secondsText(state->options.activationTimeout) +
                                      " (" + status + "). Run setup again later.");
        state->progress("Waiting for " + host + " to become active: " + status + ".");
        co_await sleep(state->options.pollInterval);
    }
}

Async<StepFinding> SiteSetupSteps::checkMediaHostname() {
    const std::string host = request.mediaHost.hostname.name();
    co_await ensureNoWorkerRoute(request.mediaHost, "the bucket's custom domain");
    std::optional<R2CustomDomain> found;
    if (state->bucketExists) found = co_await listedCustomDomain(request.bucket, host);
    auto steps = *this;
    if (found) {
        if ((co_await state->siteSettings()).value == SetupState::SiteSettingsRead::Case::missing)
            state->adopted.mediaCustomDomain = found->domain;
        if (auto current = co_await api.r2CustomDomain(request.accountID, request.bucket, found->domain))
            found = current;
        if (found->isActive()) co_return StepFinding::inPlace(host + " is active on the bucket.");
        if (found->hasFailed())
            throw QuarloError::config(host + " is not active (" + found->statusText() +
                                      "). Check it in the dashboard.");
        if (found->enabled)
            co_return StepFinding::change("Wait for " + host + " to become active (" + found->statusText() + ").",
                                          [steps, host]() mutable -> Async<std::string> {
                                              co_await steps.waitUntilActive(host);
                                              co_return host + " is active.";
                                          });
        co_return StepFinding::change(
            "Enable " + host + " on the bucket.", [steps, host]() mutable -> Async<std::string> {
                co_await steps.api.setR2CustomDomain(steps.request.accountID, steps.request.bucket, host, true);
                co_await steps.waitUntilActive(host);
                co_return "Enabled " + host + ". It is active.";
            });
    }
    co_await ensureMediaHostFree();
    co_await ensureNoDNSRecord(request.mediaHost);
    co_return StepFinding::change("Add " + host + " to the bucket.", [steps, host]() mutable -> Async<std::string> {
        co_await steps.api.addR2CustomDomain(steps.request.accountID, steps.request.bucket, host,
                                             steps.request.mediaHost.zone.id);
        co_await steps.waitUntilActive(host);
        co_return "Added " + host + " to the bucket. It is active.";
    });
}

// ---- Zone rules --------------------------------------------------------------------------------------

namespace {

std::string ruleKind(RulesetPhase phase) {
    return phase == RulesetPhase::cacheSettings ? "Cache Rule" : "WAF custom rule";
}

} // namespace

Async<StepFinding> SiteSetupSteps::checkRule(RuleDefinition rule, RulesetPhase phase) {
    const std::string kind = ruleKind(phase);
    const std::string name = "the " + kind + " “" + rule.description + "”";
    const CloudflareZone zone = request.mediaHost.zone;
    const std::optional<Ruleset> ruleset = co_await api.entrypointRuleset(zone.id, phase);
    if (ruleset) {
        const auto overriding =
            SiteRules::overridingRules(*ruleset, rule.description, phase, request.mediaHost.hostname.name());
        if (!overriding.empty())
            throw QuarloError::config(joinedTexts(overriding, " ") + " Quarlo leaves the rules of " + zone.name +
                                      " as they are: change or turn off " + (overriding.size() > 1 ? "these" : "this") +
                                      " in the dashboard, then run setup again.");
    }
    const RulesetRule* existing = nullptr;
    if (ruleset)
        for (const auto& candidate : ruleset->rules)
            if (candidate.description && *candidate.description == rule.description) {
                existing = &candidate;
                break;
            }
    auto steps = *this;
    if (!existing)
        co_return StepFinding::change("Add " + name + " on " + zone.name + ".",
                                      [steps, ruleset, rule, phase, name]() mutable -> Async<std::string> {
                                          co_return co_await steps.addZoneRule(ruleset, rule, phase, name);
                                      });
    if (existing->matches(rule))
        co_return StepFinding::inPlace("The " + kind + " “" + rule.description + "” is in place on " + zone.name + ".");
    co_return StepFinding::change(
        "Update " + name + " on " + zone.name + ".",
        [steps, ruleset = *ruleset, existing = *existing, rule, name]() mutable -> Async<std::string> {
            co_return co_await steps.updateZoneRule(ruleset, existing, rule, name);
        });
}

Async<std::string> SiteSetupSteps::addZoneRule(std::optional<Ruleset> ruleset, RuleDefinition rule, RulesetPhase phase,
                                               std::string name) {
    const CloudflareZone zone = request.mediaHost.zone;
    bool limited = false;
    try {
        if (ruleset)
            co_await api.addRule(zone.id, ruleset->id, rule);
        else
            co_await api.createRuleset(zone.id, phase, {rule});
    } catch (const CloudflareError& error) {
        if (!error.isRuleLimit()) throw;
        limited = true;
    }
    if (limited) {
        const std::string slots = phase == RulesetPhase::cacheSettings ? "10 Cache Rules" : "5 custom rules";
        throw SetupBlocked(SetupStatus::needsDashboard(
            DashboardTask{DashboardTask::Kind::freeRuleSlot(phase),
                          zone.name + " has no free " + ruleKind(phase) + " slot. The Free plan has " + slots +
                              ". Delete a rule that you do not need, or change the plan. Then run setup again.",
                          CloudflareDashboard::rules(request.accountID, zone.name, phase)}));
    }
    co_return "Added " + name + " on " + zone.name + ".";
}

Async<std::string> SiteSetupSteps::updateZoneRule(Ruleset ruleset, RulesetRule existing, RuleDefinition rule,
                                                  std::string name) {
    const CloudflareZone zone = request.mediaHost.zone;
    co_await api.updateRule(zone.id, ruleset.id, existing.id.value_or(""), rule);
    co_return "Updated " + name + " on " + zone.name + ".";
}

} // namespace QuarloCore
