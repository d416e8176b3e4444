#include "vimeo/vimeo_api.h"

#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "foundation/text_reading.h"
#include "platform/crypto.h"
#include "platform/unicode.h"
#include "vimeo/vimeo_json.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <ostream>
#include <unordered_set>

namespace QuarloCore {

namespace {

std::string joined(const std::vector<std::string>& components, char separator = '/') {
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) text += separator;
        text += components[i];
    }
    return text;
}

// "error", "developer_message" and "error_code", each read on its own.
struct ErrorBody {
    std::optional<std::string> error;
    std::optional<std::string> developerMessage;
    std::optional<std::int64_t> code;
};

std::optional<ErrorBody> errorBody(const Bytes& body) {
    json::value document;
    try {
        document = parseJson(asText(body));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!document.is_object()) return std::nullopt;
    const json::object& object = document.get_object();
    using VimeoJson::lenient;
    return ErrorBody{lenient([&] { return RecordJson::optionalString(object, "error"); }),
                     lenient([&] { return RecordJson::optionalString(object, "developer_message"); }),
                     lenient([&] { return RecordJson::optionalInteger(object, "error_code"); })};
}

struct Page {
    std::optional<std::int64_t> total;
    json::array data;
    bool hasNext = false;
};

// "total" (an integer), "data" (an array, required) and whether "paging" has a "next".
Page page(const json::value& value) {
    const json::object& object = RecordJson::object(value, "a page");
    Page result;
    result.total = RecordJson::optionalInteger(object, "total");
    const json::value& data = RecordJson::required(object, "data");
    if (!data.is_array())
        throw DecodingError::typeMismatch(std::string("Expected to decode an array for the key “data” but found ") +
                                          jsonKindName(data) + " instead.");
    result.data = data.get_array();
    if (const json::object* paging = VimeoJson::optionalObject(object, "paging"))
        result.hasNext = RecordJson::optionalString(*paging, "next").has_value();
    return result;
}

// Every item of a page's data; the first that fails fails the page.
template <class Decode>
auto pageItems(const json::array& data, Decode&& decode) {
    std::vector<decltype(decode(std::declval<const json::value&>()))> items;
    items.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        try {
            items.push_back(decode(data[i]));
        } catch (const DecodingError& error) {
            throw DecodingError(error.kind(), error.description() + " (in “data[" + std::to_string(i) + "]”)");
        }
    }
    return items;
}

// Decodes a 2xx answer; a failure is the VimeoError of an answer of an unexpected form.
template <class Decode>
auto decoded(const UrlResponse& response, const std::string& path, Decode&& decode) {
    try {
        return decode(RecordJson::parse(asText(response.body)));
    } catch (const DecodingError& error) {
        throw VimeoError("GET", path, response.status, "the response has an unexpected form: " + error.description());
    }
}

bool isVideoID(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkVideoID(const std::string& id) {
    if (!isVideoID(id)) throw QuarloError::config("“" + id + "” is not a Vimeo video ID");
}

} // namespace

const boost::urls::url& VimeoAPI::defaultBaseURL() {
    static const boost::urls::url url(boost::urls::parse_uri("https://api.vimeo.com").value());
    return url;
}

const std::vector<std::string>& VimeoAPI::videoFields() {
    static const std::vector<std::string> fields{"uri",
                                                 "name",
                                                 "description",
                                                 "link",
                                                 "duration",
                                                 "width",
                                                 "height",
                                                 "created_time",
                                                 "privacy.view",
                                                 "status",
                                                 "transcode.status",
                                                 "pictures.sizes",
                                                 "metadata.connections.texttracks.total",
                                                 "download",
                                                 "privacy.original_view",
                                                 "is_cold_storage",
                                                 "parent_folder.name"};
    return fields;
}

VimeoAPI::VimeoAPI(std::string token, std::shared_ptr<UrlSession> session, boost::urls::url baseURL, RetrySleep sleep)
    : token_(std::move(token)), session_(std::move(session)), baseURL_(std::move(baseURL)), sleep_(std::move(sleep)) {
    if (!sleep_) sleep_ = continuousSleep;
}

std::string VimeoAPI::description() const { return "VimeoAPI(" + std::string(baseURL_.buffer()) + ")"; }

std::ostream& operator<<(std::ostream& out, const VimeoAPI& api) { return out << api.description(); }

// ---- Requests -------------------------------------------------------------------------------

boost::urls::url VimeoAPI::url(const std::vector<std::string>& path, const std::vector<std::string>& fields,
                               const Query& query) const {
    const bool usable =
        (baseURL_.scheme_id() == boost::urls::scheme::https || baseURL_.scheme_id() == boost::urls::scheme::http) &&
        baseURL_.has_authority() && !baseURL_.host().empty();
    if (!usable) throw QuarloError::config("“" + std::string(baseURL_.buffer()) + "” is not a valid API URL");
    std::string fullPath(baseURL_.path());
    if (!fullPath.empty() && fullPath.back() == '/') fullPath.pop_back();
    fullPath += "/" + joined(path);

    boost::urls::url address = baseURL_;
    address.remove_fragment();
    address.remove_query();
    try {
        address.set_path(fullPath);
        auto params = address.params();
        params.append({"fields", joined(fields, ',')});
        for (const auto& [name, value] : query) params.append({name, value});
    } catch (const std::exception&) {
        throw QuarloError::config("“" + joined(path) + "” is not a valid API path");
    }
    return address;
}

VimeoError VimeoAPI::responseError(const UrlResponse& response, std::string path) {
    return responseError(response, std::move(path), std::chrono::system_clock::now());
}

VimeoError VimeoAPI::responseError(const UrlResponse& response, std::string path,
                                   std::chrono::system_clock::time_point now) {
    const auto body = errorBody(response.body);
    // What the answer says, quoted by its beginning: an error may be as long as the answer.
    std::string message = body && body->error ? quotedBeginning(*body->error, quotedServerMessageBytes)
                                              : unreadableBodyMessage(response.body);
    std::optional<std::string> developerMessage;
    if (body && body->developerMessage)
        developerMessage = quotedBeginning(*body->developerMessage, quotedServerMessageBytes);
    auto retryAfter = parseRetryAfter(response.header("Retry-After"), now);
    if (!retryAfter) retryAfter = rateLimitResetDelay(response.header("X-RateLimit-Reset"), now);
    return VimeoError("GET", std::move(path), response.status, std::move(message), std::move(developerMessage),
                      body ? body->code : std::nullopt, retryAfter);
}

std::optional<std::chrono::seconds> VimeoAPI::rateLimitResetDelay(std::optional<std::string_view> value,
                                                                  std::chrono::system_clock::time_point now) {
    if (!value) return std::nullopt;
    const auto date = VimeoJson::vimeoDate(*value);
    if (!date) return std::nullopt;
    if (*date <= now) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

Async<UrlResponse> VimeoAPI::fetchOnce(const std::vector<std::string>& path, const boost::urls::url& address) const {
    UrlRequest request;
    request.method = "GET";
    request.url = std::string(address.buffer());
    request.timeout = requestTimeout;
    request.headers.set("Authorization", "bearer " + token_);
    request.headers.set("Accept", std::string(acceptType));
    UrlResponse response = co_await session_->send(std::move(request));
    if (response.status < 200 || response.status > 299) throw responseError(response, joined(path));
    co_return response;
}

Async<UrlResponse> VimeoAPI::get(std::vector<std::string> path, std::vector<std::string> fields, Query query) const {
    const boost::urls::url address = url(path, fields, query);
    co_return co_await withRetries(
        retryPolicy_, [this, &path, &address] { return fetchOnce(path, address); }, {}, sleep_);
}

// ---- Operations -----------------------------------------------------------------------------

Async<VimeoAccount> VimeoAPI::account() const {
    const UrlResponse response = co_await get({"me"}, {"uri", "name", "link", "account"}, {});
    co_return decoded(response, "me", VimeoAccount::fromJson);
}

Async<VimeoCurrentVideo> VimeoAPI::video(std::string id) const {
    checkVideoID(id);
    const UrlResponse response = co_await get({"videos", id}, videoFields(), {});
    co_return decoded(response, "videos/" + id, VimeoCurrentVideo::fromJson);
}

Async<std::vector<VimeoTextTrack>> VimeoAPI::textTracks(std::string id) const {
    checkVideoID(id);
    const UrlResponse response = co_await get({"videos", id, "texttracks"}, {"language", "type", "active", "link"},
                                              {{"per_page", std::to_string(pageSize)}});
    co_return decoded(response, "videos/" + id + "/texttracks",
                      [](const json::value& value) { return pageItems(page(value).data, VimeoTextTrack::fromJson); });
}

Async<VimeoAPI::Listing> VimeoAPI::listVideos(std::optional<std::string> filter, const PageProgress& progress) const {
    Query fixed{{"sort", "date"}, {"direction", "asc"}};
    if (filter) fixed.emplace_back("filter", *filter);
    Listing listing;
    for (int number = 1;; ++number) {
        Query query = fixed;
        query.emplace_back("page", std::to_string(number));
        query.emplace_back("per_page", std::to_string(pageSize));
        const UrlResponse response = co_await get({"me", "videos"}, videoFields(), std::move(query));
        auto [total, items, hasNext] = decoded(response, "me/videos", [](const json::value& value) {
            Page read = page(value);
            return std::tuple(read.total, pageItems(read.data, VimeoVideo::fromJson), read.hasNext);
        });
        const bool empty = items.empty();
        listing.videos.insert(listing.videos.end(), std::make_move_iterator(items.begin()),
                              std::make_move_iterator(items.end()));
        listing.total = total;
        if (progress) progress(static_cast<std::int64_t>(listing.videos.size()), total);
        if (!hasNext || empty) co_return listing;
        if (number == maximumPages)
            throw QuarloError::config("Vimeo gave more than " + std::to_string(maximumPages) + " pages of videos");
    }
}

Async<std::vector<VimeoVideo>> VimeoAPI::listAllVideos(std::optional<std::string> filter,
                                                       const PageProgress& progress) const {
    for (int listing = 1;; ++listing) {
        Listing read = co_await listVideos(filter, progress);
        std::vector<VimeoVideo> unique = uniqueVideos(std::move(read.videos));
        const auto count = static_cast<std::int64_t>(unique.size());
        if (!read.total || count >= *read.total) co_return unique;
        if (listing == maximumListings)
            throw QuarloError::config("Vimeo gave only " + std::to_string(count) + " of the " +
                                      std::to_string(*read.total) + " videos of “" + "me/videos" +
                                      (filter ? "?filter=" + *filter : std::string()) + "”. Try again in a moment.");
    }
}

Async<std::vector<VimeoVideo>> VimeoAPI::videos(std::function<void(VimeoReadProgress)> progress) const {
    std::vector<VimeoVideo> all =
        co_await listAllVideos(std::nullopt, [&](std::int64_t collected, std::optional<std::int64_t>) {
            if (progress) progress({collected, std::nullopt});
        });
    const auto first = static_cast<std::int64_t>(all.size());
    std::vector<VimeoVideo> cold;
    try {
        cold = co_await listAllVideos(
            std::string(coldStorageFilter), [&](std::int64_t collected, std::optional<std::int64_t> total) {
                if (progress) progress({first + collected, total ? std::optional(first + *total) : std::nullopt});
            });
    } catch (const VimeoError& error) {
        // An account that does not know the filter has no video in cold storage.
        if (!refusesParameter(error)) throw;
    }
    all.insert(all.end(), std::make_move_iterator(cold.begin()), std::make_move_iterator(cold.end()));
    all = uniqueVideos(std::move(all));
    std::stable_sort(all.begin(), all.end(), videoOrder);
    co_return all;
}

bool VimeoAPI::refusesParameter(const VimeoError& error) {
    return error.status == 400 && error.code == invalidParameterCode;
}

std::vector<VimeoVideo> VimeoAPI::uniqueVideos(std::vector<VimeoVideo> videos) {
    std::unordered_set<std::string> seen;
    std::vector<VimeoVideo> unique;
    unique.reserve(videos.size());
    for (auto& video : videos)
        if (seen.insert(video.id).second) unique.push_back(std::move(video));
    return unique;
}

bool VimeoAPI::videoOrder(const VimeoVideo& a, const VimeoVideo& b) {
    const Timestamp distantPast = Timestamp::min();
    const Timestamp dateA = a.created.value_or(distantPast), dateB = b.created.value_or(distantPast);
    if (dateA != dateB) return dateA < dateB;
    if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
    return a.id < b.id;
}

Async<std::optional<VimeoSubtitleSummary>> VimeoAPI::subtitleSummary(const VimeoVideo& video,
                                                                     ContinuousClock::duration pause) const {
    for (;;) {
        ContinuousClock::duration wait{};
        try {
            const std::vector<VimeoTextTrack> tracks = co_await textTracks(video.id);
            co_return VimeoSubtitleSummary::fromTracks(tracks);
        } catch (const VimeoError& error) {
            if (error.status == 401 || error.status >= 500) throw;
            if (error.status != 429) co_return std::nullopt;
            wait = std::max<ContinuousClock::duration>(pause, error.retryAfter.value_or(std::chrono::seconds(0)));
        }
        co_await sleep_(wait);
    }
}

Async<void> VimeoAPI::subtitleSummaries(std::vector<VimeoVideo> videos, ContinuousClock::duration pause,
                                        std::function<void(SummaryBatch)> batch) const {
    SummaryBatch collected;
    std::exception_ptr failure;
    try {
        for (const auto& video : videos) {
            if (!video.needsSubtitleRead()) continue;
            co_await checkCancellation();
            auto summary = co_await subtitleSummary(video, pause);
            if (!summary) continue;
            collected[video.id] = std::move(*summary);
            if (collected.size() == summaryBatchSize) {
                if (batch) batch(std::move(collected));
                collected.clear();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!collected.empty() && batch) batch(std::move(collected));
    if (failure) rethrowTranslated(failure);
}

} // namespace QuarloCore
