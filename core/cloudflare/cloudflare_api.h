// The client of the Cloudflare API v4: one retrying request layer over the API's envelope, and
// the operations the system needs on accounts, zones, DNS, KV, R2, rulesets, tokens and Workers.
#pragma once

#include "cloudflare/accounts_zones.h"
#include "cloudflare/api_tokens.h"
#include "cloudflare/cloudflare_error.h"
#include "cloudflare/cloudflare_json.h"
#include "cloudflare/cloudflare_request.h"
#include "cloudflare/kv_namespaces.h"
#include "cloudflare/r2_buckets.h"
#include "cloudflare/rulesets.h"
#include "cloudflare/worker_assets.h"
#include "cloudflare/workers.h"
#include "foundation/hostname.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "foundation/sig_v4.h"
#include "platform/coroutine.h"
#include "platform/url_session.h"

#include <boost/url/url.hpp>

#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class CloudflareAPI {
public:
    // https://api.cloudflare.com/client/v4
    static const boost::urls::url& defaultBaseURL();
    // The characters a path element keeps; every other byte is percent-encoded.
    static constexpr std::string_view pathCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static constexpr int maximumPages = 200;
    static constexpr int pageSize = 50;
    // Whether a listing goes on after `page`, which gave `count` items, `read` in all so far. Not
    // every list says "total_pages": without it, a full page of a list whose "total_count" is
    // not reached yet has a next one.
    static bool hasNextPage(const std::optional<CloudflareResultInfo>& info, int page, std::size_t count,
                            std::size_t read);

    CloudflareAPI(std::string token, std::shared_ptr<UrlSession> session, boost::urls::url baseURL = defaultBaseURL());

    // The API token value; sent as the bearer credential of requests that carry no other.
    const std::string& token() const { return token_; }
    const std::shared_ptr<UrlSession>& session() const { return session_; }
    const boost::urls::url& baseURL() const { return baseURL_; }
    const RetryPolicy& retryPolicy() const { return retryPolicy_; }
    void setRetryPolicy(RetryPolicy policy) { retryPolicy_ = policy; }

    // "CloudflareAPI(" + base URL + ")"; never the token.
    std::string description() const;

    // ---- The request layer ------------------------------------------------------------

    // One call with retries; the envelope's result decoded as T.
    template <class T>
    Async<CloudflareResponse<T>> send(CloudflareRequest request) const;
    // One call whose successful answer is not an envelope: the body of a 2xx answer.
    Async<Bytes> sendRaw(CloudflareRequest request) const;
    // Every item of a page-numbered list.
    template <class T>
    Async<std::vector<T>> allPages(CloudflareRequest request) const;
    // `send` for one object; 404 gives none.
    template <class T>
    Async<std::optional<T>> resultIfFound(CloudflareRequest request) const;

    // The address of a request; throws QuarloError::config for a path it cannot make.
    boost::urls::url url(const CloudflareRequest& request) const;
    UrlRequest urlRequest(const CloudflareRequest& request) const;

    // ---- Tokens, accounts, zones and DNS -------------------------------------------------

    // Verifies this client's token at the account or the user endpoint.
    Async<VerifiedToken> verifiedToken(std::string accountID) const;
    // The R2 key pair of this client's active token.
    Async<S3Credentials> s3Credentials(std::string accountID) const;
    static std::string secretAccessKey(std::string_view token) { return sha256Hex(token); }

    Async<std::vector<CloudflareAccount>> accounts() const;
    Async<std::vector<CloudflareZone>> zones(std::string accountID) const;
    static constexpr std::size_t zoneAccessTestsInFlight = 8;
    // The account's zones by whether this token may manage their rules.
    Async<ZoneAccess> zoneAccess(std::string accountID) const;
    Async<bool> canConfigure(std::string zoneID) const;
    // The zone of the account whose name matches, from the first page of the answer.
    Async<std::optional<CloudflareZone>> zone(std::string name, std::string accountID) const;
    Async<std::optional<CloudflareZone>> zone(std::string id) const;
    // The account's zone with the longest name that holds the host name.
    Async<std::optional<CloudflareZone>> zone(Hostname holding, std::string accountID) const;
    Async<std::vector<DNSRecord>> dnsRecords(std::string zoneID, std::string name) const;
    // The zone's entry-point ruleset of a phase; none on 404 or without result.
    Async<std::optional<Ruleset>> entrypointRuleset(std::string zoneID, RulesetPhase phase) const;

    // ---- Workers KV ----------------------------------------------------------------------

    Async<std::vector<KVNamespace>> kvNamespaces(std::string accountID) const;
    // The first namespace whose title equals `title` exactly.
    Async<std::optional<KVNamespace>> kvNamespace(std::string accountID, std::string title) const;
    Async<KVNamespace> createKVNamespace(std::string accountID, std::string title) const;
    Async<void> deleteKVNamespace(std::string accountID, std::string id) const;

    // ---- R2 buckets ----------------------------------------------------------------------

    Async<std::vector<R2Bucket>> r2Buckets(std::string accountID) const;
    Async<std::optional<R2Bucket>> r2Bucket(std::string accountID, std::string name) const;
    Async<R2Bucket> createR2Bucket(std::string accountID, std::string name,
                                   std::optional<R2LocationHint> locationHint) const;
    // One object read with the API token; none when it does not exist.
    Async<std::optional<Bytes>> r2Object(std::string accountID, std::string bucket, std::string key) const;
    Async<std::vector<R2CustomDomain>> r2CustomDomains(std::string accountID, std::string bucket) const;
    Async<std::optional<R2CustomDomain>> r2CustomDomain(std::string accountID, std::string bucket,
                                                        std::string domain) const;
    Async<void> addR2CustomDomain(std::string accountID, std::string bucket, std::string domain,
                                  std::string zoneID) const;
    Async<void> setR2CustomDomain(std::string accountID, std::string bucket, std::string domain, bool enabled) const;
    Async<void> removeR2CustomDomain(std::string accountID, std::string bucket, std::string domain) const;
    Async<R2ManagedDomain> r2ManagedDomain(std::string accountID, std::string bucket) const;
    Async<void> setR2ManagedDomain(std::string accountID, std::string bucket, bool enabled) const;
    Async<std::vector<R2CORSRule>> r2CORSRules(std::string accountID, std::string bucket) const;
    Async<void> setR2CORSRules(std::string accountID, std::string bucket, std::vector<R2CORSRule> rules) const;
    Async<void> deleteR2CORSPolicy(std::string accountID, std::string bucket) const;

    // ---- Cache purge ---------------------------------------------------------------------

    // Sends nothing for an empty list.
    Async<void> purgeCache(std::string zoneID, std::vector<std::string> prefixes) const;

    // ---- Zone rulesets -------------------------------------------------------------------

    Async<Ruleset> createRuleset(std::string zoneID, RulesetPhase phase, std::vector<RuleDefinition> rules) const;
    Async<std::optional<Ruleset>> addRule(std::string zoneID, std::string rulesetID, RuleDefinition rule) const;
    Async<std::optional<Ruleset>> updateRule(std::string zoneID, std::string rulesetID, std::string ruleID,
                                             RuleDefinition rule) const;
    Async<void> deleteRule(std::string zoneID, std::string rulesetID, std::string ruleID) const;

    // ---- Account API tokens --------------------------------------------------------------

    Async<std::vector<PermissionGroup>> permissionGroups(std::string accountID, std::optional<std::string> name) const;
    Async<IssuedToken> createToken(std::string accountID, std::string name, std::vector<TokenPolicy> policies) const;
    Async<std::vector<CloudflareToken>> tokens(std::string accountID) const;
    Async<std::optional<CloudflareToken>> token(std::string accountID, std::string tokenID) const;
    Async<void> deleteToken(std::string accountID, std::string tokenID) const;

    // ---- Workers -------------------------------------------------------------------------

    Async<std::optional<WorkerScriptSettings>> workerScriptSettings(std::string accountID,
                                                                    std::string scriptName) const;
    Async<WorkersDevSubdomain> workersDevSubdomain(std::string accountID, std::string scriptName) const;
    Async<void> setWorkersDevSubdomain(std::string accountID, std::string scriptName, bool enabled) const;
    Async<std::optional<WorkerScript>> uploadWorkerScript(std::string accountID, std::string scriptName,
                                                          WorkerScriptUpload upload) const;
    Async<void> deleteWorkerScript(std::string accountID, std::string scriptName) const;
    // With a host name, only the domains of that name (compared in lower case).
    Async<std::vector<WorkerDomain>> workerDomains(std::string accountID, std::optional<std::string> hostname) const;
    Async<std::optional<WorkerDomain>> attachWorkerDomain(std::string accountID, std::string hostname,
                                                          std::string workerName, std::string zoneID) const;
    Async<void> detachWorkerDomain(std::string accountID, std::string domainID) const;
    // The zone's Worker routes, which run before the Workers custom domains of their hosts.
    Async<std::vector<WorkerRoute>> workerRoutes(std::string zoneID) const;

    // The whole upload of a Worker's static assets; returns the completion token.
    Async<std::string> startAssetUpload(std::string accountID, std::string scriptName,
                                        std::vector<WorkerAsset> assets) const;
    static constexpr std::size_t assetBatchesInFlight = 3;
    // One batch of the session: the files of `hashes`, read now, as Base64 parts.
    Async<CompletionToken> uploadAssetBatch(std::string accountID, std::string jwt, std::vector<std::string> hashes,
                                            const std::vector<WorkerAsset>& assets) const;

private:
    // One answer read from its envelope, the result not yet decoded.
    struct Answer {
        CloudflareResponse<json::value> response;
        HttpHeaders headers;
    };
    Async<Answer> sendEnvelope(CloudflareRequest request) const;
    Async<Answer> attempt(const CloudflareRequest& request) const;
    // Reads one answer into its envelope parts, or throws its CloudflareError.
    static Answer decodeResponse(const CloudflareRequest& request, UrlResponse http);
    Async<UrlResponse> perform(const CloudflareRequest& request) const;
    [[noreturn]] static void throwResultForm(const CloudflareRequest& request, const Answer& answer,
                                             const JsonDecodingError& error);
    Async<bool> hasRuleAccess(std::string zoneID) const;
    // The non-empty buckets of the session, at most assetBatchesInFlight at a time.
    Async<std::optional<std::string>> uploadAssetBatches(const std::string& accountID,
                                                         const AssetUploadSession& session,
                                                         const std::vector<WorkerAsset>& assets) const;

    std::string token_;
    std::shared_ptr<UrlSession> session_;
    boost::urls::url baseURL_;
    RetryPolicy retryPolicy_;
};

std::ostream& operator<<(std::ostream& out, const CloudflareAPI& api);

// ---- Templates of the request layer ------------------------------------------------------

template <class T>
Async<CloudflareResponse<T>> CloudflareAPI::send(CloudflareRequest request) const {
    Answer answer = co_await sendEnvelope(request);
    CloudflareResponse<T> response{answer.response.status, std::nullopt, std::move(answer.response.info)};
    if (answer.response.result) {
        try {
            response.result = decodeJson<T>(*answer.response.result);
        } catch (const JsonDecodingError& error) {
            throwResultForm(request, answer, error);
        }
    }
    co_return response;
}

template <class T>
Async<std::vector<T>> CloudflareAPI::allPages(CloudflareRequest request) const {
    std::vector<T> items;
    for (int page = 1;; ++page) {
        CloudflareRequest pageRequest = request;
        pageRequest.query.push_back({"page", std::to_string(page)});
        pageRequest.query.push_back({"per_page", std::to_string(pageSize)});
        CloudflareResponse<std::vector<T>> response = co_await send<std::vector<T>>(std::move(pageRequest));
        const std::size_t count = response.result ? response.result->size() : 0;
        if (response.result)
            items.insert(items.end(), std::make_move_iterator(response.result->begin()),
                         std::make_move_iterator(response.result->end()));
        if (!hasNextPage(response.info, page, count, items.size())) co_return items;
        if (page == maximumPages)
            throw QuarloError::config("Cloudflare gave more than " + std::to_string(maximumPages) + " pages for /" +
                                      request.joinedPath());
    }
}

template <class T>
Async<std::optional<T>> CloudflareAPI::resultIfFound(CloudflareRequest request) const {
    std::optional<CloudflareResponse<T>> response;
    try {
        response = co_await send<T>(std::move(request));
    } catch (const CloudflareError& error) {
        if (!error.isNotFound()) throw;
    }
    if (!response) co_return std::nullopt;
    co_return std::move(response->result);
}

} // namespace QuarloCore
