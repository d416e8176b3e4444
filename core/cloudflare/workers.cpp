#include "cloudflare/workers.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/unicode.h"

namespace QuarloCore {

using namespace CloudflareJson;
using Method = CloudflareRequest::Method;

// ---- Values ---------------------------------------------------------------------------

WorkerBinding WorkerBinding::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "type"), requiredString(o, "name"), optionalString(o, "bucket_name"),
            optionalString(o, "namespace_id")};
}

json::value WorkerBinding::toJson() const {
    json::object o{{"type", type}, {"name", name}};
    if (bucketName) o["bucket_name"] = *bucketName;
    if (namespaceID) o["namespace_id"] = *namespaceID;
    return o;
}

json::value WorkerScriptUpload::metadata() const {
    json::array allBindings;
    for (const auto& binding : bindings) allBindings.push_back(binding.toJson());
    for (const auto& secret : secrets)
        allBindings.push_back(json::object{{"type", "secret_text"}, {"name", secret.name}, {"text", secret.text}});
    json::object o{
        {"main_module", mainModule}, {"compatibility_date", compatibilityDate}, {"bindings", std::move(allBindings)}};
    if (assetsJWT) {
        json::object assets{{"jwt", *assetsJWT}};
        if (assetsHeaders) assets["config"] = json::object{{"_headers", *assetsHeaders}};
        o["assets"] = std::move(assets);
    }
    return o;
}

WorkerScript WorkerScript::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {optionalString(o, "id"), optionalString(o, "etag"), optionalBool(o, "has_assets"),
            optionalString(o, "modified_on")};
}

WorkerScriptSettings WorkerScriptSettings::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredField(o, "bindings", decodeJson<std::vector<WorkerBinding>>),
            optionalString(o, "compatibility_date")};
}

WorkersDevSubdomain WorkersDevSubdomain::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredBool(o, "enabled"), requiredBool(o, "previews_enabled")};
}

WorkerDomain WorkerDomain::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "hostname"), requiredString(o, "service"),
            optionalString(o, "zone_id"), optionalString(o, "zone_name")};
}

WorkerRoute WorkerRoute::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "id"), requiredString(o, "pattern"), optionalString(o, "script")};
}

bool WorkerRoute::matchesHost(std::string_view host) const {
    std::string_view pattern_ = pattern;
    for (std::string_view scheme : {"https://", "http://"})
        if (pattern_.starts_with(scheme)) pattern_.remove_prefix(scheme.size());
    const std::string patternHost = lowercased(pattern_.substr(0, pattern_.find('/')));
    if (patternHost.starts_with("*")) return host.ends_with(std::string_view(patternHost).substr(1));
    return patternHost == host;
}

// ---- Operations -----------------------------------------------------------------------

namespace {

std::vector<std::string> scriptPath(const std::string& accountID, const std::string& scriptName,
                                    std::initializer_list<std::string> more = {}) {
    std::vector<std::string> path{"accounts", accountID, "workers", "scripts", scriptName};
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

std::vector<std::string> domainsPath(const std::string& accountID, std::initializer_list<std::string> more = {}) {
    std::vector<std::string> path{"accounts", accountID, "workers", "domains"};
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

Async<std::optional<WorkerScriptSettings>> CloudflareAPI::workerScriptSettings(std::string accountID,
                                                                               std::string scriptName) const {
    CloudflareRequest request = CloudflareRequest::make(Method::get, scriptPath(accountID, scriptName, {"settings"}));
    co_return co_await resultIfFound<WorkerScriptSettings>(std::move(request));
}

Async<WorkersDevSubdomain> CloudflareAPI::workersDevSubdomain(std::string accountID, std::string scriptName) const {
    CloudflareRequest request = CloudflareRequest::make(Method::get, scriptPath(accountID, scriptName, {"subdomain"}));
    CloudflareResponse<WorkersDevSubdomain> response = co_await send<WorkersDevSubdomain>(std::move(request));
    if (!response.result)
        throw QuarloError::config("Cloudflare gave no " + std::string(workersDevelopmentDomain) +
                                  " state for the Worker “" + scriptName + "”");
    co_return *response.result;
}

Async<void> CloudflareAPI::setWorkersDevSubdomain(std::string accountID, std::string scriptName, bool enabled) const {
    json::object body{{"enabled", enabled}, {"previews_enabled", enabled}};
    CloudflareRequest request =
        CloudflareRequest::make(Method::post, scriptPath(accountID, scriptName, {"subdomain"}), {},
                                CloudflareRequest::Body::json(json::value(std::move(body))), true);
    co_await send<IgnoredResult>(std::move(request));
}

Async<std::optional<WorkerScript>> CloudflareAPI::uploadWorkerScript(std::string accountID, std::string scriptName,
                                                                     WorkerScriptUpload upload) const {
    MultipartForm form{"quarlo-" + randomUUID(), {}};
    form.parts.push_back({"metadata", std::nullopt, "application/json", bytesOf(writeJson(upload.metadata()))});
    form.parts.push_back(
        {upload.mainModule, upload.mainModule, "application/javascript+module", std::move(upload.module)});
    CloudflareRequest request = CloudflareRequest::make(Method::put, scriptPath(accountID, scriptName), {},
                                                        CloudflareRequest::Body::multipart(std::move(form)), true);
    CloudflareResponse<WorkerScript> response = co_await send<WorkerScript>(std::move(request));
    co_return std::move(response.result);
}

Async<void> CloudflareAPI::deleteWorkerScript(std::string accountID, std::string scriptName) const {
    CloudflareRequest request =
        CloudflareRequest::make(Method::delete_, scriptPath(accountID, scriptName), {{"force", "true"}});
    co_await send<IgnoredResult>(std::move(request));
}

Async<std::vector<WorkerDomain>> CloudflareAPI::workerDomains(std::string accountID,
                                                              std::optional<std::string> hostname) const {
    std::vector<QueryItem> query;
    if (hostname) query.push_back({"hostname", *hostname});
    CloudflareRequest request = CloudflareRequest::make(Method::get, domainsPath(accountID), std::move(query));
    CloudflareResponse<std::vector<WorkerDomain>> response =
        co_await send<std::vector<WorkerDomain>>(std::move(request));
    std::vector<WorkerDomain> domains = std::move(response.result).value_or(std::vector<WorkerDomain>{});
    if (hostname) {
        const std::string wanted = lowercased(*hostname);
        std::erase_if(domains, [&wanted](const WorkerDomain& domain) { return lowercased(domain.hostname) != wanted; });
    }
    co_return domains;
}

Async<std::optional<WorkerDomain>> CloudflareAPI::attachWorkerDomain(std::string accountID, std::string hostname,
                                                                     std::string workerName, std::string zoneID) const {
    json::object body{{"hostname", hostname}, {"service", workerName}, {"zone_id", zoneID}};
    CloudflareRequest request = CloudflareRequest::make(
        Method::put, domainsPath(accountID), {}, CloudflareRequest::Body::json(json::value(std::move(body))), true);
    CloudflareResponse<WorkerDomain> response = co_await send<WorkerDomain>(std::move(request));
    co_return std::move(response.result);
}

Async<void> CloudflareAPI::detachWorkerDomain(std::string accountID, std::string domainID) const {
    CloudflareRequest request = CloudflareRequest::make(Method::delete_, domainsPath(accountID, {domainID}));
    co_await send<IgnoredResult>(std::move(request));
}

Async<std::vector<WorkerRoute>> CloudflareAPI::workerRoutes(std::string zoneID) const {
    CloudflareRequest request = CloudflareRequest::make(Method::get, {"zones", zoneID, "workers", "routes"});
    CloudflareResponse<std::vector<WorkerRoute>> response = co_await send<std::vector<WorkerRoute>>(std::move(request));
    co_return std::move(response.result).value_or(std::vector<WorkerRoute>{});
}

} // namespace QuarloCore
