// The client of the Vimeo API 3.4: the account of a token, every video of the account (those
// in cold storage included), one video with its downloads, the text tracks of a video and the
// subtitle summaries of many videos. Every request is a GET that names its "fields".
#pragma once

#include "foundation/retry.h"
#include "platform/async.h"
#include "platform/url_session.h"
#include "vimeo/vimeo_error.h"
#include "vimeo/vimeo_text_track.h"
#include "vimeo/vimeo_video.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuarloCore {

// How far the reading of the video list has come.
struct VimeoReadProgress {
    std::int64_t read = 0;
    std::optional<std::int64_t> total; // the account's number of videos, when known
    bool operator==(const VimeoReadProgress&) const = default;
};

// An immutable client; each operation is one sequential chain of requests. Callbacks are called
// from the operation's task, one at a time, between requests.
class VimeoAPI {
public:
    // https://api.vimeo.com
    static const boost::urls::url& defaultBaseURL();
    static constexpr std::string_view acceptType = "application/vnd.vimeo.*+json;version=3.4";
    static constexpr std::chrono::seconds requestTimeout{60};
    // The pause callers give subtitleSummaries between rate-limited reads.
    static constexpr std::chrono::seconds rateLimitPause{60};
    static constexpr int maximumPages = 1000;
    static constexpr int pageSize = 100;
    static constexpr int maximumListings = 3;
    static constexpr std::size_t summaryBatchSize = 10;
    static constexpr std::string_view coldStorageFilter = "cold_storage";
    // The "error_code" of an answer that refuses a parameter of the request.
    static constexpr std::int64_t invalidParameterCode = 2204;

    // The "fields" of every request that returns videos, in order.
    static const std::vector<std::string>& videoFields();

    using Query = std::vector<std::pair<std::string, std::string>>;
    using SummaryBatch = std::map<std::string, VimeoSubtitleSummary>;

    // `sleep` is how the client waits before a retry and after a rate limit (tests record the
    // waits instead).
    VimeoAPI(std::string token, std::shared_ptr<UrlSession> session, boost::urls::url baseURL = defaultBaseURL(),
             RetrySleep sleep = continuousSleep);

    const std::shared_ptr<UrlSession>& session() const { return session_; }
    const boost::urls::url& baseURL() const { return baseURL_; }
    // Always 5 retries from a delay of 0.5 s.
    const RetryPolicy& retryPolicy() const { return retryPolicy_; }

    // "VimeoAPI(" + the base URL + ")": never the token.
    std::string description() const;

    Async<VimeoAccount> account() const;
    // Every video once: the listing, then the cold-storage listing, by created date. A
    // cold-storage listing whose filter Vimeo refuses (refusesParameter) lists no video.
    Async<std::vector<VimeoVideo>> videos(std::function<void(VimeoReadProgress)> progress = {}) const;
    // One video with every download; the id must be decimal digits.
    Async<VimeoCurrentVideo> video(std::string id) const;
    // The tracks of the first page (up to 100), in the answer's order.
    Async<std::vector<VimeoTextTrack>> textTracks(std::string id) const;
    // Reads the tracks of each video that needs it and hands the summaries over in batches of
    // 10 (and what was read before a failure or cancellation). A 429 waits the longer of
    // `pause` and its retryAfter and reads again; 401 and 5xx fail the whole operation; any
    // other status leaves that video without a summary.
    Async<void> subtitleSummaries(std::vector<VimeoVideo> videos, ContinuousClock::duration pause,
                                  std::function<void(SummaryBatch)> batch) const;

    // ---- The pieces of a request --------------------------------------------------------

    // The base address with the path components after its own path, "fields" first, then
    // `query`; throws QuarloError::config for an address or a path it cannot make.
    boost::urls::url url(const std::vector<std::string>& path, const std::vector<std::string>& fields,
                         const Query& query = {}) const;
    // The error of an answer outside 200 to 299.
    static VimeoError responseError(const UrlResponse& response, std::string path);
    static VimeoError responseError(const UrlResponse& response, std::string path,
                                    std::chrono::system_clock::time_point now);
    // "X-RateLimit-Reset" as a delay from `now`: none when absent or no date, whole seconds
    // rounded up, 0 for a date that has passed.
    static std::optional<std::chrono::seconds> rateLimitResetDelay(std::optional<std::string_view> value,
                                                                   std::chrono::system_clock::time_point now);
    // A 400 answer with the "error_code" of an invalid parameter.
    static bool refusesParameter(const VimeoError& error);
    // The first video of each id, in order.
    static std::vector<VimeoVideo> uniqueVideos(std::vector<VimeoVideo> videos);
    // By created date (none first), then by the id's length, then by its text.
    static bool videoOrder(const VimeoVideo& a, const VimeoVideo& b);

private:
    struct Listing {
        std::vector<VimeoVideo> videos;
        std::optional<std::int64_t> total;
    };
    using PageProgress = std::function<void(std::int64_t collected, std::optional<std::int64_t> total)>;

    // One request with retries; a 2xx answer.
    Async<UrlResponse> get(std::vector<std::string> path, std::vector<std::string> fields, Query query) const;
    Async<UrlResponse> fetchOnce(const std::vector<std::string>& path, const boost::urls::url& address) const;
    Async<Listing> listVideos(std::optional<std::string> filter, const PageProgress& progress) const;
    Async<std::vector<VimeoVideo>> listAllVideos(std::optional<std::string> filter, const PageProgress& progress) const;
    Async<std::optional<VimeoSubtitleSummary>> subtitleSummary(const VimeoVideo& video,
                                                               ContinuousClock::duration pause) const;

    std::string token_;
    std::shared_ptr<UrlSession> session_;
    boost::urls::url baseURL_;
    RetryPolicy retryPolicy_{5, std::chrono::milliseconds(500)};
    RetrySleep sleep_;
};

std::ostream& operator<<(std::ostream& out, const VimeoAPI& api);

} // namespace QuarloCore
