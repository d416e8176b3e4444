// The zone rules and the CORS rule that a site keeps on Cloudflare, named so that setup and site
// removal find them again.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/r2_buckets.h"
#include "cloudflare/rulesets.h"
#include "foundation/hostname.h"
#include "platform/async.h"

#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore::SiteRules {

// The id of the site's CORS rule: "quarlo".
inline constexpr std::string_view corsRuleID = "quarlo";

std::string privacyRuleDescription(std::string_view bucket);
std::string cacheRuleDescription(std::string_view bucket);

// Blocks "video.json" files and "/_quarlo" on the media host.
RuleDefinition privacyRule(std::string_view bucket, std::string_view mediaHost);
// Caches manifests, subtitles and posters for as long as their origin says.
RuleDefinition cacheRule(std::string_view bucket, std::string_view mediaHost);

// How a rule's expression meets the requests that viewers make to a host: not at all; only as
// other fields decide, alike for any host (`incidental`); because of the host, or every request
// to it (`aimed`); or it is an expression Quarlo cannot read.
enum class HostReach { none, incidental, aimed, unreadable };
HostReach expressionReach(std::string_view expression, std::string_view host);

// The enabled rules of others in the phase's entry-point ruleset that would override the
// site's rule (found by its description) on the media host, one sentence each naming the rule
// and what it does there: a Cache Rule that turns the cache off, or that runs after the site's
// and sets the cache; a WAF custom rule aimed at the host that blocks or challenges its
// requests, or one that runs before the site's and lets requests skip it. A rule that would do
// so and whose expression cannot be read is named as such. The site's rule stands where it is,
// or after the last rule while it is still to be added.
std::vector<std::string> overridingRules(const Ruleset& ruleset, std::string_view siteRuleDescription,
                                         RulesetPhase phase, std::string_view mediaHost);

// GET and HEAD with Range from "https://" + page host and the media origins.
R2CORSRule corsRule(const Hostname& pageHost, const std::vector<WebOrigin>& mediaOrigins);

// The bucket's rules of other ids, in their order, followed by `rule`.
std::vector<R2CORSRule> rulesWith(const std::vector<R2CORSRule>& current, const R2CORSRule& rule);

// Makes the bucket's CORS rules hold the site's rule; writes nothing when an equal one is there.
Async<void> applyCORSRule(const CloudflareAPI& api, std::string accountID, std::string bucket, Hostname pageHost,
                          std::vector<WebOrigin> mediaOrigins);

} // namespace QuarloCore::SiteRules
