// A stand-in of the Vimeo API 3.4 on 127.0.0.1: one account, its videos listed in pages (those
// in cold storage only under the filter "cold_storage", unless it refuses that filter), single
// videos with their downloads, text tracks, and the files behind the links. As on Vimeo, the
// links of downloads, thumbnails and WebVTT tracks lead to a player host that redirects them to
// a file host, which serves the bytes (with their length, and a byte range where one is asked
// for); both are TLS hosts that a session reaches through sessionOptions(). It checks the
// bearer token, the Accept type and that every API request names its "fields", answers only the
// fields asked for, and that no token reaches the player or file host. Tests can put answers of
// their own (429s with rate-limit headers, server errors) in front of any path of any host.
#pragma once

#include "platform/url_session.h"
#include "support/stand_in_server.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloTest {

inline constexpr const char* vimeoTestToken = "vimeo-token-5e3f0c1d2b4a69788f";
// The host of the file links, which redirects them to the file host.
inline constexpr const char* vimeoPlayerHost = "player.vimeo.test";
inline constexpr const char* vimeoFileHost = "vod.vimeocdn.test";

enum class VimeoHost { api, player, files };

struct VimeoStandInTextTrack {
    std::string language; // "en", "fr-x-autogen", …
    std::string type = "subtitles";
    bool active = true;
    std::string webVTT = "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello\n";
    bool hasLink = true;
};

struct VimeoStandInVideo {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    double duration = 2;
    int width = 320;
    int height = 240;
    std::optional<std::string> created; // as Vimeo writes it: "2024-03-01T10:00:00+00:00"
    std::string privacy = "anybody";
    // In cold storage the privacy's "view" is "cold_storage" and "original_view" the privacy.
    bool inColdStorage = false;
    std::string transcodeStatus = "complete";
    std::optional<std::string> folderName;
    // Served as the "source" download and as a smaller transcode; none: no downloads.
    std::optional<std::filesystem::path> source;
    std::optional<std::filesystem::path> thumbnail; // a JPEG
    std::vector<VimeoStandInTextTrack> textTracks;
};

class VimeoStandIn {
public:
    explicit VimeoStandIn(std::string token = vimeoTestToken);
    ~VimeoStandIn();
    VimeoStandIn(const VimeoStandIn&) = delete;
    VimeoStandIn& operator=(const VimeoStandIn&) = delete;

    void setAccount(std::string id, std::string name, std::optional<std::string> plan);
    void addVideo(VimeoStandInVideo video);
    // A page holds at most this many videos, whatever "per_page" asks (Vimeo's limit is 100).
    void setPageSize(int size);
    // The listing leaves the video out of its next `listings` listings (a listing starts with
    // a request for page 1), while its "total" still counts it.
    void hideFromListings(std::string videoID, int listings);
    // The listing with the filter "cold_storage" answers as Vimeo answers a parameter it does
    // not accept: 400 with the "error_code" 2204.
    void refuseColdStorageFilter(bool refuse = true);

    // The next `count` requests to any of the hosts whose path, or whose target as sent (path
    // and query), fully matches `pattern` get `response`, before any other answer.
    void answerNext(std::string pattern, int count, StandInResponse response);
    // Downloads of video files wait, unanswered, until released (or the stand-in ends), so a
    // test can act while a download is under way.
    void holdDownloads();
    void releaseDownloads();

    // A 429 with the rate-limit headers, and "Retry-After" or "X-RateLimit-Reset" when given.
    static StandInResponse rateLimited(std::optional<std::string> retryAfter, std::optional<std::string> reset);

    // The base address of the API ("http://127.0.0.1:PORT").
    std::string baseURL() const;
    // The options of a session that follows the file links: it trusts the test authority and
    // reaches the player and file hosts on 127.0.0.1.
    QuarloCore::UrlSessionOptions sessionOptions() const;
    // Every request the API received, in order; those whose path fully matches a pattern.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& pathPattern) const;
    // The same for any of the hosts.
    std::vector<RecordedRequest> requests(VimeoHost host, const std::string& pathPattern = ".*") const;
    // What the checks found wrong in the requests (token, Accept type, missing fields).
    std::vector<std::string> problems() const;

private:
    struct State;
    const StandInServer& server(VimeoHost host) const;

    std::shared_ptr<State> state_;
    StandInServer server_;
    StandInServer player_;
    StandInServer files_;
};

} // namespace QuarloTest
