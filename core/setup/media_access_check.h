// Whether the media host lets a page origin read the site's media: a published master playlist
// is asked for with an Origin header until the answer allows the origin or time runs out.
#pragma once

#include "foundation/hostname.h"
#include "platform/coroutine.h"
#include "site/site_settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace QuarloCore {

class Bucket;
class UrlSession;

struct MediaAccessCheck {
    struct Result {
        struct Blocked {
            std::string url; // the playlist asked for, without the query
            bool operator==(const Blocked&) const = default;
        };
        struct Allowed {
            bool operator==(const Allowed&) const = default;
        };
        struct NoVideo {
            bool operator==(const NoVideo&) const = default;
        };
        std::variant<Blocked, Allowed, NoVideo> value;

        static Result blocked(std::string url) { return {Blocked{std::move(url)}}; }
        static Result allowed() { return {Allowed{}}; }
        static Result noVideo() { return {NoVideo{}}; }
        bool isAllowed() const { return std::holds_alternative<Allowed>(value); }
        bool isNoVideo() const { return std::holds_alternative<NoVideo>(value); }
        const Blocked* blockedCase() const { return std::get_if<Blocked>(&value); }
        bool operator==(const Result&) const = default;
    };

    std::shared_ptr<Bucket> bucket;
    SiteSettings site;
    std::string origin;
    std::shared_ptr<UrlSession> session;
    std::chrono::nanoseconds pollInterval;
    std::chrono::nanoseconds timeout;

    // Without an origin, "https://" + the site's page host.
    MediaAccessCheck(std::shared_ptr<Bucket> bucket, SiteSettings site, std::optional<WebOrigin> origin,
                     std::shared_ptr<UrlSession> session, std::chrono::nanoseconds pollInterval,
                     std::chrono::nanoseconds timeout);

    // Reports "Waiting for <media host> to allow <origin>." before every pause.
    Async<Result> run(std::function<void(const std::string&)> onWait) const;
    // The key of a master playlist directly inside a validly named video folder, from the first
    // listing page under the site's path.
    Async<std::optional<std::string>> findMasterPlaylist() const;
    // One GET with the Origin header and a fresh "quarlo-check" query; whether the answer's
    // Access-Control-Allow-Origin is "*" or exactly the origin.
    Async<bool> probe(std::string url) const;
};

} // namespace QuarloCore
