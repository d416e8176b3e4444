#include "cloudflare/kv_namespaces.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"

namespace QuarloCore {

using namespace CloudflareJson;

KVNamespace KVNamespace::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "title")};
}

namespace {

std::vector<std::string> namespacesPath(const std::string& accountID) {
    return {"accounts", accountID, "storage", "kv", "namespaces"};
}

} // namespace

Async<std::vector<KVNamespace>> CloudflareAPI::kvNamespaces(std::string accountID) const {
    CloudflareRequest request;
    request.path = namespacesPath(accountID);
    co_return co_await allPages<KVNamespace>(std::move(request));
}

Async<std::optional<KVNamespace>> CloudflareAPI::kvNamespace(std::string accountID, std::string title) const {
    std::vector<KVNamespace> all = co_await kvNamespaces(std::move(accountID));
    for (auto& candidate : all)
        if (candidate.title == title) co_return std::move(candidate);
    co_return std::nullopt;
}

Async<KVNamespace> CloudflareAPI::createKVNamespace(std::string accountID, std::string title) const {
    CloudflareRequest request;
    request.method = CloudflareRequest::Method::post;
    request.path = namespacesPath(accountID);
    request.body = CloudflareRequest::Body::json(json::object{{"title", title}});
    request.isIdempotent = false;
    CloudflareResponse<KVNamespace> response = co_await send<KVNamespace>(std::move(request));
    if (!response.result) throw QuarloError::config("Cloudflare gave no KV namespace for “" + title + "”");
    co_return std::move(*response.result);
}

Async<void> CloudflareAPI::deleteKVNamespace(std::string accountID, std::string id) const {
    CloudflareRequest request;
    request.method = CloudflareRequest::Method::delete_;
    request.path = namespacesPath(accountID);
    request.path.push_back(id);
    co_await send<IgnoredResult>(std::move(request));
}

} // namespace QuarloCore
