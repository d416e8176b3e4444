#include "foundation/decoding_error.h"
#include "services/site_values.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace Quarlo;
namespace json = boost::json;

namespace {

const char* required =
    R"({"account_id":"acc","bucket":"media","folder_path":"videos","media_host":"media.example.com","page_host":"h.example.com")";

SiteSettings read(const std::string& extra) {
    return SiteSettings::fromJson(json::parse(std::string(required) + extra + "}"));
}

} // namespace

TEST(SiteSettings, ReadsOptionalKeysWithDefaults) {
    const auto site = read("");
    EXPECT_EQ(site.pagePath, "");
    EXPECT_EQ(site.homePage, HomePageSettings{});
    EXPECT_FALSE(site.homePage.isPublic);
    EXPECT_TRUE(site.homePage.showsSearch);
    EXPECT_EQ(site.embeds.sites, EmbedSettings::Sites::noSite);
    EXPECT_TRUE(site.embeds.origins.empty());
    EXPECT_TRUE(site.mediaOrigins.empty());
    EXPECT_FALSE(site.mediaZoneID);
    EXPECT_EQ(site.audioLoudness, AudioLoudness::broadcast);

    EXPECT_EQ(read(R"(,"audio_loudness":"loud")").audioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(read(R"(,"audio_loudness":3,"page_path":"watch")").pagePath, "watch");
    EXPECT_EQ(read(R"(,"audio_loudness":"web")").audioLoudness, AudioLoudness::web);
    EXPECT_EQ(read(R"(,"home_page":{})").homePage, HomePageSettings{});
    EXPECT_EQ(read(R"(,"embeds":{"sites":"none","origins":["https://a.example.org"]})").embeds.origins.size(), 1u);

    const char* failing[] = {
        R"(,"home_page":{"sort":"random"})",
        R"(,"embeds":{"sites":"any"})",
        R"(,"media_origins":["ftp://x.example.org"])",
        R"(,"home_page":{"public":"yes"})",
    };
    for (const char* extra : failing) EXPECT_THROW(read(extra), QuarloCore::DecodingError) << extra;
    EXPECT_THROW(SiteSettings::fromJson(json::parse(R"({"account_id":"a","bucket":"b","folder_path":"",
        "media_host":"nohost","page_host":"h.example.com"})")),
                 QuarloCore::DecodingError);
    EXPECT_THROW(SiteSettings::fromJson(json::parse(R"({"bucket":"b"})")), QuarloCore::DecodingError);
}

TEST(SiteSettings, WritesWhatItReads) {
    auto site = read(R"(,"page_path":"watch","media_zone_id":"z1","media_origins":["https://a.example.org"],
        "home_page":{"public":true,"title":" My Videos ","search":false,"sort":"title","poster_size":"large"},
        "embeds":{"sites":"listed","origins":["https://b.example.org"]},"audio_loudness":"original")");
    EXPECT_EQ(SiteSettings::fromJson(site.toJson()), site);
    site.mediaZoneID.reset();
    EXPECT_FALSE(site.toJson().as_object().contains("media_zone_id"));
    EXPECT_EQ(site.displayName(), "My Videos");
}

TEST(SiteSettings, AddressesOfTheSiteAndItsVideos) {
    auto site = read("");
    EXPECT_EQ(site.pageAddress(), "https://h.example.com/");
    EXPECT_EQ(site.pageURL().buffer(), "https://h.example.com");
    site.homePage.title = "   ";
    EXPECT_EQ(site.displayName(), "h.example.com");
    site.pagePath = "watch";
    EXPECT_EQ(site.pageAddress(), "https://h.example.com/watch/");
    EXPECT_EQ(site.pageURL().buffer(), "https://h.example.com/watch");
    EXPECT_EQ(site.embedURL("videos/trip/").buffer(), "https://h.example.com/_embed?v=trip");
    EXPECT_EQ(site.embedURL("a//b/").buffer(), "https://h.example.com/_embed?v=b");

    const auto links = VideoLinks::make(site, "videos/trip/", "videos/trip/master.m3u8", "videos/trip/manifest.mpd");
    EXPECT_EQ(links.page.buffer(), "https://h.example.com/watch/trip");
    EXPECT_EQ(links.embed.buffer(), "https://h.example.com/_embed?v=trip");
    EXPECT_EQ(links.media.buffer(), "https://media.example.com/videos/trip/");
    EXPECT_EQ(links.hls.buffer(), "https://media.example.com/videos/trip/master.m3u8");
    EXPECT_EQ(links.dash.buffer(), "https://media.example.com/videos/trip/manifest.mpd");

    const std::pair<const char*, const char*> segments[] = {
        {"videos/trip/", "trip"}, {"trip", "trip"}, {"/", ""}, {"", ""}};
    for (const auto& [path, last] : segments) EXPECT_EQ(lastPathSegment(path), last) << path;

    const auto a = WebOrigin::fromJson(json::value("https://a.example.org"));
    const auto b = WebOrigin::fromJson(json::value("https://b.example.org"));
    EXPECT_EQ(EmbedSettings::make(EmbedSettings::Sites::listed, {a, b, a}).origins, (std::vector<WebOrigin>{a, b}));
}

TEST(R2Credentials, HidesTheSecret) {
    const R2Credentials credentials{"id", "key", "s3cret", "t0ken"};
    std::ostringstream text;
    text << credentials;
    EXPECT_EQ(text.str(), "R2Credentials(tokenID: id, accessKeyID: key, secretAccessKey: <hidden>)");
    EXPECT_EQ(R2Credentials::fromJson(credentials.toJson()), credentials);
    const R2Credentials noToken{"id", "key", "s", std::nullopt};
    EXPECT_FALSE(noToken.toJson().as_object().contains("token"));
    EXPECT_THROW(R2Credentials::fromJson(json::parse(R"({"token_id":"a","access_key_id":"b"})")),
                 QuarloCore::DecodingError);
}

TEST(VideoDetails, TidiesItsTexts) {
    const auto details = VideoDetails::make("  Trip  ", std::string_view("   "),
                                            std::string_view("\r\nHello\rWorld\r\n"), Visibility::unlisted);
    EXPECT_EQ(details.title(), "Trip");
    EXPECT_FALSE(details.reference());
    EXPECT_EQ(details.description(), "Hello\nWorld");
    EXPECT_FALSE(VideoDetails::make("  ", std::nullopt, std::string_view("\n\r\n"), Visibility::public_).description());
    EXPECT_EQ(VideoDetails::make("  ", std::nullopt, std::nullopt, Visibility::public_).title(), "");
    EXPECT_EQ(allAudioLoudnesses(),
              (std::vector<AudioLoudness>{AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast}));
    EXPECT_EQ(title(AudioLoudness::web), "Web (\u221214 LUFS)");
    EXPECT_EQ(toString(allVisibilities()[0]), "public");
    EXPECT_THROW(visibilityFromJson(json::value("private")), QuarloCore::DecodingError);
}
