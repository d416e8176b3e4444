#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "platform/crypto.h"
#include "platform/tasks.h"
#include "site/site_pages_changes.h"
#include "site/site_settings.h"
#include "support/stand_in_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace QuarloCore;

namespace {

const std::string hostedFolder = "_fonts/0123456789abcdef0123456789abcdef";

const char* fullFile = R"({
  "version": 1,
  "path": "videos/2025",
  "page_path": "watch",
  "media_host": "media.example.com",
  "page_host": "www.example.com",
  "template": "dark",
  "embeds": {"sites": "listed", "origins": ["https://blog.example.org", "http://localhost:8080"]},
  "media_origins": ["https://cdn.example.net"],
  "home_page": {"public": true, "title": "Films", "search": false, "sort": "title", "poster_size": "large"},
  "worker": {"name": "quarlo-pages", "version": "1.4.0-beta.2"},
  "media_zone_id": "zone123",
  "fonts": {"hosted": {"family": "Source Serif 4", "folder": "_fonts/0123456789abcdef0123456789abcdef"},
            "headings": "Source Serif 4", "text": "Inter"},
  "stylesheets": [{"url": "https://fonts.example.com/css?family=Inter", "origins": ["https://fonts.example.com"],
                   "families": ["Inter"]}],
  "audio_loudness": "web"
})";

Hostname host(const std::string& name) { return *Hostname::make(name); }
WebOrigin origin(const std::string& text) { return *WebOrigin::make(text); }

SiteStylesheet stylesheet(const std::string& url, const std::vector<std::string>& origins,
                          const std::vector<std::string>& families) {
    return *SiteStylesheet::make(url, origins, families);
}

SiteSettings fullSettings() {
    return SiteSettings(
        "videos/2025", "watch", host("media.example.com"), host("www.example.com"), SiteTemplate::dark,
        EmbedSettings(EmbedSettings::Sites::listed,
                      {origin("https://blog.example.org"), origin("http://localhost:8080")}),
        {origin("https://cdn.example.net")},
        HomePageSettings(true, "Films", false, HomePageSettings::Sort::title, HomePageSettings::PosterSize::large),
        DeployedWorker("quarlo-pages", *SemanticVersion::parse("1.4.0-beta.2")), "zone123",
        SiteFonts(HostedFont::make("Source Serif 4", hostedFolder), "Inter", "Source Serif 4", std::nullopt),
        {stylesheet("https://fonts.example.com/css?family=Inter", {"https://fonts.example.com"}, {"Inter"})},
        AudioLoudness::web);
}

// The settings of a new site: nothing optional.
SiteSettings minimalSettings() {
    return SiteSettings("", "", host("media.example.com"), host("example.com"), SiteTemplate::auto_,
                        EmbedSettings::allowAll(), {}, HomePageSettings(), DeployedWorker("pages", {1, 0, 0, {}}),
                        std::nullopt, SiteFonts::empty(), {}, AudioLoudness::broadcast);
}

json::object fullObject() { return parseJson(fullFile).as_object(); }

std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

SiteSettings decodeText(const std::string& json) { return SiteSettings::decode(asBytes(json)); }
SiteSettings decodeObject(const json::object& object) { return decodeText(writeJson(object)); }

// The full file with one key replaced (none: removed).
json::object withKey(const std::string& key, std::optional<json::value> value) {
    auto object = fullObject();
    if (value)
        object[key] = *value;
    else
        object.erase(key);
    return object;
}

SiteSettings decodeWith(const std::string& key, std::optional<json::value> value) {
    return decodeObject(withKey(key, std::move(value)));
}

// The description of the DecodingError that decoding throws; a failed test otherwise.
std::string decodingFailure(const json::object& object) {
    try {
        decodeObject(object);
        ADD_FAILURE() << "decoded " << writeJson(object);
    } catch (const DecodingError& error) {
        return error.description();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
    }
    return {};
}

std::optional<std::string> normalized(std::string_view path) {
    try {
        return SiteSettings::normalizedFolderPath(path);
    } catch (const QuarloError& error) {
        EXPECT_TRUE(error.as<QuarloError::Config>()) << error.description();
        return std::nullopt;
    }
}

} // namespace

// ---- The site folder.

TEST(SiteFolderKeys, NameEveryFileOfTheSiteFolder) {
    const std::pair<std::function<const std::string&()>, std::string> cases[] = {
        {SiteFolder::name, "_quarlo"},
        {SiteFolder::prefix, "_quarlo/"},
        {SiteFolder::siteSettings, "_quarlo/site.json"},
        {SiteFolder::playerSettings, "_quarlo/player.json"},
        {SiteFolder::customTemplate, "_quarlo/template.html"},
        {SiteFolder::catalog, "_quarlo/catalog.json"},
        {SiteFolder::viewers, "_quarlo/viewers/"},
        {SiteFolder::batchRun, "_quarlo/batch-run.json"},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(key(), expected);
        EXPECT_EQ(&key(), &key()) << expected << " is built once";
    }
    EXPECT_EQ(SiteFolder::viewers() + "v-42" + ".json", "_quarlo/viewers/v-42.json");
}

// ---- Decoding.

TEST(SiteSettingsDecoding, ReadsEveryKeyOfAFullFile) {
    EXPECT_EQ(decodeText(fullFile), fullSettings());
    // Missing or null optional texts are empty; unknown keys are ignored.
    auto object = withKey("path", json::value(nullptr));
    object.erase("page_path");
    object["extra"] = json::object{{"a", 1}};
    const auto settings = decodeObject(object);
    EXPECT_EQ(settings.path, "");
    EXPECT_EQ(settings.pagePath, "");
    EXPECT_EQ(text(settings.jsonData()).find("extra"), std::string::npos);
}

TEST(SiteSettingsDecoding, AcceptsOnlyVersionOne) {
    const std::pair<std::int64_t, std::string> refused[] = {
        {2,
         "_quarlo/site.json has version 2, from a newer version of Quarlo. This app reads version 1. Update the app."},
        {17,
         "_quarlo/site.json has version 17, from a newer version of Quarlo. This app reads version 1. Update the app."},
        {0, "_quarlo/site.json has version 0, which is not valid."},
        {-1, "_quarlo/site.json has version -1, which is not valid."},
    };
    for (const auto& [version, message] : refused) {
        // The version is checked before any other key, even a bad one.
        auto object = withKey("version", json::value(version));
        object["path"] = 3;
        const auto error = QuarloTest::thrownQuarloError([&] { decodeObject(object); });
        ASSERT_TRUE(error && error->as<QuarloError::Metadata>()) << version;
        EXPECT_EQ(error->description(), message);
    }
    EXPECT_EQ(decodingFailure(withKey("version", std::nullopt)), "No value for the key \u201Cversion\u201D.");
    EXPECT_NE(decodingFailure(withKey("version", json::value("1"))).find("\u201Cversion\u201D"), std::string::npos);
    EXPECT_NE(decodingFailure(withKey("version", json::value(1.5))).find("\u201Cversion\u201D"), std::string::npos);
}

TEST(SiteSettingsDecoding, FailsOnAMissingOrWrongStrictKey) {
    struct Case {
        std::string key;
        std::optional<json::value> value; // none: removed
        std::string message;              // part of the decoder's description
    };
    const Case cases[] = {
        {"path", json::value(3), "\u201Cpath\u201D"},
        {"page_path", json::value(true), "\u201Cpage_path\u201D"},
        {"media_host", std::nullopt, "No value for the key \u201Cmedia_host\u201D."},
        {"media_host", json::value(nullptr), "No value for the key \u201Cmedia_host\u201D."},
        {"media_host", json::value("Media_Files.example.com"), "\u201CMedia_Files.example.com\u201D is not a hostname"},
        {"page_host", json::value(" www.example.com"), "\u201C www.example.com\u201D is not a hostname"},
        {"page_host", json::value(5), "a number"},
        {"template", std::nullopt, "No value for the key \u201Ctemplate\u201D."},
        {"template", json::value("Dark"), "\u201CDark\u201D is not a site template"},
        {"template", json::value(1), "a number"},
        {"worker", std::nullopt, "No value for the key \u201Cworker\u201D."},
        {"worker", json::value("quarlo-pages"), "as an object"},
        {"worker", json::object{{"version", "1.0.0"}}, "No value for the key \u201Cname\u201D."},
        {"worker", json::object{{"name", 4}, {"version", "1.0.0"}}, "\u201Cname\u201D"},
        {"worker", json::object{{"name", "w"}}, "No value for the key \u201Cversion\u201D."},
        {"worker", json::object{{"name", "w"}, {"version", "1.0"}}, "\u201C1.0\u201D is not a semantic version"},
    };
    for (const auto& c : cases) {
        const auto description = decodingFailure(withKey(c.key, c.value));
        EXPECT_NE(description.find(c.message), std::string::npos) << c.key << ": " << description;
    }
    EXPECT_NE(decodingFailure(json::object{}).find("version"), std::string::npos);
    EXPECT_THROW(decodeText("[1]"), DecodingError);
    EXPECT_THROW(decodeText("{\"version\": 1,"), DecodingError);
}

TEST(SiteSettingsDecoding, ReportsTheFirstBadKeyInReadingOrder) {
    const std::vector<std::pair<std::string, json::value>> bad = {
        {"path", json::value(3)},
        {"page_path", json::value(3)},
        {"media_host", json::value("bad host")},
        {"page_host", json::value("bad page host")},
        {"template", json::value("Auto")},
        {"worker", json::value(nullptr)},
    };
    const std::string expected[] = {"\u201Cpath\u201D",          "\u201Cpage_path\u201D", "\u201Cbad host\u201D",
                                    "\u201Cbad page host\u201D", "\u201CAuto\u201D",      "\u201Cworker\u201D"};
    // Each bad key beside every later one: the earlier key is reported.
    for (std::size_t first = 0; first < bad.size(); ++first) {
        auto object = fullObject();
        for (std::size_t i = first; i < bad.size(); ++i) object[bad[i].first] = bad[i].second;
        // Lenient keys gone wrong at the same time change nothing.
        object["stylesheets"] = 5;
        object["fonts"] = "x";
        const auto description = decodingFailure(object);
        EXPECT_NE(description.find(expected[first]), std::string::npos) << description;
    }
}

TEST(SiteSettingsDecoding, ReadsWrongEmbedsAsAllowingNoSite) {
    const std::optional<json::value> values[] = {
        std::nullopt,
        json::value(nullptr),
        json::value("any"),
        json::object{{"origins", json::array{"https://a.example"}}},
        json::object{{"sites", nullptr}, {"origins", json::array{"https://a.example"}}},
        json::object{{"sites", "everyone"}, {"origins", json::array{"https://a.example"}}},
        json::object{{"sites", "Any"}},
    };
    for (const auto& value : values)
        EXPECT_EQ(decodeWith("embeds", value).embeds, EmbedSettings::allowNone())
            << (value ? writeJson(*value) : "missing");

    const auto listed =
        decodeWith("embeds", json::object{{"sites", "listed"},
                                          {"origins", json::array{"https://A.example", 5, "https://a.example",
                                                                  "ftp://b.example", "http://b.example:80"}}});
    EXPECT_EQ(listed.embeds, EmbedSettings(EmbedSettings::Sites::listed,
                                           {origin("https://a.example"), origin("http://b.example:80")}));
    EXPECT_EQ(decodeWith("embeds", json::object{{"sites", "any"}, {"origins", "x"}}).embeds, EmbedSettings::allowAll());
    EXPECT_EQ(
        decodeWith("embeds", json::object{{"sites", "none"}, {"origins", json::array{"https://a.example"}}}).embeds,
        EmbedSettings(EmbedSettings::Sites::noSite, {origin("https://a.example")}));
}

TEST(SiteSettingsDecoding, CleansTheMediaOrigins) {
    const std::pair<std::optional<json::value>, std::vector<WebOrigin>> cases[] = {
        {json::array{"https://cdn.example.net", "https://cdn.example.net", 3, "https://cdn.example.net/",
                     "https://x.example"},
         {origin("https://cdn.example.net"), origin("https://x.example")}},
        {json::object{{"a", "https://cdn.example.net"}}, {}},
        {json::value("https://cdn.example.net"), {}},
        {std::nullopt, {}},
        {json::value(nullptr), {}},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(decodeWith("media_origins", value).mediaOrigins, expected);
}

TEST(SiteSettingsDecoding, ReadsEachHomePageKeyOnItsOwn) {
    using Sort = HomePageSettings::Sort;
    using Size = HomePageSettings::PosterSize;
    const std::pair<std::optional<json::value>, HomePageSettings> cases[] = {
        {json::object{
             {"public", true}, {"title", "Films"}, {"search", false}, {"sort", "random"}, {"poster_size", "large"}},
         HomePageSettings(true, "Films", false, Sort::newest, Size::large)},
        {json::object{{"public", "yes"}, {"title", 5}, {"search", nullptr}, {"sort", 1}, {"poster_size", "Large"}},
         HomePageSettings()},
        {json::object{{"sort", "oldest"}, {"poster_size", "small"}},
         HomePageSettings(false, "", true, Sort::oldest, Size::small)},
        {json::array{}, HomePageSettings()},
        {std::nullopt, HomePageSettings()},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(decodeWith("home_page", value).homePage, expected) << (value ? writeJson(*value) : "missing");
}

TEST(SiteSettingsDecoding, FallsBackOnOtherLenientKeys) {
    for (const auto& value :
         {std::optional<json::value>(), std::optional<json::value>(json::value("Web")),
          std::optional<json::value>(json::value(2)), std::optional<json::value>(json::value(nullptr))})
        EXPECT_EQ(decodeWith("audio_loudness", value).audioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(decodeWith("audio_loudness", json::value("original")).audioLoudness, AudioLoudness::original);

    EXPECT_EQ(decodeWith("media_zone_id", json::value(5)).mediaZoneID, std::nullopt);
    EXPECT_EQ(decodeWith("media_zone_id", std::nullopt).mediaZoneID, std::nullopt);

    EXPECT_EQ(decodeWith("fonts", json::value(5)).fonts, SiteFonts::empty());
    EXPECT_EQ(decodeWith("fonts", std::nullopt).fonts, SiteFonts::empty());
    const auto fonts =
        decodeWith("fonts", json::object{{"hosted", json::object{{"family", "Bad;Name"}, {"folder", "x"}}},
                                         {"text", 3},
                                         {"headings", "Serif"}});
    EXPECT_EQ(fonts.fonts, SiteFonts(std::nullopt, std::nullopt, "Serif", std::nullopt));
}

TEST(SiteSettingsDecoding, DropsOnlyTheStylesheetsThatFail) {
    const auto settings = decodeWith(
        "stylesheets",
        json::array{json::object{{"url", "https://one.example/a.css"},
                                 {"origins", json::array{}},
                                 {"families", json::array{"One"}}},
                    json::object{{"url", "https://bad host.example/b.css"}, {"families", json::array{"Two"}}}, 7,
                    json::object{{"families", json::array{"Nameless"}}},
                    json::object{{"url", "https://three.example/c.css"}, {"families", json::array{"Three"}}}});
    EXPECT_EQ(settings.stylesheets,
              (std::vector<SiteStylesheet>{stylesheet("https://one.example/a.css", {}, {"One"}),
                                           stylesheet("https://three.example/c.css", {}, {"Three"})}));
    for (const auto& value :
         {std::optional<json::value>(json::object{{"url", "https://one.example/a.css"}}),
          std::optional<json::value>(json::value("https://one.example/a.css")), std::optional<json::value>()})
        EXPECT_TRUE(decodeWith("stylesheets", value).stylesheets.empty());
}

// ---- Encoding.

TEST(SiteSettingsEncoding, WritesSortedKeysAndLeavesOutWhatIsEmpty) {
    auto settings = minimalSettings();
    settings.mediaHost = *Hostname::make("Media.Example.COM");
    settings.mediaOrigins = {origin("https://cdn.example.net")};
    EXPECT_EQ(text(settings.jsonData()), R"({
  "audio_loudness" : "broadcast",
  "embeds" : {
    "origins" : [],
    "sites" : "any"
  },
  "home_page" : {
    "poster_size" : "medium",
    "public" : false,
    "search" : true,
    "sort" : "newest",
    "title" : ""
  },
  "media_host" : "media.example.com",
  "media_origins" : [
    "https://cdn.example.net"
  ],
  "page_host" : "example.com",
  "page_path" : "",
  "path" : "",
  "template" : "auto",
  "version" : 1,
  "worker" : {
    "name" : "pages",
    "version" : "1.0.0"
  }
})");
}

TEST(SiteSettingsEncoding, ReadsBackWhatItWrote) {
    const auto full = fullSettings();
    EXPECT_EQ(SiteSettings::decode(full.jsonData()), full);
    EXPECT_EQ(SiteSettings::decode(minimalSettings().jsonData()), minimalSettings());

    auto other = full;
    other.template_ = SiteTemplate::custom;
    other.embeds = EmbedSettings::allowNone();
    other.homePage = HomePageSettings(false, "Caf\u00E9 \"films\" / 2025", true, HomePageSettings::Sort::oldest,
                                      HomePageSettings::PosterSize::small);
    other.fonts = SiteFonts(std::nullopt, std::nullopt, std::nullopt, "Inter");
    other.stylesheets.push_back(stylesheet("https://two.example:8443/b.css#x", {}, {"Two", "Two"}));
    EXPECT_EQ(SiteSettings::decode(other.jsonData()), other);

    // What setup adopted reads back; while empty it is not written, and a value of another
    // kind reads as nothing adopted.
    auto adopting = minimalSettings();
    adopting.adopted = AdoptedParts{"media.example.com", "kv-1"};
    EXPECT_EQ(SiteSettings::decode(adopting.jsonData()), adopting);
    EXPECT_NE(text(adopting.jsonData()).find("\"media_custom_domain\" : \"media.example.com\""), std::string::npos);
    EXPECT_EQ(text(minimalSettings().jsonData()).find("adopted"), std::string::npos);
    EXPECT_TRUE(decodeWith("adopted", json::value("media.example.com")).adopted.isEmpty());
    EXPECT_EQ(
        decodeWith("adopted", json::object{{"sessions_namespace_id", "kv-2"}, {"media_custom_domain", 7}}).adopted,
        (AdoptedParts{std::nullopt, "kv-2"}));

    // A host name written with capitals reads lower-cased and is written back that way.
    const auto capitals = decodeWith("media_host", json::value("MEDIA.Example.com"));
    EXPECT_EQ(capitals.mediaHost.name(), "media.example.com");
    EXPECT_NE(text(capitals.jsonData()).find("\"media_host\" : \"media.example.com\""), std::string::npos);
}

// ---- Pages, folder paths, font families.

TEST(SiteSettingsPages, ReplaceExactlyTheFivePageFields) {
    const auto full = fullSettings();
    EXPECT_EQ(full.pages(),
              SitePages(full.pagePath, full.homePage, full.embeds, full.mediaOrigins, full.audioLoudness));

    const SitePages pages(
        "other/pages",
        HomePageSettings(false, "New", true, HomePageSettings::Sort::oldest, HomePageSettings::PosterSize::small),
        EmbedSettings::allowAll(), {origin("https://z.example")}, AudioLoudness::original);
    auto changed = full;
    changed.setPages(pages);
    EXPECT_EQ(changed.pages(), pages);
    changed.setPages(full.pages());
    EXPECT_EQ(changed, full);
}

TEST(SiteSettingsPages, AnEditGoesOntoTheStoredPagesFieldByField) {
    // Read by this computer; another computer has changed the stored pages since.
    const SitePages read = fullSettings().pages();
    SitePages stored = read;
    stored.homePage.title = "Theirs";
    stored.embeds = EmbedSettings(EmbedSettings::Sites::noSite, {});
    stored.mediaOrigins.push_back(origin("https://theirs.example"));
    stored.audioLoudness = AudioLoudness::original;

    struct Case {
        const char* name;
        std::function<void(SitePages&)> edit;
        std::function<void(SitePages&)> expected; // applied to `stored`
    };
    const auto blog = origin("https://blog.example.org");
    const auto mine = origin("https://mine.example");
    const Case cases[] = {
        {"nothing", [](SitePages&) {}, [](SitePages&) {}},
        {"one home page field", [](SitePages& p) { p.homePage.sort = HomePageSettings::Sort::newest; },
         [](SitePages& p) { p.homePage.sort = HomePageSettings::Sort::newest; }},
        {"the title and the page path",
         [](SitePages& p) {
             p.homePage.title = "Mine";
             p.pagePath = "films";
         },
         [](SitePages& p) {
             p.homePage.title = "Mine";
             p.pagePath = "films";
         }},
        {"the loudness", [](SitePages& p) { p.audioLoudness = AudioLoudness::broadcast; },
         [](SitePages& p) { p.audioLoudness = AudioLoudness::broadcast; }},
        {"the embedding sites only", [](SitePages& p) { p.embeds.sites = EmbedSettings::Sites::any; },
         [](SitePages& p) { p.embeds.sites = EmbedSettings::Sites::any; }},
        {"an embedding origin removed, one added",
         [&](SitePages& p) {
             std::erase(p.embeds.origins, blog);
             p.embeds.origins.push_back(mine);
         },
         [&](SitePages& p) { p.embeds.origins = {mine}; }},
        {"a media origin added", [&](SitePages& p) { p.mediaOrigins.push_back(mine); },
         [&](SitePages& p) { p.mediaOrigins.push_back(mine); }},
        {"a media origin added that is stored already",
         [](SitePages& p) { p.mediaOrigins.push_back(origin("https://theirs.example")); }, [](SitePages&) {}},
        {"the media origins emptied", [](SitePages& p) { p.mediaOrigins.clear(); },
         [](SitePages& p) { p.mediaOrigins = {origin("https://theirs.example")}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SitePages edited = read;
        c.edit(edited);
        SitePages expected = stored;
        c.expected(expected);
        EXPECT_EQ(withPageChanges(stored, read, edited), expected);
    }
}

TEST(SiteSettingsFolderPath, NormalizesOrRefusesTheText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"/", ""},
        {"   ", ""},
        {"\t//\t", ""},
        {" /Videos/2025/ ", "Videos/2025"},
        {"\u00A0videos\u2003", "videos"},
        {"a.b-c_D/_drafts", "a.b-c_D/_drafts"},
        {"..a/b..", "..a/b.."},
        {"_quarlo", std::nullopt},
        {"/_fonts/x", std::nullopt},
        {"a//b", std::nullopt},
        {"a/./b", std::nullopt},
        {"..", std::nullopt},
        {"a/../b", std::nullopt},
        {"my videos", std::nullopt},
        {"vid\u00E9os", std::nullopt},
        {"videos\n", std::nullopt},
        {"\nvideos", std::nullopt},
        {"a/b+c", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(normalized(path), expected) << path;

    const auto error = QuarloTest::thrownQuarloError([] { SiteSettings::normalizedFolderPath(" _x/ "); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              "\u201C _x/ \u201D is not a valid folder path: use letters, digits, \u201C.\u201D, \u201C_\u201D and "
              "\u201C-\u201D between the \u201C/\u201D, and do not start it with \u201C_\u201D");
}

TEST(SiteSettingsFontFamilies, ListTheHostedFamilyThenTheStylesheetsEachOnce) {
    auto settings = minimalSettings();
    EXPECT_TRUE(settings.fontFamilies().empty());

    settings.fonts.hosted = HostedFont::make("A", hostedFolder);
    settings.stylesheets = {stylesheet("https://one.example/a.css", {}, {"B", "A"}),
                            stylesheet("https://two.example/b.css", {}, {"C", "B"})};
    EXPECT_EQ(settings.fontFamilies(), (std::vector<std::string>{"A", "B", "C"}));

    // Canonically equivalent names are one family: the precomposed Hangul syllable and its jamo.
    settings.fonts.hosted.reset();
    settings.stylesheets = {stylesheet("https://one.example/a.css", {}, {"\uD55C", "D"}),
                            stylesheet("https://two.example/b.css", {}, {"\u1112\u1161\u11AB", "D"})};
    EXPECT_EQ(settings.fontFamilies(), (std::vector<std::string>{"\uD55C", "D"}));
}

// ---- The write's request.

TEST(SiteSettingsWrite, PutsTheFileWithItsHeadersAndADigestButNoCondition) {
    QuarloTest::StandInServer server;
    server.route("PUT", ".*", [](const QuarloTest::RecordedRequest&) {
        return QuarloTest::StandInResponse{200, {{"ETag", "\"abc\""}}, ""};
    });
    auto bucket = std::make_shared<Bucket>(
        BucketLocation{"acct", "site"}, S3Credentials{"AKID", "secret"}, 32, UrlSessionOptions{},
        StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(server.port()), false});
    const auto settings = fullSettings();
    runBlocking([&]() -> Async<void> { co_await settings.write(bucket); });

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& put = requests[0];
    EXPECT_EQ(put.path, "/site/_quarlo/site.json");
    EXPECT_EQ(put.body, text(settings.jsonData()));
    EXPECT_EQ(put.header("Content-MD5"), base64Encode(md5(put.body)));
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    EXPECT_EQ(put.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(put.header("If-Match"));
    EXPECT_FALSE(put.header("If-None-Match"));
    EXPECT_EQ(SiteSettings::objectHeaders(), (ObjectHeaders{"application/json", "no-cache", {}}));
}
