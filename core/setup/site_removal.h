// Taking a site's Cloudflare side down, item by item: the page Worker with its custom domain,
// the sessions KV namespace, the media custom domain, the two zone rules, the CORS rule and,
// when asked, the API tokens of one name. The bucket and its objects stay, and so do the
// custom domain and the namespace that the site's settings record as adopted by setup.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "platform/async.h"
#include "setup/quarlo_token_name.h"
#include "setup/setup_model.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

class SiteRemoval {
public:
    struct Outcome {
        struct Removed {
            bool operator==(const Removed&) const = default;
        };
        struct Absent {
            bool operator==(const Absent&) const = default;
        };
        struct Failed {
            std::string message; // as setupFailureMessage words the error
            bool operator==(const Failed&) const = default;
        };
        // The user's own, which setup found in place and adopted: left.
        struct Kept {
            bool operator==(const Kept&) const = default;
        };
        std::variant<Removed, Absent, Failed, Kept> value;
        bool operator==(const Outcome&) const = default;

        static Outcome removed() { return {Removed{}}; }
        static Outcome absent() { return {Absent{}}; }
        static Outcome failed(std::string message) { return {Failed{std::move(message)}}; }
        static Outcome kept() { return {Kept{}}; }
    };

    struct Item {
        std::string name; // what the item is, as shown
        Outcome outcome;
        bool operator==(const Item&) const = default;
    };

    SiteRemoval(CloudflareAPI api, std::string accountID, std::string bucket, SiteHostname mediaHost,
                SiteHostname pageHost, std::optional<QuarloTokenName> tokenName);

    const std::string& accountID() const { return accountID_; }
    const std::string& bucket() const { return bucket_; }
    const SiteHostname& mediaHost() const { return mediaHost_; }
    const SiteHostname& pageHost() const { return pageHost_; }
    const std::optional<QuarloTokenName>& tokenName() const { return tokenName_; }

    // Reads what the site's settings record as adopted, then looks each item up and removes
    // what it finds, in a fixed order; a failed item does not stop the others. An adopted item
    // is kept; while the settings cannot be read, the two items that can be adopted fail with
    // that reason and stay. Seven items, eight with a token name. Throws only CancellationError.
    Async<std::vector<Item>> run() const;

private:
    // Each returns true when it removed something, false when it found nothing.
    Async<bool> removeWorkerDomains(std::string service) const;
    Async<bool> removeWorker(std::string name) const;
    // Each keeps what it finds when that is the adopted one.
    Async<Outcome> removeKVNamespace(std::string title, std::optional<std::string> adoptedID) const;
    Async<Outcome> removeR2CustomDomain(std::optional<std::string> adoptedDomain) const;
    // What the site's settings record as adopted; nothing when the bucket has no settings.
    Async<AdoptedParts> adoptedParts() const;
    Async<bool> removeRules(RulesetPhase phase, std::string description) const;
    Async<bool> removeCORSRule() const;
    Async<bool> removeTokens(std::string name) const;

    CloudflareAPI api_;
    std::string accountID_;
    std::string bucket_;
    SiteHostname mediaHost_;
    SiteHostname pageHost_;
    std::optional<QuarloTokenName> tokenName_;
};

} // namespace QuarloCore
