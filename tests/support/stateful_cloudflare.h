// A stateful stand-in of one Cloudflare account behind the API v4: accounts and API tokens,
// zones with DNS records, rulesets and Worker routes, R2 buckets with custom and managed domains and CORS
// rules and objects read through the API, KV namespaces, Worker scripts with settings, development route, custom
// domains and asset upload sessions. It answers the v4 envelope with paging and Cloudflare's error codes, in the API's
// own shapes (an empty ruleset without "rules", token and KV lists without "total_pages", asset batches answered 202
// but for the last, which gives the completion token with 201, new tokens refused for policies Cloudflare would not
// take), counts the write requests it gets, and can fail one request in N.
#pragma once

#include "platform/json.h"
#include "support/stand_in_server.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QuarloTest {

class StatefulCloudflare {
public:
    struct Token {
        std::string id;
        std::string name;
        std::string value;
        std::string status = "active";
        bool isAccountToken = true;
        bool canManageTokens = true;
        bool canReadKV = true;
        boost::json::value policies;
        std::string issuedOn = "2026-12-01T09:00:00Z";
    };
    struct Zone {
        std::string id;
        std::string name;
        std::optional<std::string> accountID;
        std::vector<boost::json::object> dnsRecords;
        // By phase: the entry-point ruleset {"id", "phase", "rules"}, answered without "rules"
        // while it has none.
        std::map<std::string, boost::json::object> rulesets;
        // The most rules a phase takes.
        std::map<std::string, std::size_t> ruleLimits;
        // Worker routes {"id", "pattern", "script"}, listed in one page as Cloudflare does.
        std::vector<boost::json::object> workerRoutes;
    };
    struct CustomDomain {
        std::string domain;
        std::string zoneID;
        bool enabled = true;
        std::string minTLS = "1.2";
        // GETs of the domain until it is active; "error" ends there.
        int pollsUntilActive = 2;
        std::string failure;
        int polls = 0;
    };
    struct R2Bucket {
        std::string name;
        std::optional<std::string> locationHint;
        std::vector<CustomDomain> customDomains;
        bool managedEnabled = true;
        std::optional<boost::json::array> cors;
        // Objects read through the API with an account token, by key.
        std::map<std::string, std::string> objects;
    };
    struct Script {
        std::string mainModule;
        std::string compatibilityDate;
        std::string module;
        // As the settings answer them: secrets without their text.
        boost::json::array bindings;
        std::map<std::string, std::string> secrets;
        std::optional<std::string> assetsJWT;
        std::optional<std::string> headers;
        bool subdomainEnabled = true;
        bool previewsEnabled = true;
    };
    struct WorkerDomain {
        std::string id;
        std::string hostname;
        std::string service;
        std::string zoneID;
    };
    struct State {
        std::string accountID;
        bool r2Enabled = true;
        std::map<std::string, Token> tokens; // by id
        std::map<std::string, Zone> zones;   // by id
        std::map<std::string, R2Bucket> buckets;
        std::set<std::string> bucketsOfOtherAccounts;
        std::vector<std::pair<std::string, std::string>> kvNamespaces; // id, title
        std::map<std::string, Script> scripts;
        std::vector<WorkerDomain> workerDomains;
        std::vector<std::pair<std::string, std::string>> permissionGroups; // id, name
        std::set<std::string> uploadedAssetHashes;
        // By upload session: the hashes whose upload it still waits for.
        std::map<std::string, std::set<std::string>> pendingAssetUploads;
        std::vector<std::vector<std::string>> purges; // the prefixes of each purge, by zone order
        std::string lastPurgeZone;
    };

    // An account with the given id and one Account API token (an account token).
    StatefulCloudflare(std::string accountID, std::string accountTokenValue);
    ~StatefulCloudflare();
    StatefulCloudflare(const StatefulCloudflare&) = delete;
    StatefulCloudflare& operator=(const StatefulCloudflare&) = delete;

    // "http://127.0.0.1:PORT/client/v4"
    std::string baseURL() const;

    // Runs `change` on the state under the lock.
    template <class F>
    auto with(F change) {
        std::lock_guard lock(mutex_);
        return change(state_);
    }
    State snapshot() const;

    // The id of the account token; of every token by value.
    std::string accountTokenID() const { return accountTokenID_; }
    std::optional<Token> tokenByValue(const std::string& value) const;

    void addZone(std::string id, std::string name);

    // Called with a bucket's name when the stand-in creates it (the test makes it in storage).
    void onBucketCreated(std::function<void(const std::string&)> hook);

    // Every write request (any method but GET and HEAD) received so far, answered or failed.
    std::size_t writeCount() const;
    // Every request received so far, as "METHOD /path" below the base address.
    std::vector<std::string> requestLines() const;
    // Fails every n-th request from now on (0 turns it off): a POST with 429 and Retry-After 0,
    // other methods with 500 and 429 by turns. A failed request changes nothing.
    void failEvery(std::size_t n);

    // Lists give at most this many items a page, whatever "per_page" asks.
    void setPageLimit(std::size_t limit);

private:
    StandInResponse handle(const RecordedRequest& request);
    StandInResponse route(const RecordedRequest& request, const std::vector<std::string>& path);

    StandInServer server_;
    mutable std::mutex mutex_;
    State state_;
    std::string accountTokenID_;
    std::function<void(const std::string&)> bucketCreated_;
    std::size_t writes_ = 0;
    std::size_t received_ = 0;
    std::size_t failEvery_ = 0;
    std::size_t failures_ = 0;
    std::size_t pageLimit_ = 50;
    std::size_t nextID_ = 1;
    std::vector<std::string> lines_;
};

} // namespace QuarloTest
