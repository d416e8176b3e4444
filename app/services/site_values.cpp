#include "services/site_values.h"

#include "foundation/decoding_error.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <boost/json.hpp>

namespace Quarlo {

using QuarloCore::DecodingError;

namespace {

const json::object& requireObject(const json::value& value, std::string_view what) {
    if (!value.is_object())
        throw DecodingError::typeMismatch("Expected " + std::string(what) + " object but found " +
                                          QuarloCore::jsonKindName(value) + ".");
    return value.as_object();
}

// The member, or none when it is absent or null.
const json::value* member(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->value().is_null()) return nullptr;
    return &found->value();
}

const json::value& requireMember(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end())
        throw DecodingError::dataCorrupted("No value associated with key \"" + std::string(key) + "\".");
    if (found->value().is_null())
        throw DecodingError::dataCorrupted("Expected a value for key \"" + std::string(key) + "\" but found null.");
    return found->value();
}

std::string stringValue(const json::value& value, std::string_view key) {
    if (!value.is_string())
        throw DecodingError::typeMismatch("Expected a string for key \"" + std::string(key) + "\" but found " +
                                          QuarloCore::jsonKindName(value) + ".");
    return std::string(value.as_string());
}

bool boolValue(const json::value& value, std::string_view key) {
    if (!value.is_bool())
        throw DecodingError::typeMismatch("Expected a boolean for key \"" + std::string(key) + "\" but found " +
                                          QuarloCore::jsonKindName(value) + ".");
    return value.as_bool();
}

template <class E>
E enumValue(const json::value& value, std::string_view key, std::initializer_list<E> cases) {
    const auto text = stringValue(value, key);
    for (E candidate : cases)
        if (toString(candidate) == text) return candidate;
    throw DecodingError::dataCorrupted("Cannot read \"" + text + "\" for key \"" + std::string(key) + "\".");
}

std::vector<WebOrigin> originsValue(const json::value& value, std::string_view key) {
    if (!value.is_array())
        throw DecodingError::typeMismatch("Expected an array for key \"" + std::string(key) + "\" but found " +
                                          QuarloCore::jsonKindName(value) + ".");
    std::vector<WebOrigin> origins;
    for (const auto& element : value.as_array()) origins.push_back(WebOrigin::fromJson(element));
    return origins;
}

json::array originsJson(const std::vector<WebOrigin>& origins) {
    json::array array;
    for (const auto& origin : origins) array.push_back(origin.toJson());
    return array;
}

boost::urls::url httpsURL(const Hostname& host) {
    boost::urls::url url;
    url.set_scheme("https");
    url.set_encoded_host(host.name());
    return url;
}

// Appends `path` to the address's path, with one "/" between; a trailing "/" of `path` stays.
void appendPath(boost::urls::url& url, std::string_view path) {
    std::string current(url.path());
    if (current.empty() || current.back() != '/') current += '/';
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    current += path;
    url.set_path(current);
}

} // namespace

std::string_view toString(HomePageSettings::Sort sort) {
    switch (sort) {
    case HomePageSettings::Sort::newest: return "newest";
    case HomePageSettings::Sort::oldest: return "oldest";
    case HomePageSettings::Sort::title: return "title";
    }
    return "newest";
}

std::string_view toString(HomePageSettings::PosterSize size) {
    switch (size) {
    case HomePageSettings::PosterSize::small: return "small";
    case HomePageSettings::PosterSize::medium: return "medium";
    case HomePageSettings::PosterSize::large: return "large";
    }
    return "medium";
}

std::string_view toString(EmbedSettings::Sites sites) {
    switch (sites) {
    case EmbedSettings::Sites::any: return "any";
    case EmbedSettings::Sites::listed: return "listed";
    case EmbedSettings::Sites::noSite: return "none";
    }
    return "none";
}

json::value HomePageSettings::toJson() const {
    return json::object{{"public", isPublic},
                        {"title", title},
                        {"search", showsSearch},
                        {"sort", toString(sort)},
                        {"poster_size", toString(posterSize)}};
}

HomePageSettings HomePageSettings::fromJson(const json::value& value) {
    const auto& object = requireObject(value, "a home page");
    HomePageSettings settings;
    if (auto* v = member(object, "public")) settings.isPublic = boolValue(*v, "public");
    if (auto* v = member(object, "title")) settings.title = stringValue(*v, "title");
    if (auto* v = member(object, "search")) settings.showsSearch = boolValue(*v, "search");
    if (auto* v = member(object, "sort"))
        settings.sort = enumValue(*v, "sort", {Sort::newest, Sort::oldest, Sort::title});
    if (auto* v = member(object, "poster_size"))
        settings.posterSize = enumValue(*v, "poster_size", {PosterSize::small, PosterSize::medium, PosterSize::large});
    return settings;
}

EmbedSettings EmbedSettings::make(Sites sites, const std::vector<WebOrigin>& origins) {
    EmbedSettings settings;
    settings.sites = sites;
    for (const auto& origin : origins)
        if (std::find(settings.origins.begin(), settings.origins.end(), origin) == settings.origins.end())
            settings.origins.push_back(origin);
    return settings;
}

json::value EmbedSettings::toJson() const {
    return json::object{{"sites", toString(sites)}, {"origins", originsJson(origins)}};
}

EmbedSettings EmbedSettings::fromJson(const json::value& value) {
    const auto& object = requireObject(value, "an embedding");
    EmbedSettings settings;
    settings.sites = enumValue(requireMember(object, "sites"), "sites", {Sites::any, Sites::listed, Sites::noSite});
    settings.origins = originsValue(requireMember(object, "origins"), "origins");
    return settings;
}

std::string SiteSettings::displayName() const {
    const auto trimmed = QuarloCore::trimWhitespaceAndNewlines(homePage.title);
    return trimmed.empty() ? pageHost.name() : std::string(trimmed);
}

boost::urls::url SiteSettings::pageURL() const {
    auto url = httpsURL(pageHost);
    if (!pagePath.empty()) appendPath(url, pagePath);
    return url;
}

boost::urls::url SiteSettings::embedURL(std::string_view folder) const {
    auto url = httpsURL(pageHost);
    appendPath(url, "_embed");
    url.params().append({"v", lastPathSegment(folder)});
    return url;
}

std::string SiteSettings::pageAddress() const {
    std::string joined = pageHost.name();
    if (!pagePath.empty()) joined += "/" + pagePath;
    return "https://" + joined + "/";
}

json::value SiteSettings::toJson() const {
    json::object object{{"account_id", accountID},
                        {"bucket", bucket},
                        {"folder_path", folderPath},
                        {"media_host", mediaHost.toJson()},
                        {"page_host", pageHost.toJson()},
                        {"page_path", pagePath},
                        {"home_page", homePage.toJson()},
                        {"embeds", embeds.toJson()},
                        {"media_origins", originsJson(mediaOrigins)},
                        {"audio_loudness", toString(audioLoudness)}};
    if (mediaZoneID) object["media_zone_id"] = *mediaZoneID;
    return object;
}

SiteSettings SiteSettings::fromJson(const json::value& value) {
    const auto& object = requireObject(value, "a site");
    SiteSettings site{
        .accountID = stringValue(requireMember(object, "account_id"), "account_id"),
        .bucket = stringValue(requireMember(object, "bucket"), "bucket"),
        .folderPath = stringValue(requireMember(object, "folder_path"), "folder_path"),
        .mediaHost = Hostname::fromJson(requireMember(object, "media_host")),
        .pageHost = Hostname::fromJson(requireMember(object, "page_host")),
    };
    if (auto* v = member(object, "page_path")) site.pagePath = stringValue(*v, "page_path");
    if (auto* v = member(object, "home_page")) site.homePage = HomePageSettings::fromJson(*v);
    if (auto* v = member(object, "embeds")) site.embeds = EmbedSettings::fromJson(*v);
    if (auto* v = member(object, "media_origins")) site.mediaOrigins = originsValue(*v, "media_origins");
    if (auto* v = member(object, "media_zone_id")) site.mediaZoneID = stringValue(*v, "media_zone_id");
    site.audioLoudness = AudioLoudness::broadcast;
    if (auto* v = member(object, "audio_loudness"); v && v->is_string())
        site.audioLoudness = parseAudioLoudness(v->as_string()).value_or(AudioLoudness::broadcast);
    return site;
}

std::string lastPathSegment(std::string_view path) {
    std::string last;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) last = std::string(path.substr(start, end - start));
        start = end + 1;
    }
    return last;
}

std::string R2Credentials::description() const {
    return "R2Credentials(tokenID: " + tokenID + ", accessKeyID: " + accessKeyID + ", secretAccessKey: <hidden>)";
}

std::ostream& operator<<(std::ostream& stream, const R2Credentials& credentials) {
    return stream << credentials.description();
}

json::value R2Credentials::toJson() const {
    json::object object{{"token_id", tokenID}, {"access_key_id", accessKeyID}, {"secret_access_key", secretAccessKey}};
    if (token) object["token"] = *token;
    return object;
}

R2Credentials R2Credentials::fromJson(const json::value& value) {
    const auto& object = requireObject(value, "a credentials");
    R2Credentials credentials{
        .tokenID = stringValue(requireMember(object, "token_id"), "token_id"),
        .accessKeyID = stringValue(requireMember(object, "access_key_id"), "access_key_id"),
        .secretAccessKey = stringValue(requireMember(object, "secret_access_key"), "secret_access_key"),
    };
    if (auto* v = member(object, "token")) credentials.token = stringValue(*v, "token");
    return credentials;
}

VideoLinks VideoLinks::make(const SiteSettings& site, std::string_view folderPrefix, std::string_view hlsKey,
                            std::string_view dashKey) {
    auto page = site.pageURL();
    appendPath(page, lastPathSegment(folderPrefix));
    auto media = httpsURL(site.mediaHost);
    appendPath(media, folderPrefix);
    auto hls = httpsURL(site.mediaHost);
    appendPath(hls, hlsKey);
    auto dash = httpsURL(site.mediaHost);
    appendPath(dash, dashKey);
    return VideoLinks{std::move(page), site.embedURL(folderPrefix), std::move(media), std::move(hls), std::move(dash)};
}

} // namespace Quarlo
