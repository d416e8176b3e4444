#include "cloudflare/r2_buckets.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"
#include "foundation/quarlo_error.h"
#include "platform/unicode.h"

#include <set>

namespace QuarloCore {

using namespace CloudflareJson;
using Method = CloudflareRequest::Method;

// ---- Values ---------------------------------------------------------------------------

R2Bucket R2Bucket::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "name"), optionalString(o, "creation_date"), optionalString(o, "location"),
            optionalString(o, "jurisdiction")};
}

bool R2Bucket::isValidName(std::string_view name) {
    if (name.size() < 3 || name.size() > 63) return false;
    const auto isLetterOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (char c : name)
        if (!isLetterOrDigit(c) && c != '-') return false;
    return isLetterOrDigit(name.front()) && isLetterOrDigit(name.back());
}

const char* toString(R2LocationHint hint) {
    switch (hint) {
    case R2LocationHint::asiaPacific: return "apac";
    case R2LocationHint::easternEurope: return "eeur";
    case R2LocationHint::easternNorthAmerica: return "enam";
    case R2LocationHint::westernEurope: return "weur";
    case R2LocationHint::westernNorthAmerica: return "wnam";
    case R2LocationHint::oceania: return "oc";
    }
    return "";
}

std::optional<R2LocationHint> parseR2LocationHint(std::string_view rawValue) {
    for (R2LocationHint hint : allR2LocationHints)
        if (rawValue == toString(hint)) return hint;
    return std::nullopt;
}

R2CustomDomain::Status R2CustomDomain::Status::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {optionalString(o, "ownership"), optionalString(o, "ssl")};
}

R2CustomDomain R2CustomDomain::fromJson(const json::value& value) {
    const auto& o = object(value);
    R2CustomDomain domain;
    domain.domain = requiredString(o, "domain");
    domain.enabled = optionalBool(o, "enabled").value_or(false);
    domain.status = optionalField(o, "status", [](const json::value& v) { return Status::fromJson(v); });
    domain.zoneID = optionalString(o, "zoneId");
    domain.zoneName = optionalString(o, "zoneName");
    domain.minTLS = optionalString(o, "minTLS");
    return domain;
}

bool R2CustomDomain::isActive() const {
    return enabled && status && status->ownership == "active" && status->ssl == "active";
}

bool R2CustomDomain::hasFailed() const {
    static const std::set<std::string, std::less<>> failureWords{"deactivated", "blocked", "error"};
    if (!status) return false;
    return (status->ownership && failureWords.contains(*status->ownership)) ||
           (status->ssl && failureWords.contains(*status->ssl));
}

std::string R2CustomDomain::statusText() const {
    const std::string ownership = status && status->ownership ? *status->ownership : "unknown";
    const std::string ssl = status && status->ssl ? *status->ssl : "unknown";
    return "ownership " + ownership + ", certificate " + ssl;
}

R2ManagedDomain R2ManagedDomain::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {optionalString(o, "bucketId"), optionalString(o, "domain"), requiredBool(o, "enabled")};
}

R2CORSRule::Allowed R2CORSRule::Allowed::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredField(o, "origins", strings), requiredField(o, "methods", strings),
            optionalField(o, "headers", strings)};
}

json::value R2CORSRule::Allowed::toJson() const {
    json::object o{{"origins", toArray(origins)}, {"methods", toArray(methods)}};
    if (headers) o["headers"] = toArray(*headers);
    return o;
}

R2CORSRule R2CORSRule::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {optionalString(o, "id"),
            requiredField(o, "allowed", [](const json::value& v) { return Allowed::fromJson(v); }),
            optionalField(o, "exposeHeaders", strings), optionalInteger(o, "maxAgeSeconds")};
}

json::value R2CORSRule::toJson() const {
    json::object o{{"allowed", allowed.toJson()}};
    if (id) o["id"] = *id;
    if (exposeHeaders) o["exposeHeaders"] = toArray(*exposeHeaders);
    if (maxAgeSeconds) o["maxAgeSeconds"] = *maxAgeSeconds;
    return o;
}

namespace {

std::set<std::string> lowercasedSet(const std::optional<std::vector<std::string>>& texts) {
    std::set<std::string> set;
    if (texts)
        for (const auto& text : *texts) set.insert(lowercased(text));
    return set;
}

} // namespace

bool R2CORSRule::isEquivalent(const R2CORSRule& other) const {
    return id == other.id && lowercasedSet(allowed.origins) == lowercasedSet(other.allowed.origins) &&
           lowercasedSet(allowed.methods) == lowercasedSet(other.allowed.methods) &&
           lowercasedSet(allowed.headers) == lowercasedSet(other.allowed.headers) &&
           lowercasedSet(exposeHeaders) == lowercasedSet(other.exposeHeaders) && maxAgeSeconds == other.maxAgeSeconds;
}

// ---- Operations -----------------------------------------------------------------------

namespace {

struct BucketList {
    std::vector<R2Bucket> buckets;
    static BucketList fromJson(const json::value& value) {
        return {requiredField(object(value), "buckets", decodeJson<std::vector<R2Bucket>>)};
    }
};

struct DomainList {
    std::vector<R2CustomDomain> domains;
    static DomainList fromJson(const json::value& value) {
        return {requiredField(object(value), "domains", decodeJson<std::vector<R2CustomDomain>>)};
    }
};

struct CORSPolicy {
    std::vector<R2CORSRule> rules;
    static CORSPolicy fromJson(const json::value& value) {
        return {optionalField(object(value), "rules", decodeJson<std::vector<R2CORSRule>>)
                    .value_or(std::vector<R2CORSRule>{})};
    }
};

std::vector<std::string> bucketsPath(const std::string& accountID) { return {"accounts", accountID, "r2", "buckets"}; }

std::vector<std::string> bucketPath(const std::string& accountID, const std::string& bucket,
                                    std::initializer_list<std::string> more = {}) {
    std::vector<std::string> path = bucketsPath(accountID);
    path.push_back(bucket);
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

// POST creates something here, so it is the one method that is not idempotent.
CloudflareRequest bucketRequest(Method method, std::vector<std::string> path,
                                std::optional<json::value> body = std::nullopt) {
    std::optional<CloudflareRequest::Body> encoded;
    if (body) encoded = CloudflareRequest::Body::json(*body);
    return CloudflareRequest::make(method, std::move(path), {}, std::move(encoded), method != Method::post);
}

constexpr const char* minimumTLS = "1.2";

} // namespace

Async<std::vector<R2Bucket>> CloudflareAPI::r2Buckets(std::string accountID) const {
    std::vector<R2Bucket> buckets;
    std::optional<std::string> previousCursor;
    for (int page = 1;; ++page) {
        CloudflareRequest request = bucketRequest(Method::get, bucketsPath(accountID));
        request.query.push_back({"per_page", "100"});
        if (previousCursor) request.query.push_back({"cursor", *previousCursor});
        CloudflareResponse<BucketList> response = co_await send<BucketList>(std::move(request));
        if (response.result)
            buckets.insert(buckets.end(), std::make_move_iterator(response.result->buckets.begin()),
                           std::make_move_iterator(response.result->buckets.end()));
        const std::optional<std::string> cursor = response.info ? response.info->cursor : std::nullopt;
        if (!cursor || cursor->empty() || cursor == previousCursor) co_return buckets;
        if (page == maximumPages)
            throw QuarloError::config("Cloudflare gave more than " + std::to_string(maximumPages) +
                                      " pages of buckets");
        previousCursor = cursor;
    }
}

Async<std::optional<R2Bucket>> CloudflareAPI::r2Bucket(std::string accountID, std::string name) const {
    CloudflareRequest request = bucketRequest(Method::get, bucketPath(accountID, name));
    co_return co_await resultIfFound<R2Bucket>(std::move(request));
}

Async<R2Bucket> CloudflareAPI::createR2Bucket(std::string accountID, std::string name,
                                              std::optional<R2LocationHint> locationHint) const {
    json::object body{{"name", name}};
    if (locationHint) body["locationHint"] = toString(*locationHint);
    CloudflareRequest request = bucketRequest(Method::post, bucketsPath(accountID), json::value(std::move(body)));
    CloudflareResponse<R2Bucket> response = co_await send<R2Bucket>(std::move(request));
    if (!response.result) co_return R2Bucket{name, std::nullopt, std::nullopt, std::nullopt};
    co_return std::move(*response.result);
}

Async<std::optional<Bytes>> CloudflareAPI::r2Object(std::string accountID, std::string bucket, std::string key) const {
    // Every piece of the key is one path element, empty ones included, so that the request
    // layer refuses a key that would name another object.
    std::vector<std::string> path = bucketPath(accountID, bucket, {"objects"});
    for (std::size_t start = 0;;) {
        const std::size_t slash = key.find('/', start);
        path.push_back(key.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    CloudflareRequest request = bucketRequest(Method::get, std::move(path));
    std::optional<Bytes> data;
    try {
        data = co_await sendRaw(std::move(request));
    } catch (const CloudflareError& error) {
        // A 404 is a missing object, whatever its error code (or none), except for a bucket that
        // is gone.
        if (error.has(CloudflareError::Code::r2NoSuchBucket))
            throw QuarloError::config("The bucket “" + bucket + "” does not exist in the Cloudflare account.");
        if (!error.isNotFound() && !error.has(CloudflareError::Code::r2NoSuchObject)) throw;
    }
    co_return data;
}

Async<std::vector<R2CustomDomain>> CloudflareAPI::r2CustomDomains(std::string accountID, std::string bucket) const {
    CloudflareRequest request = bucketRequest(Method::get, bucketPath(accountID, bucket, {"domains", "custom"}));
    CloudflareResponse<DomainList> response = co_await send<DomainList>(std::move(request));
    if (!response.result) co_return std::vector<R2CustomDomain>{};
    co_return std::move(response.result->domains);
}

Async<std::optional<R2CustomDomain>> CloudflareAPI::r2CustomDomain(std::string accountID, std::string bucket,
                                                                   std::string domain) const {
    CloudflareRequest request =
        bucketRequest(Method::get, bucketPath(accountID, bucket, {"domains", "custom", domain}));
    co_return co_await resultIfFound<R2CustomDomain>(std::move(request));
}

Async<void> CloudflareAPI::addR2CustomDomain(std::string accountID, std::string bucket, std::string domain,
                                             std::string zoneID) const {
    json::object body{{"domain", domain}, {"zoneId", zoneID}, {"enabled", true}, {"minTLS", minimumTLS}};
    CloudflareRequest request =
        bucketRequest(Method::post, bucketPath(accountID, bucket, {"domains", "custom"}), json::value(std::move(body)));
    co_await send<IgnoredResult>(std::move(request));
}

Async<void> CloudflareAPI::setR2CustomDomain(std::string accountID, std::string bucket, std::string domain,
                                             bool enabled) const {
    json::object body{{"enabled", enabled}, {"minTLS", minimumTLS}};
    CloudflareRequest request = bucketRequest(Method::put, bucketPath(accountID, bucket, {"domains", "custom", domain}),
                                              json::value(std::move(body)));
    co_await send<IgnoredResult>(std::move(request));
}

Async<void> CloudflareAPI::removeR2CustomDomain(std::string accountID, std::string bucket, std::string domain) const {
    CloudflareRequest request =
        bucketRequest(Method::delete_, bucketPath(accountID, bucket, {"domains", "custom", domain}));
    co_await send<IgnoredResult>(std::move(request));
}

Async<R2ManagedDomain> CloudflareAPI::r2ManagedDomain(std::string accountID, std::string bucket) const {
    CloudflareRequest request = bucketRequest(Method::get, bucketPath(accountID, bucket, {"domains", "managed"}));
    CloudflareResponse<R2ManagedDomain> response = co_await send<R2ManagedDomain>(std::move(request));
    if (!response.result)
        throw QuarloError::config("Cloudflare gave no " + std::string(r2DevelopmentDomain) + " state for the bucket “" +
                                  bucket + "”");
    co_return *response.result;
}

Async<void> CloudflareAPI::setR2ManagedDomain(std::string accountID, std::string bucket, bool enabled) const {
    json::object body{{"enabled", enabled}};
    CloudflareRequest request =
        bucketRequest(Method::put, bucketPath(accountID, bucket, {"domains", "managed"}), json::value(std::move(body)));
    co_await send<IgnoredResult>(std::move(request));
}

Async<std::vector<R2CORSRule>> CloudflareAPI::r2CORSRules(std::string accountID, std::string bucket) const {
    CloudflareRequest request = bucketRequest(Method::get, bucketPath(accountID, bucket, {"cors"}));
    std::optional<CORSPolicy> policy = co_await resultIfFound<CORSPolicy>(std::move(request));
    if (!policy) co_return std::vector<R2CORSRule>{};
    co_return std::move(policy->rules);
}

Async<void> CloudflareAPI::setR2CORSRules(std::string accountID, std::string bucket,
                                          std::vector<R2CORSRule> rules) const {
    json::array encoded;
    for (const auto& rule : rules) encoded.push_back(rule.toJson());
    json::object body{{"rules", std::move(encoded)}};
    CloudflareRequest request =
        bucketRequest(Method::put, bucketPath(accountID, bucket, {"cors"}), json::value(std::move(body)));
    co_await send<IgnoredResult>(std::move(request));
}

Async<void> CloudflareAPI::deleteR2CORSPolicy(std::string accountID, std::string bucket) const {
    CloudflareRequest request = bucketRequest(Method::delete_, bucketPath(accountID, bucket, {"cors"}));
    co_await send<IgnoredResult>(std::move(request));
}

} // namespace QuarloCore
