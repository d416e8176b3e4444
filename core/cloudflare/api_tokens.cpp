#include "cloudflare/api_tokens.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"
#include "platform/unicode.h"

#include <ostream>

namespace QuarloCore {

using namespace CloudflareJson;
using Method = CloudflareRequest::Method;

std::string APIToken::description() const { return "APIToken(…)"; }
std::ostream& operator<<(std::ostream& out, const APIToken& token) { return out << token.description(); }

std::string IssuedToken::description() const { return "IssuedToken(id: " + id + ", name: " + name + ")"; }
std::ostream& operator<<(std::ostream& out, const IssuedToken& token) { return out << token.description(); }

PermissionGroup PermissionGroup::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "name"), optionalField(o, "scopes", strings)};
}

json::value TokenPolicy::toJson() const {
    json::object resourceMap;
    for (const auto& [key, value] : resources) resourceMap[key] = value;
    json::array groups;
    for (const auto& id : permissionGroupIDs) groups.push_back(json::object{{"id", id}});
    return json::object{
        {"effect", effect}, {"resources", std::move(resourceMap)}, {"permission_groups", std::move(groups)}};
}

CreatedTokenResult CreatedTokenResult::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), optionalString(o, "name"), optionalString(o, "value")};
}

CloudflareToken CloudflareToken::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "name"), optionalString(o, "status"),
            optionalString(o, "issued_on"), optionalString(o, "expires_on")};
}

namespace {

std::vector<std::string> tokensPath(const std::string& accountID, std::initializer_list<std::string> more = {}) {
    std::vector<std::string> path{"accounts", accountID, "tokens"};
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

} // namespace

Async<std::vector<PermissionGroup>> CloudflareAPI::permissionGroups(std::string accountID,
                                                                    std::optional<std::string> name) const {
    std::vector<QueryItem> query;
    if (name) query.push_back({"name", *name});
    CloudflareRequest request =
        CloudflareRequest::make(Method::get, tokensPath(accountID, {"permission_groups"}), std::move(query));
    CloudflareResponse<std::vector<PermissionGroup>> response =
        co_await send<std::vector<PermissionGroup>>(std::move(request));
    co_return std::move(response.result).value_or(std::vector<PermissionGroup>{});
}

Async<IssuedToken> CloudflareAPI::createToken(std::string accountID, std::string name,
                                              std::vector<TokenPolicy> policies) const {
    json::array encoded;
    for (const auto& policy : policies) encoded.push_back(policy.toJson());
    json::object body{{"name", name}, {"policies", std::move(encoded)}};
    CloudflareRequest request = CloudflareRequest::make(
        Method::post, tokensPath(accountID), {}, CloudflareRequest::Body::json(json::value(std::move(body))), false);
    CloudflareResponse<CreatedTokenResult> response = co_await send<CreatedTokenResult>(std::move(request));
    std::optional<std::string> value;
    if (response.result && response.result->value)
        if (auto trimmed = trimWhitespaceAndNewlines(*response.result->value); !trimmed.empty())
            value = std::string(trimmed);
    if (!value) throw QuarloError::config("Cloudflare gave no token value for “" + name + "”");
    co_return IssuedToken{response.result->id, response.result->name.value_or(name), APIToken{std::move(*value)}};
}

Async<std::vector<CloudflareToken>> CloudflareAPI::tokens(std::string accountID) const {
    CloudflareRequest request = CloudflareRequest::make(Method::get, tokensPath(accountID));
    co_return co_await allPages<CloudflareToken>(std::move(request));
}

Async<std::optional<CloudflareToken>> CloudflareAPI::token(std::string accountID, std::string tokenID) const {
    CloudflareRequest request = CloudflareRequest::make(Method::get, tokensPath(accountID, {tokenID}));
    co_return co_await resultIfFound<CloudflareToken>(std::move(request));
}

Async<void> CloudflareAPI::deleteToken(std::string accountID, std::string tokenID) const {
    CloudflareRequest request = CloudflareRequest::make(Method::delete_, tokensPath(accountID, {tokenID}));
    co_await send<IgnoredResult>(std::move(request));
}

} // namespace QuarloCore
