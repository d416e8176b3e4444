#include "support/vimeo_stand_in.h"

#include "platform/json.h"
#include "support/media_host.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <span>
#include <sstream>

namespace QuarloTest {

namespace json = boost::json;

namespace {

constexpr std::string_view acceptType = "application/vnd.vimeo.*+json;version=3.4";

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Copies the member at the dotted path, keeping only that branch of nested objects.
void copyPath(const json::object& from, json::object& to, std::span<const std::string> path) {
    const auto found = from.find(path.front());
    if (found == from.end()) return;
    if (path.size() == 1 || !found->value().is_object()) {
        to[path.front()] = found->value();
        return;
    }
    json::value& target = to[path.front()];
    if (!target.is_object()) target = json::object();
    copyPath(found->value().get_object(), target.get_object(), path.subspan(1));
}

json::object onlyFields(const json::object& full, const std::vector<std::string>& fields) {
    json::object kept;
    for (const auto& field : fields) {
        const auto path = split(field, '.');
        if (!path.empty()) copyPath(full, kept, path);
    }
    return kept;
}

StandInResponse jsonAnswer(int status, const json::value& body,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/vnd.vimeo.video+json");
    return {status, std::move(headers), json::serialize(body)};
}

StandInResponse vimeoFailure(int status, std::string error, std::string developerMessage, int code) {
    return jsonAnswer(status, json::object{{"error", std::move(error)},
                                           {"developer_message", std::move(developerMessage)},
                                           {"error_code", code}});
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string queryValue(const RecordedRequest& request, const std::string& name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

// The certificate of the player and file hosts, from the authority of the test media host, so
// that one CA file serves a session that reaches both.
const ServerCertificate& hostsCertificate() {
    static const ServerCertificate certificate = mediaHostCertificate().ca.issue({vimeoPlayerHost, vimeoFileHost});
    return certificate;
}

std::string https(const char* host, const std::string& target) { return "https://" + std::string(host) + target; }

// Without a body: the server library would answer a range of one with 416.
StandInResponse redirectTo(std::string location) { return {302, {{"Location", std::move(location)}}, ""}; }

} // namespace

struct VimeoStandIn::State {
    struct Injected {
        std::regex pattern;
        int remaining;
        StandInResponse response;
    };

    std::string token;
    std::string base;
    mutable std::mutex mutex;
    std::string accountID = "4711";
    std::string accountName = "Test Account";
    std::optional<std::string> plan = "pro";
    std::vector<VimeoStandInVideo> videos;
    int pageSize = 100;
    std::map<std::string, int> hiddenListings;                 // video id → listings left out of
    std::map<std::string, std::vector<std::string>> hiddenNow; // filter → ids left out of its listing
    std::deque<Injected> injected;
    std::vector<std::string> problems;
    int remainingRequests = 600;
    std::mutex holdMutex;
    std::condition_variable holdReleased;
    bool holdingDownloads = false;
    bool refusingColdStorage = false;

    // Vimeo's answer to a parameter that it does not accept.
    static StandInResponse invalidParameter(const std::string& name, const std::string& value) {
        const std::string developerMessage = "The parameter “" + name + "” has an invalid value: " + value + ".";
        json::object body{
            {"error", "You have provided an invalid parameter. Please contact developer of this application."},
            {"link", nullptr},
            {"developer_message", developerMessage},
            {"error_code", 2204},
            {"invalid_parameters", json::array{json::object{{"field", name},
                                                            {"error_code", 2204},
                                                            {"error", "The filter is not valid."},
                                                            {"developer_message", developerMessage}}}}};
        return jsonAnswer(400, body);
    }

    // An answer a test put in front of the request's path or target.
    std::optional<StandInResponse> injectedAnswer(const RecordedRequest& request) {
        for (auto& injection : injected) {
            const bool matches = std::regex_match(request.path, injection.pattern) ||
                                 std::regex_match(request.target, injection.pattern);
            if (injection.remaining > 0 && matches) {
                --injection.remaining;
                return injection.response;
            }
        }
        return std::nullopt;
    }

    void checkNoToken(const RecordedRequest& request, const char* host) {
        if (request.header("Authorization"))
            problems.push_back(std::string(host) + request.path + ": the token reached the host");
    }

    StandInResponse handle(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        if (auto answer = injectedAnswer(request)) return *answer;
        return api(request);
    }

    // The file links: each one is a redirection to the file host.
    StandInResponse player(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        checkNoToken(request, vimeoPlayerHost);
        if (auto answer = injectedAnswer(request)) return *answer;
        static const std::regex download(R"(/progressive_redirect/download/(\d+)/rendition/(source|240p)/[^/]+\.mp4)");
        static const std::regex picture(R"(/video/(\d+)\.jpg)");
        static const std::regex track(R"(/texttrack/(\d+)/(\d+)\.vtt)");
        std::smatch match;
        if (std::regex_match(request.path, match, download)) {
            if (queryValue(request, "signature").empty()) return {403, {}, "the link is not signed"};
            return redirectTo(https(vimeoFileHost, "/vimeo-prod/" + match[1].str() + "/" + match[2].str() +
                                                       ".mp4?exp=4102444800&hmac=0c1d2b4a"));
        }
        if (std::regex_match(request.path, match, picture)) {
            const std::string width = queryValue(request, "w");
            return redirectTo(
                https(vimeoFileHost, "/images/" + match[1].str() + ".jpg" + (width.empty() ? "" : "?w=" + width)));
        }
        if (std::regex_match(request.path, match, track))
            return redirectTo(
                https(vimeoFileHost, "/captions/" + match[1].str() + "/" + match[2].str() + ".vtt?hmac=5e3f"));
        return {404, {}, "no such link"};
    }

    // The bytes behind the links.
    StandInResponse files(const RecordedRequest& request) {
        static const std::regex video(R"(/vimeo-prod/(\d+)/(source|240p)\.mp4)");
        if (std::regex_match(request.path, video)) {
            std::unique_lock hold(holdMutex);
            holdReleased.wait_for(hold, std::chrono::seconds(30), [this] { return !holdingDownloads; });
        }
        std::lock_guard lock(mutex);
        checkNoToken(request, vimeoFileHost);
        if (auto answer = injectedAnswer(request)) return *answer;
        static const std::regex picture(R"(/images/(\d+)\.jpg)");
        static const std::regex track(R"(/captions/(\d+)/(\d+)\.vtt)");
        std::smatch match;
        if (std::regex_match(request.path, match, video)) return download(request, match[1]);
        if (std::regex_match(request.path, match, picture)) {
            const auto* found = find(match[1]);
            if (!found || !found->thumbnail) return {404, {}, "no such picture"};
            return {200, {{"Content-Type", "image/jpeg"}}, fileText(*found->thumbnail)};
        }
        if (std::regex_match(request.path, match, track)) {
            const auto* found = find(match[1]);
            const std::size_t index = std::stoul(match[2]);
            if (!found || index >= found->textTracks.size()) return {404, {}, "no such track"};
            return {200, {{"Content-Type", "text/vtt"}}, found->textTracks[index].webVTT};
        }
        return {404, {}, "no such file"};
    }

    const VimeoStandInVideo* find(const std::string& id) const {
        for (const auto& video : videos)
            if (video.id == id) return &video;
        return nullptr;
    }

    // A file needs no token. The server library sends its length, cuts a range from the whole
    // body and names it in "Content-Range"; the answer to a range is a 206.
    StandInResponse download(const RecordedRequest& request, const std::string& id) const {
        const auto* video = find(id);
        if (!video || !video->source) return {404, {}, "no such file"};
        const int status = request.header("Range") ? 206 : 200;
        return {status, {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}}, fileText(*video->source)};
    }

    std::vector<std::pair<std::string, std::string>> rateLimitHeaders() {
        if (remainingRequests > 0) --remainingRequests;
        return {{"X-RateLimit-Limit", "600"}, {"X-RateLimit-Remaining", std::to_string(remainingRequests)}};
    }

    StandInResponse api(const RecordedRequest& request) {
        const auto authorization = request.header("Authorization").value_or("");
        const std::string bearer = "bearer ";
        if (authorization.size() <= bearer.size() ||
            !equalsIgnoringCase(authorization.substr(0, bearer.size()), bearer) ||
            authorization.substr(bearer.size()) != token) {
            problems.push_back(request.path + ": the request does not carry the token");
            return vimeoFailure(401, "You must provide a valid authenticated access token.",
                                "The request did not carry a valid access token.", 8003);
        }
        if (request.header("Accept") != std::string(acceptType))
            problems.push_back(request.path + ": Accept is “" + request.header("Accept").value_or("") + "”");
        const auto fieldsParameter = request.query.find("fields");
        if (fieldsParameter == request.query.end()) {
            problems.push_back(request.path + ": no fields were asked for");
            return vimeoFailure(400, "The request names no fields.", "Every request of this client names its fields.",
                                2204);
        }
        const std::vector<std::string> fields = split(fieldsParameter->second, ',');

        std::smatch match;
        static const std::regex oneVideo(R"(/videos/(\d+))");
        static const std::regex tracks(R"(/videos/(\d+)/texttracks)");
        if (request.path == "/me") return jsonAnswer(200, onlyFields(accountJson(), fields), rateLimitHeaders());
        if (request.path == "/me/videos") return listing(request, fields);
        if (std::regex_match(request.path, match, oneVideo)) {
            const auto* video = find(match[1]);
            if (!video)
                return vimeoFailure(404, "The requested video couldn't be found.", "The video does not exist.", 5000);
            return jsonAnswer(200, onlyFields(videoJson(*video), fields), rateLimitHeaders());
        }
        if (std::regex_match(request.path, match, tracks)) {
            const auto* video = find(match[1]);
            if (!video)
                return vimeoFailure(404, "The requested video couldn't be found.", "The video does not exist.", 5000);
            json::array data;
            for (std::size_t i = 0; i < video->textTracks.size(); ++i)
                data.push_back(onlyFields(trackJson(*video, i), fields));
            return jsonAnswer(200, json::object{{"total", data.size()}, {"page", 1}, {"per_page", 100}, {"data", data}},
                              rateLimitHeaders());
        }
        return vimeoFailure(404, "The requested page couldn't be found.", "No such path.", 5000);
    }

    StandInResponse listing(const RecordedRequest& request, const std::vector<std::string>& fields) {
        const std::string filter = queryValue(request, "filter");
        if (!filter.empty() && (filter != "cold_storage" || refusingColdStorage))
            return invalidParameter("filter", filter);
        if (queryValue(request, "sort") != "date" || queryValue(request, "direction") != "asc")
            problems.push_back("/me/videos: not sorted by date, ascending");
        const int page = std::max(1, std::atoi(queryValue(request, "page").c_str()));
        const int asked = std::atoi(queryValue(request, "per_page").c_str());
        const int perPage = std::clamp(asked > 0 ? asked : 25, 1, pageSize);

        std::vector<const VimeoStandInVideo*> listed;
        for (const auto& video : videos)
            if (video.inColdStorage == (filter == "cold_storage")) listed.push_back(&video);
        std::stable_sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) {
            return a->created.value_or("") < b->created.value_or("");
        });
        const std::size_t total = listed.size();
        if (page == 1) {
            auto& hidden = hiddenNow[filter];
            hidden.clear();
            for (const auto* video : listed) {
                auto left = hiddenListings.find(video->id);
                if (left != hiddenListings.end() && left->second > 0) {
                    --left->second;
                    hidden.push_back(video->id);
                }
            }
        }
        const auto& hidden = hiddenNow[filter];
        std::erase_if(listed, [&](const auto* video) {
            return std::find(hidden.begin(), hidden.end(), video->id) != hidden.end();
        });

        json::array data;
        const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(perPage);
        for (std::size_t i = first; i < listed.size() && i < first + static_cast<std::size_t>(perPage); ++i)
            data.push_back(onlyFields(videoJson(*listed[i]), fields));
        json::object paging{{"next", nullptr}, {"previous", nullptr}, {"first", "/me/videos?page=1"}};
        if (first + static_cast<std::size_t>(perPage) < listed.size())
            paging["next"] = "/me/videos?page=" + std::to_string(page + 1);
        if (page > 1) paging["previous"] = "/me/videos?page=" + std::to_string(page - 1);
        return jsonAnswer(
            200,
            json::object{{"total", total}, {"page", page}, {"per_page", perPage}, {"paging", paging}, {"data", data}},
            rateLimitHeaders());
    }

    json::object accountJson() const {
        json::object account{{"uri", "/users/" + accountID},
                             {"name", accountName},
                             {"link", "https://vimeo.example/user" + accountID},
                             {"resource_key", "0123456789abcdef"}};
        if (plan)
            account["account"] = *plan;
        else
            account["account"] = nullptr;
        return account;
    }

    json::object videoJson(const VimeoStandInVideo& video) const {
        json::object object;
        object["uri"] = "/videos/" + video.id;
        object["name"] = video.title;
        if (video.description)
            object["description"] = *video.description;
        else
            object["description"] = nullptr;
        object["link"] = "https://vimeo.example/" + video.id;
        object["duration"] = video.duration;
        object["width"] = video.width;
        object["height"] = video.height;
        if (video.created) object["created_time"] = *video.created;
        json::object privacy{
            {"view", video.inColdStorage ? "cold_storage" : video.privacy}, {"embed", "public"}, {"download", true}};
        if (video.inColdStorage) privacy["original_view"] = video.privacy;
        object["privacy"] = privacy;
        object["status"] = video.transcodeStatus == "complete" ? "available" : "transcoding";
        object["transcode"] = json::object{{"status", video.transcodeStatus}};
        json::array sizes;
        if (video.thumbnail) {
            sizes.push_back(json::object{
                {"width", 100}, {"height", 75}, {"link", https(vimeoPlayerHost, "/video/" + video.id + ".jpg?w=100")}});
            sizes.push_back(json::object{{"width", video.width},
                                         {"height", video.height},
                                         {"link", https(vimeoPlayerHost, "/video/" + video.id + ".jpg")}});
        }
        object["pictures"] = json::object{{"active", true}, {"sizes", sizes}};
        object["metadata"] = json::object{
            {"connections", json::object{{"texttracks", json::object{{"uri", "/videos/" + video.id + "/texttracks"},
                                                                     {"total", video.textTracks.size()}}}}}};
        json::array downloads;
        if (video.source) {
            const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(*video.source));
            downloads.push_back(json::object{{"quality", "sd"},
                                             {"rendition", "240p"},
                                             {"type", "video/mp4"},
                                             {"width", video.width / 2},
                                             {"height", video.height / 2},
                                             {"size", size},
                                             {"link", downloadLink(video.id, "240p")},
                                             {"expires", "2099-01-01T00:00:00+00:00"}});
            downloads.push_back(json::object{{"quality", "source"},
                                             {"rendition", "source"},
                                             {"type", "source"},
                                             {"width", video.width},
                                             {"height", video.height},
                                             {"size", size},
                                             {"link", downloadLink(video.id, "source")},
                                             {"expires", "2099-01-01T00:00:00+00:00"}});
        }
        object["download"] = downloads;
        if (video.folderName)
            object["parent_folder"] = json::object{{"name", *video.folderName}, {"uri", "/folders/9"}};
        else
            object["parent_folder"] = nullptr;
        object["is_cold_storage"] = video.inColdStorage;
        return object;
    }

    static std::string downloadLink(const std::string& id, const std::string& rendition) {
        return https(vimeoPlayerHost, "/progressive_redirect/download/" + id + "/rendition/" + rendition + "/" +
                                          rendition + ".mp4?loc=external&signature=9a8b7c6d");
    }

    json::object trackJson(const VimeoStandInVideo& video, std::size_t index) const {
        const auto& track = video.textTracks[index];
        json::object object{{"uri", "/videos/" + video.id + "/texttracks/" + std::to_string(index)},
                            {"language", track.language},
                            {"type", track.type},
                            {"active", track.active},
                            {"name", nullptr}};
        if (track.hasLink)
            object["link"] = https(vimeoPlayerHost, "/texttrack/" + video.id + "/" + std::to_string(index) + ".vtt");
        return object;
    }
};

VimeoStandIn::VimeoStandIn(std::string token)
    : state_(std::make_shared<State>()), player_(hostsCertificate().certificate, hostsCertificate().privateKey),
      files_(hostsCertificate().certificate, hostsCertificate().privateKey) {
    state_->token = std::move(token);
    state_->base = server_.url();
    server_.route("GET", ".*", [state = state_](const RecordedRequest& request) { return state->handle(request); });
    player_.route("GET", ".*", [state = state_](const RecordedRequest& request) { return state->player(request); });
    files_.route("GET", ".*", [state = state_](const RecordedRequest& request) { return state->files(request); });
}

QuarloCore::UrlSessionOptions VimeoStandIn::sessionOptions() const {
    QuarloCore::UrlSessionOptions options;
    options.caFile = mediaHostCertificate().ca.certificate();
    options.connectTo = {{std::string(vimeoPlayerHost) + ":443", "127.0.0.1:" + std::to_string(player_.port())},
                         {std::string(vimeoFileHost) + ":443", "127.0.0.1:" + std::to_string(files_.port())}};
    return options;
}

void VimeoStandIn::refuseColdStorageFilter(bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->refusingColdStorage = refuse;
}

const StandInServer& VimeoStandIn::server(VimeoHost host) const {
    switch (host) {
    case VimeoHost::api: break;
    case VimeoHost::player: return player_;
    case VimeoHost::files: return files_;
    }
    return server_;
}

VimeoStandIn::~VimeoStandIn() { releaseDownloads(); }

void VimeoStandIn::holdDownloads() {
    std::lock_guard hold(state_->holdMutex);
    state_->holdingDownloads = true;
}

void VimeoStandIn::releaseDownloads() {
    {
        std::lock_guard hold(state_->holdMutex);
        state_->holdingDownloads = false;
    }
    state_->holdReleased.notify_all();
}

void VimeoStandIn::setAccount(std::string id, std::string name, std::optional<std::string> plan) {
    std::lock_guard lock(state_->mutex);
    state_->accountID = std::move(id);
    state_->accountName = std::move(name);
    state_->plan = std::move(plan);
}

void VimeoStandIn::addVideo(VimeoStandInVideo video) {
    std::lock_guard lock(state_->mutex);
    state_->videos.push_back(std::move(video));
}

void VimeoStandIn::setPageSize(int size) {
    std::lock_guard lock(state_->mutex);
    state_->pageSize = std::max(1, size);
}

void VimeoStandIn::hideFromListings(std::string videoID, int listings) {
    std::lock_guard lock(state_->mutex);
    state_->hiddenListings[std::move(videoID)] = listings;
}

void VimeoStandIn::answerNext(std::string pathPattern, int count, StandInResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->injected.push_back({std::regex(pathPattern), count, std::move(response)});
}

StandInResponse VimeoStandIn::rateLimited(std::optional<std::string> retryAfter, std::optional<std::string> reset) {
    std::vector<std::pair<std::string, std::string>> headers{{"X-RateLimit-Limit", "600"},
                                                             {"X-RateLimit-Remaining", "0"}};
    if (retryAfter) headers.emplace_back("Retry-After", *retryAfter);
    if (reset) headers.emplace_back("X-RateLimit-Reset", *reset);
    return jsonAnswer(429,
                      json::object{{"error", "Too many API requests. Please wait a minute and try again."},
                                   {"developer_message", "The rate limit of this application was reached."},
                                   {"error_code", 9000}},
                      std::move(headers));
}

std::string VimeoStandIn::baseURL() const { return server_.url(); }

std::vector<RecordedRequest> VimeoStandIn::requests() const { return server_.requests(); }

std::vector<RecordedRequest> VimeoStandIn::requests(const std::string& pathPattern) const {
    return requests(VimeoHost::api, pathPattern);
}

std::vector<RecordedRequest> VimeoStandIn::requests(VimeoHost host, const std::string& pathPattern) const {
    const std::regex pattern(pathPattern);
    std::vector<RecordedRequest> matching;
    for (auto& request : server(host).requests())
        if (std::regex_match(request.path, pattern)) matching.push_back(std::move(request));
    return matching;
}

std::vector<std::string> VimeoStandIn::problems() const {
    std::lock_guard lock(state_->mutex);
    return state_->problems;
}

} // namespace QuarloTest
