// The application's way to the Cloudflare side of a site: setup runs, the site record, the
// site check, media origins, invitations, tokens and joining with a setup code.
#pragma once

#include "platform/async.h"
#include "services/setup_steps.h"
#include "services/setup_token.h"
#include "services/site_values.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

// An R2 API token value that the user made by hand and pasted.
struct PastedToken {
    std::string value;
    bool operator==(const PastedToken&) const = default;
    std::string description() const { return "PastedToken(<hidden>)"; }
};

inline std::ostream& operator<<(std::ostream& stream, const PastedToken& token) {
    return stream << token.description();
}

struct CloudflareAccount {
    std::string id;
    std::string name;
    bool operator==(const CloudflareAccount&) const = default;
};

struct CloudflareZone {
    std::string id;
    std::string name;
    bool operator==(const CloudflareZone&) const = default;
};

struct ZoneHostname {
    Hostname hostname;
    CloudflareZone zone;
    bool operator==(const ZoneHostname&) const = default;
};

// The zone with the longest name that equals the host name or is a suffix of it after a ".".
std::optional<CloudflareZone> zoneOfHostname(const Hostname& host, const std::vector<CloudflareZone>& zones);

struct AccountOverview {
    struct Available {
        std::vector<std::string> names;
        bool operator==(const Available&) const = default;
    };
    struct R2NotEnabled {
        bool operator==(const R2NotEnabled&) const = default;
    };
    std::vector<CloudflareZone> zones;
    std::variant<Available, R2NotEnabled> buckets;
    bool hasZonesWithoutAccess = false;
    bool operator==(const AccountOverview&) const = default;
};

struct BucketSite {
    struct Found {
        SiteSettings settings;
        bool operator==(const Found&) const = default;
    };
    struct NoSite {
        bool operator==(const NoSite&) const = default;
    };
    struct Unusable {
        bool operator==(const Unusable&) const = default;
    };
    std::variant<Found, NoSite, Unusable> value;
    bool operator==(const BucketSite&) const = default;
};

struct SitePlan {
    std::string accountID;
    std::string bucket;
    ZoneHostname mediaHost;
    ZoneHostname pageHost;
    std::string folderPath;
    bool operator==(const SitePlan&) const = default;
};

struct DailyTokenSource {
    struct Create {
        std::string macName;
        bool operator==(const Create&) const = default;
    };
    struct Pasted {
        PastedToken token;
        bool operator==(const Pasted&) const = default;
    };
    struct Stored {
        R2Credentials credentials;
        bool operator==(const Stored&) const = default;
    };
    struct Replace {
        R2Credentials credentials;
        std::string macName;
        bool operator==(const Replace&) const = default;
    };
    std::variant<Create, Pasted, Stored, Replace> value;
    bool operator==(const DailyTokenSource&) const = default;
};

struct SetupRequest {
    SitePlan plan;
    DailyTokenSource dailyToken;
    bool operator==(const SetupRequest&) const = default;
};

struct SiteRecord {
    SiteSettings settings;
    std::optional<std::string> workerVersion;
    bool operator==(const SiteRecord&) const = default;
};

struct QuarloToken {
    std::string id;
    std::string name;
    std::optional<std::chrono::system_clock::time_point> issued;
    bool operator==(const QuarloToken&) const = default;
};

// Dated tokens first, older before newer, then undated ones; ties keep their order.
void sortTokens(std::vector<QuarloToken>& tokens);

enum class ProductTokenKind { invite, mac };
// "Invite " + name for an invitation token (localized), the name for a computer's token.
std::string tokenDisplayName(const std::string& name, ProductTokenKind kind);

struct Invite {
    std::string code;
    QuarloToken token;
    bool operator==(const Invite&) const = default;
    std::string description() const { return "Invite(token: " + token.name + ", code: <hidden>)"; }
};

inline std::ostream& operator<<(std::ostream& stream, const Invite& invite) { return stream << invite.description(); }

class SetupService {
public:
    virtual ~SetupService() = default;
    // "Unknown" (localized) when the bundle cannot be read.
    virtual std::string workerBundleVersion() = 0;
    virtual Async<std::vector<CloudflareAccount>> accounts(SetupToken token) = 0;
    virtual Async<AccountOverview> accountOverview(std::string accountID, SetupToken token) = 0;
    virtual Async<std::vector<ZoneHostname>> bucketHostnames(std::string accountID, std::string bucket,
                                                             SetupToken token) = 0;
    virtual Async<BucketSite> bucketSite(std::string accountID, std::string bucket, SetupToken token) = 0;
    // The bucket's public r2.dev address ("pub-….r2.dev") while that access is on; none when off.
    virtual Async<std::optional<std::string>> bucketDevelopmentAddress(std::string accountID, std::string bucket,
                                                                       SetupToken token) = 0;
    // `onStep` may be called from any task and must not block. `onDailyToken` stores a new token
    // of this computer, from any task: the run waits for it and revokes the earlier token only
    // once it has returned; when it throws, the run revokes the new token and keeps the earlier.
    virtual Async<SetupReport> setUp(SetupRequest request, SetupToken token,
                                     std::function<void(SetupStepReport)> onStep,
                                     std::function<Async<void>(R2Credentials)> onDailyToken) = 0;
    virtual Async<SiteRecord> readSite(BucketAccess access) = 0;
    virtual Async<SitePlan> sitePlan(SiteSettings settings, SetupToken token) = 0;
    // `onProgress` gets a message for each phase of the test; it may be called from any task and
    // must not block.
    virtual Async<MediaAccess> checkMediaAccess(BucketAccess access, std::function<void(std::string)> onProgress) = 0;
    // Writes the fields in which `pages` differs from `read` (the pages as this computer last
    // read or saved them) into the site's settings file as it stands, keeping every other field,
    // so that what another computer saved meanwhile in the others stays.
    virtual Async<SiteRecord> saveSitePages(SitePages read, SitePages pages, BucketAccess access) = 0;
    // A warning text when the new origins are in place but the cache could not be cleared.
    virtual Async<std::optional<std::string>> updateMediaOrigins(std::vector<WebOrigin> origins,
                                                                 std::vector<WebOrigin> added, BucketAccess access,
                                                                 SetupToken token) = 0;
    virtual Async<Invite> createInvite(std::string name, BucketAccess access, SetupToken token) = 0;
    virtual Async<std::vector<QuarloToken>> listTokens(BucketAccess access, SetupToken token) = 0;
    virtual Async<void> revokeToken(std::string id, BucketAccess access, SetupToken token) = 0;
    virtual Async<BucketAccess> join(std::string code) = 0;
};

} // namespace Quarlo
