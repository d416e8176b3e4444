#include "support/stateful_cloudflare.h"

#include "platform/crypto.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

namespace QuarloTest {

namespace json = boost::json;
using QuarloCore::hexEncode;

namespace {

constexpr std::string_view basePath = "/client/v4";

StandInResponse reply(int status, const json::value& body,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return {status, std::move(headers), json::serialize(body)};
}

StandInResponse ok(json::value result, std::optional<json::object> info = std::nullopt) {
    json::object body{
        {"success", true}, {"errors", json::array()}, {"messages", json::array()}, {"result", std::move(result)}};
    if (info) body["result_info"] = *info;
    return reply(200, body);
}

StandInResponse error(int status, std::int64_t code, std::string message,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    json::object body{{"success", false},
                      {"errors", json::array{json::object{{"code", code}, {"message", std::move(message)}}}},
                      {"messages", json::array()},
                      {"result", nullptr}};
    return reply(status, body, std::move(headers));
}

StandInResponse notFound(std::int64_t code = 7003, std::string message = "Could not route to the object.") {
    return error(404, code, std::move(message));
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::optional<std::string> bearer(const RecordedRequest& request) {
    const auto header = request.header("Authorization");
    if (!header || !header->starts_with("Bearer ")) return std::nullopt;
    return header->substr(7);
}

json::object bodyObject(const RecordedRequest& request) {
    std::error_code failure;
    json::value value = json::parse(request.body, failure);
    if (failure || !value.is_object()) return {};
    return value.as_object();
}

std::string stringAt(const json::object& o, std::string_view key) {
    const auto* value = o.if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

std::optional<std::string> queryValue(const RecordedRequest& request, const std::string& name) {
    const auto found = request.query.find(name);
    if (found == request.query.end()) return std::nullopt;
    return found->second;
}

enum class PageCount { given, left_out };

// One page of `items` as R2's bucket list gives it: "per_page" of them (20 unless asked, at most
// `limit`) after the position the request's "cursor" names, with "result_info" holding the
// page size and, while more follow, the cursor of the next page.
StandInResponse cursorPaged(const RecordedRequest& request, const json::array& items, std::size_t limit) {
    std::size_t perPage = 20;
    if (auto value = queryValue(request, "per_page")) perPage = std::stoul(*value);
    perPage = std::max<std::size_t>(1, std::min(perPage, limit));
    std::size_t start = 0;
    if (auto cursor = queryValue(request, "cursor")) {
        if (!cursor->starts_with("after-")) return error(400, 10039, "The cursor is not valid.");
        start = std::stoul(cursor->substr(6));
    }
    json::array slice;
    for (std::size_t i = start; i < items.size() && i < start + perPage; ++i) slice.push_back(items[i]);
    json::object info{{"per_page", perPage}};
    if (start + perPage < items.size()) info["cursor"] = "after-" + std::to_string(start + perPage);
    return ok(json::object{{"buckets", slice}}, std::move(info));
}

bool isBase64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size()) return false;
            ++padding;
        } else if (padding > 0 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

// A MIME type "type/subtype" with optional parameters.
bool isMediaType(std::string_view type) {
    const std::string_view essence = type.substr(0, type.find(';'));
    const auto slash = essence.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < essence.size() &&
           essence.find_first_of(" \t") == std::string_view::npos;
}

// One page of `items` by the request's "page" and "per_page", at most `limit` a page. Like
// Cloudflare's token and KV lists, a list may leave "total_pages" out and give only the count.
StandInResponse paged(const RecordedRequest& request, const json::array& items, std::size_t limit,
                      PageCount pageCount = PageCount::given) {
    std::size_t perPage = 20;
    if (auto value = queryValue(request, "per_page")) perPage = std::stoul(*value);
    perPage = std::max<std::size_t>(1, std::min(perPage, limit));
    std::size_t page = 1;
    if (auto value = queryValue(request, "page")) page = std::max<std::size_t>(1, std::stoul(*value));
    json::array slice;
    for (std::size_t i = (page - 1) * perPage; i < items.size() && i < page * perPage; ++i) slice.push_back(items[i]);
    json::object info{{"page", page}, {"per_page", perPage}, {"count", slice.size()}, {"total_count", items.size()}};
    if (pageCount == PageCount::given)
        info["total_pages"] = std::max<std::size_t>(1, (items.size() + perPage - 1) / perPage);
    return ok(slice, std::move(info));
}

std::string hexID(std::size_t n, std::string_view kind) {
    return hexEncode(QuarloCore::sha256(std::string(kind) + std::to_string(n))).substr(0, 32);
}

json::object domainJSON(const StatefulCloudflare::CustomDomain& domain, const std::string& zoneName) {
    std::string ownership = "pending", ssl = "initializing";
    if (!domain.failure.empty()) {
        ownership = domain.failure;
        ssl = domain.failure;
    } else if (domain.polls >= domain.pollsUntilActive) {
        ownership = "active";
        ssl = "active";
    }
    return json::object{{"domain", domain.domain},
                        {"enabled", domain.enabled},
                        {"status", json::object{{"ownership", ownership}, {"ssl", ssl}}},
                        {"zoneId", domain.zoneID},
                        {"zoneName", zoneName},
                        {"minTLS", domain.minTLS}};
}

bool ruleLimitReached(const StatefulCloudflare::Zone& zone, const std::string& phase, std::size_t count) {
    const auto limit = zone.ruleLimits.find(phase);
    return limit != zone.ruleLimits.end() && count > limit->second;
}

StandInResponse ruleLimitError(const std::string& phase) {
    return error(400, 20080, "exceeded maximum number of rules in the phase " + phase);
}

// A ruleset as Cloudflare answers it: one without rules has no "rules".
json::object rulesetAnswer(json::object ruleset) {
    if (const auto* rules = ruleset.if_contains("rules"); rules && rules->is_array() && rules->get_array().empty())
        ruleset.erase("rules");
    return ruleset;
}

// Why a token's "policies" are not what Cloudflare takes, or empty: each policy an effect, a
// non-empty map of resources to "*" or to a nested map, and permission groups by known ids.
std::string policyProblem(const json::value* policies, const std::vector<std::pair<std::string, std::string>>& groups) {
    if (!policies || !policies->is_array() || policies->get_array().empty()) return "policies must be a non-empty list";
    for (const auto& entry : policies->get_array()) {
        if (!entry.is_object()) return "a policy must be an object";
        const json::object& policy = entry.get_object();
        const std::string effect = stringAt(policy, "effect");
        if (effect != "allow" && effect != "deny") return "a policy's effect must be allow or deny";
        const auto* resources = policy.if_contains("resources");
        if (!resources || !resources->is_object() || resources->get_object().empty())
            return "a policy must name its resources";
        for (const auto& [key, scope] : resources->get_object())
            if (!(scope.is_string() && scope.get_string() == "*") && !scope.is_object())
                return "the resource " + std::string(key) + " must map to \"*\" or to resources";
        const auto* chosen = policy.if_contains("permission_groups");
        if (!chosen || !chosen->is_array() || chosen->get_array().empty())
            return "a policy must list its permission groups";
        for (const auto& group : chosen->get_array()) {
            const std::string id = group.is_object() ? stringAt(group.get_object(), "id") : std::string();
            if (std::none_of(groups.begin(), groups.end(), [&](const auto& known) { return known.first == id; }))
                return "permission group " + id + " does not exist";
        }
    }
    return {};
}

} // namespace

StatefulCloudflare::StatefulCloudflare(std::string accountID, std::string accountTokenValue) {
    state_.accountID = std::move(accountID);
    accountTokenID_ = hexID(0, "token");
    Token token;
    token.id = accountTokenID_;
    token.name = "Account API Token";
    token.value = std::move(accountTokenValue);
    state_.tokens[token.id] = token;
    state_.permissionGroups = {{"2efd5506f9c8494dacb1fa10a3e7d5b6", "Workers R2 Storage Bucket Item Write"},
                               {"6a018a9f2fc74eb6b293b0c548f38b39", "Workers R2 Storage Bucket Item Read"},
                               {"e17beae8b8cb423a99b1730f21238bed", "Cache Purge"},
                               {"c8fed203ed3043cba015a93ad1616f1f", "Zone Read"}};
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
        server_.route(method, "/client/v4/.*", [this](const RecordedRequest& request) { return handle(request); });
}

StatefulCloudflare::~StatefulCloudflare() = default;

namespace {

// What is wrong with a binding of a script upload, as Cloudflare checks it: its shape by its
// type, and the bucket or namespace it binds on this account; empty when nothing is.
std::string bindingProblem(const json::value& entry, const StatefulCloudflare::State& state) {
    if (!entry.is_object()) return "A binding is not an object.";
    const json::object& binding = entry.get_object();
    const auto* type = binding.if_contains("type");
    const auto* name = binding.if_contains("name");
    if (!type || !type->is_string() || !name || !name->is_string() || name->get_string().empty())
        return "A binding needs a type and a name.";
    const std::string kind(type->get_string());
    const std::string bound(name->get_string());
    std::set<std::string> fields;
    if (kind == "r2_bucket")
        fields = {"bucket_name", "jurisdiction"};
    else if (kind == "kv_namespace")
        fields = {"namespace_id"};
    else if (kind == "secret_text" || kind == "plain_text")
        fields = {"text"};
    else
        return "The binding " + bound + " has the unknown type " + kind + ".";
    for (const auto& [key, value] : binding)
        if (key != "type" && key != "name" && !fields.contains(std::string(key)))
            return "The " + kind + " binding " + bound + " has the unexpected field " + std::string(key) + ".";
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto* value = binding.if_contains(key);
        if (!value || !value->is_string()) return std::nullopt;
        return std::string(value->get_string());
    };
    if (kind == "r2_bucket") {
        const auto bucket = text("bucket_name");
        if (!bucket) return "The r2_bucket binding " + bound + " needs a bucket_name.";
        if (!state.buckets.contains(*bucket))
            return "The R2 bucket " + *bucket + " of the binding " + bound + " does not exist.";
    } else if (kind == "kv_namespace") {
        const auto id = text("namespace_id");
        if (!id) return "The kv_namespace binding " + bound + " needs a namespace_id.";
        if (std::none_of(state.kvNamespaces.begin(), state.kvNamespaces.end(),
                         [&](const auto& entry) { return entry.first == *id; }))
            return "The KV namespace " + *id + " of the binding " + bound + " does not exist.";
    } else if (!text("text")) {
        return "The " + kind + " binding " + bound + " needs a text.";
    }
    return {};
}

// Cloudflare does not say how exact the "name" filter of the permission groups is: the stand-in
// takes every group whose name holds the text, in any case.
bool matchesNameFilter(std::string_view name, std::string_view filter) {
    const auto lower = [](std::string_view text) {
        std::string result(text);
        for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return result;
    };
    return lower(name).find(lower(filter)) != std::string::npos;
}

} // namespace

std::string StatefulCloudflare::baseURL() const { return server_.url(std::string(basePath)); }

StatefulCloudflare::State StatefulCloudflare::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<StatefulCloudflare::Token> StatefulCloudflare::tokenByValue(const std::string& value) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, token] : state_.tokens)
        if (token.value == value) return token;
    return std::nullopt;
}

void StatefulCloudflare::addZone(std::string id, std::string name) {
    std::lock_guard lock(mutex_);
    Zone zone;
    zone.id = id;
    zone.name = std::move(name);
    zone.accountID = state_.accountID;
    state_.zones[id] = std::move(zone);
}

void StatefulCloudflare::onBucketCreated(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    bucketCreated_ = std::move(hook);
}

std::size_t StatefulCloudflare::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::string> StatefulCloudflare::requestLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void StatefulCloudflare::failEvery(std::size_t n) {
    std::lock_guard lock(mutex_);
    failEvery_ = n;
    received_ = 0;
}

void StatefulCloudflare::setPageLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    pageLimit_ = limit;
}

StandInResponse StatefulCloudflare::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string below = request.path.substr(basePath.size());
    lines_.push_back(request.method + " " + below);
    if (request.method != "GET" && request.method != "HEAD") ++writes_;
    ++received_;
    if (failEvery_ && received_ % failEvery_ == 0) {
        ++failures_;
        if (request.method == "POST" || failures_ % 2 == 0)
            return error(429, 971, "Please wait and consider throttling your request speed", {{"Retry-After", "0"}});
        return error(500, 10013, "An unknown error has occurred");
    }
    return route(request, split(below));
}

StandInResponse StatefulCloudflare::route(const RecordedRequest& request, const std::vector<std::string>& p) {
    const std::string& method = request.method;
    auto is = [&p](std::initializer_list<const char*> pattern) {
        if (p.size() != pattern.size()) return false;
        std::size_t i = 0;
        for (const char* part : pattern) {
            if (std::string_view(part) != "*" && p[i] != part) return false;
            ++i;
        }
        return true;
    };

    // ---- Asset batches authorise with the session's token.
    if (method == "POST" && is({"accounts", "*", "workers", "assets", "upload"})) {
        const auto jwt = bearer(request);
        if (!jwt || !jwt->starts_with("session-")) return error(401, 10000, "Authentication error");
        const std::string session = jwt->substr(8);
        const auto pending = state_.pendingAssetUploads.find(session);
        if (pending == state_.pendingAssetUploads.end()) return error(401, 10000, "Authentication error");
        // The parts carry their files in base64, which the query must say, each with its media type.
        if (queryValue(request, "base64") != "true")
            return error(400, 10021, "Assets must be uploaded with base64=true.");
        for (const auto& part : request.parts) {
            if (!pending->second.contains(part.name))
                return error(400, 10021, "The asset " + part.name + " is not part of this upload session.");
            if (!isMediaType(part.contentType))
                return error(400, 10021, "The asset " + part.name + " has no valid content type.");
            if (!isBase64(part.content)) return error(400, 10021, "The asset " + part.name + " is not base64 encoded.");
        }
        for (const auto& part : request.parts) {
            state_.uploadedAssetHashes.insert(part.name);
            pending->second.erase(part.name);
        }
        // Every batch but the one that completes the session is accepted without a token.
        if (!pending->second.empty())
            return reply(202, json::object{{"success", true},
                                           {"errors", json::array()},
                                           {"messages", json::array()},
                                           {"result", json::object{}}});
        state_.pendingAssetUploads.erase(pending);
        return reply(201, json::object{{"success", true},
                                       {"errors", json::array()},
                                       {"messages", json::array()},
                                       {"result", json::object{{"jwt", "completion-" + session}}}});
    }

    const auto value = bearer(request);
    const Token* caller = nullptr;
    for (const auto& [id, token] : state_.tokens)
        if (value && token.value == *value) caller = &token;

    // ---- Token verification.
    if (method == "GET" && (is({"user", "tokens", "verify"}) || is({"accounts", "*", "tokens", "verify"}))) {
        const bool accountEndpoint = p[0] == "accounts";
        if (!caller || caller->isAccountToken != accountEndpoint) return error(401, 1000, "Invalid API Token");
        return ok(json::object{{"id", caller->id}, {"status", caller->status}});
    }
    if (!caller || caller->status != "active") return error(403, 10000, "Authentication error");

    if (p.size() >= 2 && p[0] == "accounts" && p[1] != state_.accountID)
        return error(403, 10000, "Authentication error");

    // ---- API tokens.
    if (is({"accounts", "*", "tokens", "permission_groups"}) && method == "GET") {
        if (!caller->canManageTokens) return error(403, 10000, "Authentication error");
        json::array groups;
        const auto name = queryValue(request, "name");
        for (const auto& [id, group] : state_.permissionGroups)
            if (!name || matchesNameFilter(group, *name)) groups.push_back(json::object{{"id", id}, {"name", group}});
        return ok(groups);
    }
    if (is({"accounts", "*", "tokens"})) {
        if (method == "POST") {
            if (!caller->canManageTokens) return error(403, 10000, "Authentication error");
            const json::object body = bodyObject(request);
            if (const std::string problem = policyProblem(body.if_contains("policies"), state_.permissionGroups);
                !problem.empty())
                return error(400, 400, problem);
            Token token;
            token.id = hexID(nextID_++, "token");
            token.name = stringAt(body, "name");
            token.value = hexEncode(QuarloCore::secureRandomBytes(20));
            token.isAccountToken = true;
            token.canManageTokens = false;
            token.canReadKV = false;
            if (const auto* policies = body.if_contains("policies")) token.policies = *policies;
            state_.tokens[token.id] = token;
            return ok(
                json::object{{"id", token.id}, {"name", token.name}, {"value", token.value}, {"status", "active"}});
        }
        if (method == "GET") {
            if (!caller->canManageTokens) return error(403, 10000, "Authentication error");
            json::array items;
            for (const auto& [id, token] : state_.tokens)
                items.push_back(json::object{
                    {"id", id}, {"name", token.name}, {"status", token.status}, {"issued_on", token.issuedOn}});
            return paged(request, items, pageLimit_, PageCount::left_out);
        }
    }
    if (is({"accounts", "*", "tokens", "*"}) && method == "DELETE") {
        if (!caller->canManageTokens) return error(403, 10000, "Authentication error");
        if (!state_.tokens.erase(p[3])) return notFound(1003, "Invalid token");
        return ok(json::object{{"id", p[3]}});
    }

    // ---- The one account that every token of the stand-in sees.
    if (is({"accounts"}) && method == "GET")
        return paged(request, json::array{json::object{{"id", state_.accountID}, {"name", "Stand-in Studio"}}},
                     pageLimit_);

    // ---- Zones.
    if (is({"zones"}) && method == "GET") {
        const auto name = queryValue(request, "name");
        const auto account = queryValue(request, "account.id");
        json::array items;
        for (const auto& [id, z] : state_.zones) {
            if (name && z.name != *name) continue;
            if (account && z.accountID && *z.accountID != *account) continue;
            items.push_back(json::object{{"id", z.id}, {"name", z.name}, {"status", "active"}});
        }
        return paged(request, items, pageLimit_);
    }
    if (p.size() >= 2 && p[0] == "zones") {
        const auto zone = state_.zones.find(p[1]);
        if (zone == state_.zones.end()) return notFound(7003, "Could not route to /zones/" + p[1]);
        Zone& z = zone->second;
        if (p.size() == 2 && method == "GET") {
            json::object result{
                {"id", z.id}, {"name", z.name}, {"status", "active"}, {"plan", json::object{{"name", "Free Website"}}}};
            if (z.accountID) result["account"] = json::object{{"id", *z.accountID}, {"name", "Account"}};
            return ok(result);
        }
        if (is({"zones", "*", "dns_records"}) && method == "GET") {
            json::array records;
            const auto name = queryValue(request, "name");
            for (const auto& record : z.dnsRecords)
                if (!name || stringAt(record, "name") == *name) records.push_back(record);
            return paged(request, records, pageLimit_);
        }
        if (is({"zones", "*", "workers", "routes"}) && method == "GET") {
            json::array routes;
            for (const auto& route : z.workerRoutes) routes.push_back(route);
            return ok(routes);
        }
        if (is({"zones", "*", "purge_cache"}) && method == "POST") {
            const json::object body = bodyObject(request);
            std::vector<std::string> prefixes;
            if (const auto* list = body.if_contains("prefixes"); list && list->is_array())
                for (const auto& item : list->get_array()) prefixes.push_back(std::string(item.as_string()));
            state_.purges.push_back(prefixes);
            state_.lastPurgeZone = z.id;
            return ok(json::object{{"id", "purge"}});
        }
        if (is({"zones", "*", "rulesets", "phases", "*", "entrypoint"}) && method == "GET") {
            const auto found = z.rulesets.find(p[4]);
            if (found == z.rulesets.end())
                return notFound(10003, "could not find entrypoint ruleset in the " + p[4] + " phase");
            return ok(rulesetAnswer(found->second));
        }
        if (is({"zones", "*", "rulesets"}) && method == "POST") {
            json::object body = bodyObject(request);
            const std::string phase = stringAt(body, "phase");
            if (z.rulesets.contains(phase)) return error(400, 20217, "a ruleset of that kind already exists");
            json::array rules;
            if (const auto* list = body.if_contains("rules"); list && list->is_array())
                for (auto rule : list->get_array()) {
                    rule.as_object()["id"] = hexID(nextID_++, "rule");
                    rules.push_back(rule);
                }
            if (ruleLimitReached(z, phase, rules.size())) return ruleLimitError(phase);
            json::object ruleset{{"id", hexID(nextID_++, "ruleset")},
                                 {"name", stringAt(body, "name")},
                                 {"kind", "zone"},
                                 {"phase", phase},
                                 {"rules", rules}};
            z.rulesets[phase] = ruleset;
            return ok(rulesetAnswer(ruleset));
        }
        if (p.size() >= 5 && p[2] == "rulesets" && p[4] == "rules") {
            json::object* ruleset = nullptr;
            for (auto& [phase, candidate] : z.rulesets)
                if (stringAt(candidate, "id") == p[3]) ruleset = &candidate;
            if (!ruleset) return notFound(10003, "ruleset not found");
            json::array& rules = (*ruleset)["rules"].as_array();
            const std::string phase = stringAt(*ruleset, "phase");
            if (p.size() == 5 && method == "POST") {
                if (ruleLimitReached(z, phase, rules.size() + 1)) return ruleLimitError(phase);
                json::object rule = bodyObject(request);
                rule["id"] = hexID(nextID_++, "rule");
                rules.push_back(rule);
                return ok(rulesetAnswer(*ruleset));
            }
            if (p.size() == 6) {
                auto found = std::find_if(rules.begin(), rules.end(), [&](const json::value& rule) {
                    return stringAt(rule.as_object(), "id") == p[5];
                });
                if (found == rules.end()) return notFound(10003, "rule not found");
                if (method == "PATCH") {
                    json::object rule = bodyObject(request);
                    rule["id"] = p[5];
                    *found = rule;
                    return ok(rulesetAnswer(*ruleset));
                }
                if (method == "DELETE") {
                    rules.erase(found);
                    return ok(rulesetAnswer(*ruleset));
                }
            }
        }
        return notFound();
    }

    // ---- R2.
    if (p.size() >= 4 && p[0] == "accounts" && p[2] == "r2" && p[3] == "buckets") {
        if (!state_.r2Enabled) return error(403, 10042, "Please enable R2 through the Cloudflare Dashboard.");
        if (p.size() == 4 && method == "POST") {
            const json::object body = bodyObject(request);
            const std::string name = stringAt(body, "name");
            if (state_.bucketsOfOtherAccounts.contains(name))
                return error(409, 10004, "The bucket you tried to create already exists, and you do not own it.");
            if (state_.buckets.contains(name))
                return error(409, 10004, "The bucket you tried to create already exists, and you own it.");
            R2Bucket bucket;
            bucket.name = name;
            if (body.contains("locationHint")) bucket.locationHint = stringAt(body, "locationHint");
            state_.buckets[name] = bucket;
            if (bucketCreated_) bucketCreated_(name);
            return ok(json::object{{"name", name}, {"creation_date", "2026-12-01T09:00:00Z"}});
        }
        if (p.size() == 4 && method == "GET") {
            json::array items;
            for (const auto& [name, each] : state_.buckets)
                items.push_back(json::object{{"name", name}, {"creation_date", "2026-12-01T09:00:00Z"}});
            return cursorPaged(request, items, pageLimit_);
        }
        if (p.size() < 5) return notFound();
        const auto found = state_.buckets.find(p[4]);
        if (found == state_.buckets.end()) return notFound(10006, "The specified bucket does not exist.");
        R2Bucket& bucket = found->second;
        if (p.size() == 5 && method == "GET")
            return ok(json::object{{"name", bucket.name},
                                   {"creation_date", "2026-12-01T09:00:00Z"},
                                   {"location", bucket.locationHint.value_or("ENAM")}});
        if (p.size() >= 7 && p[5] == "objects" && method == "GET") {
            std::string key = p[6];
            for (std::size_t i = 7; i < p.size(); ++i) key += "/" + p[i];
            const auto object = bucket.objects.find(key);
            if (object == bucket.objects.end()) return error(404, 10007, "The specified key does not exist.");
            return StandInResponse{200, {{"Content-Type", "application/octet-stream"}}, object->second};
        }
        if (is({"accounts", "*", "r2", "buckets", "*", "cors"})) {
            if (method == "GET") {
                if (!bucket.cors) return notFound(10059, "The CORS configuration does not exist.");
                return ok(json::object{{"rules", *bucket.cors}});
            }
            if (method == "PUT") {
                const json::object body = bodyObject(request);
                const auto* rules = body.if_contains("rules");
                bucket.cors = rules && rules->is_array() ? rules->get_array() : json::array();
                return ok(nullptr);
            }
            if (method == "DELETE") {
                bucket.cors.reset();
                return ok(nullptr);
            }
        }
        auto zoneName = [this](const std::string& zoneID) {
            const auto zone = state_.zones.find(zoneID);
            return zone == state_.zones.end() ? std::string() : zone->second.name;
        };
        if (is({"accounts", "*", "r2", "buckets", "*", "domains", "custom"})) {
            if (method == "GET") {
                json::array domains;
                for (const auto& domain : bucket.customDomains)
                    domains.push_back(domainJSON(domain, zoneName(domain.zoneID)));
                return ok(json::object{{"domains", domains}});
            }
            if (method == "POST") {
                const json::object body = bodyObject(request);
                CustomDomain domain;
                domain.domain = stringAt(body, "domain");
                domain.zoneID = stringAt(body, "zoneId");
                for (const auto& existing : bucket.customDomains)
                    if (existing.domain == domain.domain) return error(409, 10054, "The domain is already attached.");
                bucket.customDomains.push_back(domain);
                return ok(json::object{{"domain", domain.domain}, {"enabled", true}});
            }
        }
        if (is({"accounts", "*", "r2", "buckets", "*", "domains", "custom", "*"})) {
            auto domain = std::find_if(bucket.customDomains.begin(), bucket.customDomains.end(),
                                       [&](const CustomDomain& d) { return d.domain == p[7]; });
            if (domain == bucket.customDomains.end()) return notFound(10036, "The custom domain does not exist.");
            if (method == "GET") {
                ++domain->polls;
                return ok(domainJSON(*domain, zoneName(domain->zoneID)));
            }
            if (method == "PUT") {
                const json::object body = bodyObject(request);
                if (const auto* enabled = body.if_contains("enabled"); enabled && enabled->is_bool())
                    domain->enabled = enabled->get_bool();
                return ok(json::object{{"domain", domain->domain}, {"enabled", domain->enabled}});
            }
            if (method == "DELETE") {
                bucket.customDomains.erase(domain);
                return ok(nullptr);
            }
        }
        if (is({"accounts", "*", "r2", "buckets", "*", "domains", "managed"})) {
            if (method == "PUT") {
                const json::object body = bodyObject(request);
                if (const auto* enabled = body.if_contains("enabled"); enabled && enabled->is_bool())
                    bucket.managedEnabled = enabled->get_bool();
            }
            if (method == "GET" || method == "PUT")
                return ok(json::object{{"bucketId", hexID(0, bucket.name)},
                                       {"domain", "pub-" + hexID(0, bucket.name) + ".r2.dev"},
                                       {"enabled", bucket.managedEnabled}});
        }
        return notFound();
    }

    // ---- KV.
    if (p.size() >= 5 && p[0] == "accounts" && p[2] == "storage" && p[3] == "kv" && p[4] == "namespaces") {
        if (!caller->canReadKV) return error(403, 10000, "Authentication error");
        if (p.size() == 5 && method == "GET") {
            json::array items;
            for (const auto& [id, title] : state_.kvNamespaces)
                items.push_back(json::object{{"id", id}, {"title", title}});
            return paged(request, items, pageLimit_, PageCount::left_out);
        }
        if (p.size() == 5 && method == "POST") {
            const std::string title = stringAt(bodyObject(request), "title");
            for (const auto& [id, existing] : state_.kvNamespaces)
                if (existing == title)
                    return error(400, 10014, "a namespace with this account ID and title already exists");
            const std::string id = hexID(nextID_++, "kv");
            state_.kvNamespaces.emplace_back(id, title);
            return ok(json::object{{"id", id}, {"title", title}});
        }
        if (p.size() == 6 && method == "DELETE") {
            std::erase_if(state_.kvNamespaces, [&](const auto& entry) { return entry.first == p[5]; });
            return ok(nullptr);
        }
        return notFound();
    }

    // ---- Workers.
    if (p.size() >= 4 && p[0] == "accounts" && p[2] == "workers" && p[3] == "scripts" && p.size() >= 5) {
        const std::string& name = p[4];
        if (p.size() == 6 && p[5] == "assets-upload-session" && method == "POST") {
            const json::object body = bodyObject(request);
            std::vector<std::string> missing;
            if (const auto* manifest = body.if_contains("manifest"); manifest && manifest->is_object())
                for (const auto& [path, entry] : manifest->get_object()) {
                    const std::string hash = stringAt(entry.as_object(), "hash");
                    if (!state_.uploadedAssetHashes.contains(hash)) missing.push_back(hash);
                }
            const std::string session = std::to_string(nextID_++);
            if (missing.empty()) return ok(json::object{{"jwt", "completion-" + session}, {"buckets", json::array()}});
            json::array buckets;
            for (std::size_t i = 0; i < missing.size(); i += 2) {
                json::array bucket;
                for (std::size_t j = i; j < missing.size() && j < i + 2; ++j) bucket.push_back(json::value(missing[j]));
                buckets.push_back(bucket);
            }
            state_.pendingAssetUploads[session] = std::set<std::string>(missing.begin(), missing.end());
            return ok(json::object{{"jwt", "session-" + session}, {"buckets", buckets}});
        }
        if (p.size() == 5 && method == "PUT") {
            Script script;
            const RecordedPart* metadataPart = nullptr;
            for (const auto& part : request.parts)
                if (part.name == "metadata") metadataPart = &part;
            if (!metadataPart) return error(400, 10021, "no metadata part");
            std::error_code failure;
            json::value metadata = json::parse(metadataPart->content, failure);
            if (failure || !metadata.is_object()) return error(400, 10021, "metadata is not JSON");
            const json::object& m = metadata.as_object();
            script.mainModule = stringAt(m, "main_module");
            script.compatibilityDate = stringAt(m, "compatibility_date");
            bool hasModule = false;
            for (const auto& part : request.parts)
                if (part.name == script.mainModule) {
                    script.module = part.content;
                    hasModule = true;
                }
            if (!hasModule) return error(400, 10021, "the main module is missing");
            if (const auto* bindings = m.if_contains("bindings"); bindings && bindings->is_array())
                for (const auto& entry : bindings->get_array()) {
                    if (const std::string problem = bindingProblem(entry, state_); !problem.empty())
                        return error(400, 10021, problem);
                    json::object binding = entry.as_object();
                    if (stringAt(binding, "type") == "secret_text") {
                        script.secrets[stringAt(binding, "name")] = stringAt(binding, "text");
                        binding.erase("text");
                    }
                    script.bindings.push_back(binding);
                }
            if (const auto* assets = m.if_contains("assets"); assets && assets->is_object()) {
                const std::string jwt = stringAt(assets->get_object(), "jwt");
                if (!jwt.starts_with("completion-")) return error(400, 10021, "the assets token is not valid");
                script.assetsJWT = jwt;
                if (const auto* config = assets->get_object().if_contains("config"); config && config->is_object())
                    script.headers = stringAt(config->get_object(), "_headers");
            }
            const auto existing = state_.scripts.find(name);
            if (existing != state_.scripts.end()) {
                script.subdomainEnabled = existing->second.subdomainEnabled;
                script.previewsEnabled = existing->second.previewsEnabled;
            }
            state_.scripts[name] = script;
            return ok(json::object{
                {"id", name}, {"etag", hexID(nextID_++, "etag")}, {"has_assets", script.assetsJWT.has_value()}});
        }
        const auto found = state_.scripts.find(name);
        if (found == state_.scripts.end()) return notFound(10007, "This Worker does not exist on your account.");
        Script& script = found->second;
        if (p.size() == 5 && method == "DELETE") {
            state_.scripts.erase(found);
            return ok(nullptr);
        }
        if (p.size() == 6 && p[5] == "settings" && method == "GET")
            return ok(json::object{{"bindings", script.bindings}, {"compatibility_date", script.compatibilityDate}});
        if (p.size() == 6 && p[5] == "subdomain") {
            if (method == "POST") {
                const json::object body = bodyObject(request);
                if (const auto* v = body.if_contains("enabled"); v && v->is_bool())
                    script.subdomainEnabled = v->get_bool();
                if (const auto* v = body.if_contains("previews_enabled"); v && v->is_bool())
                    script.previewsEnabled = v->get_bool();
            }
            if (method == "GET" || method == "POST")
                return ok(
                    json::object{{"enabled", script.subdomainEnabled}, {"previews_enabled", script.previewsEnabled}});
        }
        return notFound();
    }
    if (is({"accounts", "*", "workers", "domains"})) {
        if (method == "GET") {
            json::array domains;
            const auto hostname = queryValue(request, "hostname");
            for (const auto& domain : state_.workerDomains)
                if (!hostname || *hostname == domain.hostname)
                    domains.push_back(json::object{{"id", domain.id},
                                                   {"hostname", domain.hostname},
                                                   {"service", domain.service},
                                                   {"zone_id", domain.zoneID}});
            return ok(domains);
        }
        if (method == "PUT") {
            const json::object body = bodyObject(request);
            WorkerDomain domain{hexID(nextID_++, "domain"), stringAt(body, "hostname"), stringAt(body, "service"),
                                stringAt(body, "zone_id")};
            if (!state_.scripts.contains(domain.service)) return error(400, 100114, "The Worker does not exist.");
            std::erase_if(state_.workerDomains, [&](const WorkerDomain& d) { return d.hostname == domain.hostname; });
            state_.workerDomains.push_back(domain);
            return ok(json::object{{"id", domain.id},
                                   {"hostname", domain.hostname},
                                   {"service", domain.service},
                                   {"zone_id", domain.zoneID}});
        }
    }
    if (is({"accounts", "*", "workers", "domains", "*"}) && method == "DELETE") {
        std::erase_if(state_.workerDomains, [&](const WorkerDomain& d) { return d.id == p[4]; });
        return ok(nullptr);
    }
    return notFound();
}

} // namespace QuarloTest
