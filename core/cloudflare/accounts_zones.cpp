#include "cloudflare/accounts_zones.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/task_group.h"
#include "platform/unicode.h"

#include <cstdint>

namespace QuarloCore {

using namespace CloudflareJson;

// ---- Values ---------------------------------------------------------------------------

CloudflareAccount CloudflareAccount::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "name")};
}

CloudflareZone::Plan CloudflareZone::Plan::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {optionalString(o, "legacy_id"), optionalString(o, "name")};
}

CloudflareZone::CloudflareZone(std::string id, std::string name, std::optional<std::string> status,
                               std::optional<std::string> accountID, std::optional<Plan> plan)
    : id(std::move(id)), name(lowercased(name)), status(std::move(status)), accountID(std::move(accountID)),
      plan(std::move(plan)) {}

CloudflareZone CloudflareZone::fromJson(const json::value& value) {
    const auto& o = object(value);
    auto accountID = optionalField(o, "account", [](const json::value& v) { return requiredString(object(v), "id"); });
    auto plan = optionalField(o, "plan", [](const json::value& v) { return Plan::fromJson(v); });
    return CloudflareZone(requiredString(o, "id"), requiredString(o, "name"), optionalString(o, "status"),
                          std::move(accountID), std::move(plan));
}

bool CloudflareZone::contains(std::string_view hostName) const {
    const std::string host = lowercased(hostName);
    if (host == name) return true;
    return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

std::optional<CloudflareZone> CloudflareZone::zone(std::string_view hostName,
                                                   const std::vector<CloudflareZone>& zones) {
    const CloudflareZone* best = nullptr;
    for (const auto& candidate : zones) {
        if (!candidate.contains(hostName)) continue;
        if (!best || characterCount(candidate.name) > characterCount(best->name)) best = &candidate;
    }
    if (!best) return std::nullopt;
    return *best;
}

DNSRecord DNSRecord::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "type"), requiredString(o, "name"),
            optionalString(o, "content")};
}

VerifyResult VerifyResult::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "status")};
}

const char* toString(VerifiedToken::Kind kind) { return kind == VerifiedToken::Kind::user ? "user" : "account"; }

std::string sha256Hex(std::string_view text) { return hexEncode(sha256(text)); }

// ---- Operations -----------------------------------------------------------------------

namespace {

CloudflareRequest get(std::vector<std::string> path, std::vector<QueryItem> query = {}) {
    CloudflareRequest request;
    request.method = CloudflareRequest::Method::get;
    request.path = std::move(path);
    request.query = std::move(query);
    request.isIdempotent = true;
    return request;
}

// Whether the other endpoint may still accept the token after this failure.
bool triesOtherEndpoint(const std::exception_ptr& failure) {
    const auto* error = errorAs<CloudflareError>(failure);
    return error && !error->isRetryable();
}

} // namespace

Async<VerifiedToken> CloudflareAPI::verifiedToken(std::string accountID) const {
    co_await checkCancellation();
    const bool accountFirst = token_.starts_with(VerifiedToken::accountPrefix);
    std::vector<VerifiedToken::Kind> order{VerifiedToken::Kind::user, VerifiedToken::Kind::account};
    if (accountFirst) std::swap(order[0], order[1]);
    for (VerifiedToken::Kind kind : order) {
        CloudflareRequest request = kind == VerifiedToken::Kind::account
                                        ? get({"accounts", accountID, "tokens", "verify"})
                                        : get({"user", "tokens", "verify"});
        std::optional<VerifyResult> result;
        std::exception_ptr failure;
        try {
            CloudflareResponse<VerifyResult> response = co_await send<VerifyResult>(std::move(request));
            result = std::move(response.result);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !triesOtherEndpoint(failure)) std::rethrow_exception(failure);
        if (result) co_return VerifiedToken{result->id, result->status, kind};
    }
    throw QuarloError::config("Cloudflare did not accept the API token");
}

Async<S3Credentials> CloudflareAPI::s3Credentials(std::string accountID) const {
    VerifiedToken verified = co_await verifiedToken(std::move(accountID));
    if (!verified.isActive()) throw QuarloError::config("the API token is " + verified.status + ", not active");
    co_return S3Credentials{verified.id, secretAccessKey(token_)};
}

Async<std::vector<CloudflareAccount>> CloudflareAPI::accounts() const {
    CloudflareRequest request = get({"accounts"});
    co_return co_await allPages<CloudflareAccount>(std::move(request));
}

Async<std::vector<CloudflareZone>> CloudflareAPI::zones(std::string accountID) const {
    CloudflareRequest request = get({"zones"}, {{"account.id", accountID}});
    co_return co_await allPages<CloudflareZone>(std::move(request));
}

Async<bool> CloudflareAPI::hasRuleAccess(std::string zoneID) const {
    bool allowed = true;
    try {
        co_await entrypointRuleset(std::move(zoneID), RulesetPhase::firewallCustom);
    } catch (const CloudflareError& error) {
        if (!error.isPermissionDenied()) throw;
        allowed = false;
    }
    co_return allowed;
}

Async<bool> CloudflareAPI::canConfigure(std::string zoneID) const {
    co_return co_await hasRuleAccess(std::move(zoneID));
}

Async<ZoneAccess> CloudflareAPI::zoneAccess(std::string accountID) const {
    const std::vector<CloudflareZone> all = co_await zones(std::move(accountID));
    // One flag per zone, set by index from the tests that run at once.
    std::vector<std::uint8_t> configurable(all.size(), 0);
    co_await runBounded(zoneAccessTestsInFlight, all.size(),
                        [this, &all, &configurable](std::size_t index) -> Async<void> {
                            const bool allowed = co_await hasRuleAccess(all[index].id);
                            configurable[index] = allowed ? 1 : 0;
                        });
    ZoneAccess access;
    for (std::size_t i = 0; i < all.size(); ++i)
        (configurable[i] ? access.configurable : access.other).push_back(all[i]);
    co_return access;
}

Async<std::optional<CloudflareZone>> CloudflareAPI::zone(std::string name, std::string accountID) const {
    const std::string wanted = lowercased(name);
    CloudflareRequest request = get({"zones"}, {{"name", wanted}, {"account.id", accountID}});
    CloudflareResponse<std::vector<CloudflareZone>> response =
        co_await send<std::vector<CloudflareZone>>(std::move(request));
    if (!response.result) co_return std::nullopt;
    for (auto& zone : *response.result)
        if (zone.name == wanted) co_return std::move(zone);
    co_return std::nullopt;
}

Async<std::optional<CloudflareZone>> CloudflareAPI::zone(Hostname holding, std::string accountID) const {
    const std::vector<CloudflareZone> all = co_await zones(std::move(accountID));
    co_return CloudflareZone::zone(holding.name(), all);
}

Async<std::optional<CloudflareZone>> CloudflareAPI::zone(std::string id) const {
    CloudflareRequest request = get({"zones", id});
    co_return co_await resultIfFound<CloudflareZone>(std::move(request));
}

Async<std::vector<DNSRecord>> CloudflareAPI::dnsRecords(std::string zoneID, std::string name) const {
    const std::string wanted = lowercased(name);
    CloudflareRequest request = get({"zones", zoneID, "dns_records"}, {{"name", wanted}});
    std::vector<DNSRecord> records = co_await allPages<DNSRecord>(std::move(request));
    std::erase_if(records, [&wanted](const DNSRecord& record) { return lowercased(record.name) != wanted; });
    co_return records;
}

} // namespace QuarloCore
