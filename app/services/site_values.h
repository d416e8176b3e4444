// The values that name the site an operation works on and form its public addresses.
#pragma once

#include "common/names.h"
#include "platform/json_fwd.h"
#include "services/video_details.h"

#include <boost/url/url.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

struct HomePageSettings {
    enum class Sort { newest, oldest, title };
    enum class PosterSize { small, medium, large };

    bool isPublic = false;
    std::string title;
    bool showsSearch = true;
    Sort sort = Sort::newest;
    PosterSize posterSize = PosterSize::medium;
    bool operator==(const HomePageSettings&) const = default;

    json::value toJson() const;
    // Every key optional; a present key of the wrong type or an unknown text fails.
    static HomePageSettings fromJson(const json::value& value);
};

std::string_view toString(HomePageSettings::Sort sort);
std::string_view toString(HomePageSettings::PosterSize size);

struct EmbedSettings {
    enum class Sites { any, listed, noSite };

    Sites sites = Sites::noSite;
    std::vector<WebOrigin> origins;
    bool operator==(const EmbedSettings&) const = default;

    // Drops repeated origins, keeping the first of each.
    static EmbedSettings make(Sites sites, const std::vector<WebOrigin>& origins);

    json::value toJson() const;
    // Both "sites" and "origins" are required; the list is taken as it is.
    static EmbedSettings fromJson(const json::value& value);
};

std::string_view toString(EmbedSettings::Sites sites);

// This computer's record of one site.
struct SiteSettings {
    std::string accountID;
    std::string bucket;
    std::string folderPath;
    Hostname mediaHost;
    Hostname pageHost;
    std::string pagePath;
    HomePageSettings homePage;
    EmbedSettings embeds;
    std::vector<WebOrigin> mediaOrigins;
    std::optional<std::string> mediaZoneID;
    AudioLoudness audioLoudness = AudioLoudness::broadcast;
    bool operator==(const SiteSettings&) const = default;

    // The trimmed home page title, or the page host when that is empty.
    std::string displayName() const;
    // "https://" + page host, with the page path appended when there is one.
    boost::urls::url pageURL() const;
    // "https://" + page host + "/_embed?v=" + the last segment of the folder.
    boost::urls::url embedURL(std::string_view folder) const;
    // "https://" + the non-empty ones of page host and page path joined by "/" + "/".
    std::string pageAddress() const;

    json::value toJson() const;
    // QuarloCore::DecodingError, except for a bad "audio_loudness", which reads as broadcast.
    static SiteSettings fromJson(const json::value& value);
};

// The part of the site settings that the Site Settings window edits.
struct SitePages {
    std::string pagePath;
    HomePageSettings homePage;
    EmbedSettings embeds;
    std::vector<WebOrigin> mediaOrigins;
    AudioLoudness audioLoudness = AudioLoudness::broadcast;
    bool operator==(const SitePages&) const = default;
};

// The last non-empty "/"-separated piece of a path, or the empty text.
std::string lastPathSegment(std::string_view path);

// This computer's bucket token.
struct R2Credentials {
    std::string tokenID;
    std::string accessKeyID;
    std::string secretAccessKey;
    std::optional<std::string> token;
    bool operator==(const R2Credentials&) const = default;

    // Never shows the secret or the token.
    std::string description() const;
    json::value toJson() const;
    static R2Credentials fromJson(const json::value& value);
};

std::ostream& operator<<(std::ostream& stream, const R2Credentials& credentials);

struct BucketAccess {
    SiteSettings site;
    R2Credentials credentials;
    bool operator==(const BucketAccess&) const = default;
};

// The public addresses of one published video.
struct VideoLinks {
    boost::urls::url page;
    boost::urls::url embed;
    boost::urls::url media;
    boost::urls::url hls;
    boost::urls::url dash;
    bool operator==(const VideoLinks&) const = default;

    static VideoLinks make(const SiteSettings& site, std::string_view folderPrefix, std::string_view hlsKey,
                           std::string_view dashKey);
};

} // namespace Quarlo
