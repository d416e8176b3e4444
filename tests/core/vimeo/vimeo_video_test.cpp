#include "foundation/decoding_error.h"
#include "platform/json.h"
#include "vimeo/vimeo_text_track.h"
#include "vimeo/vimeo_video.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace QuarloCore;
using Privacy = VimeoVideo::Privacy;
using Case = VimeoVideo::Privacy::Case;

namespace {

VimeoVideo video(const std::string& json) { return VimeoVideo::fromJson(parseJson(json)); }

// The video of {"uri": "/videos/42", …members}.
VimeoVideo videoWith(const std::string& members) {
    return video(R"({"uri":"/videos/42")" + (members.empty() ? "" : "," + members) + "}");
}

std::string decodingFailure(const std::string& json) {
    try {
        VimeoVideo::fromJson(parseJson(json));
    } catch (const DecodingError& error) {
        return error.description();
    }
    return "no failure";
}

Timestamp utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + std::chrono::seconds(s);
}

std::string download(const std::string& members) { return "{" + members + R"(,"link":"https://cdn.example/f"})"; }

} // namespace

TEST(VimeoVideoDecoding, AVideoWithOnlyItsURIHasEveryDefault) {
    const VimeoVideo v = videoWith("");
    VimeoVideo expected;
    expected.id = "42";
    EXPECT_EQ(v, expected);
    EXPECT_EQ(v.privacy, Privacy::other(""));
    EXPECT_FALSE(v.isReady);
    EXPECT_FALSE(v.isInColdStorage);
    EXPECT_EQ(v.textTrackCount, 0);
}

TEST(VimeoVideoDecoding, TakesTheIDFromTheURIAndRefusesOtherURIs) {
    EXPECT_EQ(video(R"({"uri":"/videos/42:9f1e"})").id, "42");
    EXPECT_EQ(VimeoVideo::videoID("/videos/123"), "123");
    for (const char* uri : {"/videos/", "/videos/12a", "/users/123", "/videos/:1", "videos/1"})
        EXPECT_EQ(VimeoVideo::videoID(uri), std::nullopt) << uri;
    EXPECT_EQ(decodingFailure(R"({"uri":"/videos/abc"})"), "“/videos/abc” is not the URI of a video");
    EXPECT_EQ(decodingFailure(R"({"uri":"/users/42"})"), "“/users/42” is not the URI of a video");
    EXPECT_EQ(decodingFailure(R"({"name":"x"})"), "No value for the key “uri”.");
    EXPECT_THAT(decodingFailure(R"({"uri":42})"), ::testing::HasSubstr("“uri”"));
    EXPECT_THAT(decodingFailure("[]"), ::testing::HasSubstr("an object"));
}

TEST(VimeoVideoDecoding, CopiesWhatVimeoGivesAndDropsWhatHasTheWrongForm) {
    const VimeoVideo v = videoWith(R"("name":"Intro","description":"About","link":"https://vimeo.example/42",
        "duration":61.5,"width":1920,"height":1080,"created_time":"2024-03-01T10:00:00+00:00",
        "parent_folder":{"name":"Masters"},"metadata":{"connections":{"texttracks":{"total":3}}})");
    EXPECT_EQ(v.title, "Intro");
    EXPECT_EQ(v.description, "About");
    EXPECT_EQ(v.link->buffer(), "https://vimeo.example/42");
    EXPECT_EQ(v.duration, 61.5);
    EXPECT_EQ(v.size, (PixelSize{1920, 1080}));
    EXPECT_EQ(v.created, utc(2024, 3, 1, 10, 0, 0));
    EXPECT_EQ(v.folderName, "Masters");
    EXPECT_EQ(v.textTrackCount, 3);

    const VimeoVideo wrong = videoWith(R"("name":7,"description":[],"link":"not a link","duration":"61",
        "width":1920,"height":"1080","created_time":"yesterday","parent_folder":{"name":""},
        "metadata":{"connections":{"texttracks":{"total":"3"}}})");
    EXPECT_EQ(wrong.title, "");
    EXPECT_EQ(wrong.description, std::nullopt);
    EXPECT_EQ(wrong.link, std::nullopt);
    EXPECT_EQ(wrong.duration, std::nullopt);
    EXPECT_EQ(wrong.size, std::nullopt);
    EXPECT_EQ(wrong.created, std::nullopt);
    EXPECT_EQ(wrong.folderName, std::nullopt);
    EXPECT_EQ(wrong.textTrackCount, 0);
}

TEST(VimeoVideoDecoding, ReadsVimeoDatesWithTheirOffsets) {
    const std::pair<const char*, std::optional<Timestamp>> cases[] = {
        {"2024-03-01T10:00:00Z", utc(2024, 3, 1, 10, 0, 0)},
        {"2024-03-01T10:00:00+00:00", utc(2024, 3, 1, 10, 0, 0)},
        {"2024-03-01T12:30:00+02:30", utc(2024, 3, 1, 10, 0, 0)},
        {"2024-03-01T05:00:00-0500", utc(2024, 3, 1, 10, 0, 0)},
        {"2024-03-01T10:00:00.500Z", utc(2024, 3, 1, 10, 0, 0) + std::chrono::milliseconds(500)},
        {"2024-03-01 10:00:00+00:00", std::nullopt},
        {"2024-02-30T10:00:00+00:00", std::nullopt},
        {"2024-03-01T10:00:00+0", std::nullopt},
        {"2024-03-01T10:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(videoWith(std::string(R"("created_time":")") + text + "\"").created, expected) << text;
}

TEST(VimeoVideoDecoding, DecidesPrivacyAndColdStorage) {
    const struct {
        const char* members;
        Privacy privacy;
        bool cold;
    } cases[] = {
        {R"("privacy":{"view":"cold_storage","original_view":"anybody"})", Case::anybody, true},
        {R"("privacy":{"view":"cold_storage","original_view":"anybody"},"is_cold_storage":false)", Case::anybody,
         false},
        {R"("privacy":{"view":"unlisted"},"is_cold_storage":true)", Case::unlisted, true},
        {R"("privacy":{"view":"unlisted"},"is_cold_storage":"yes")", Case::unlisted, false},
        {R"("privacy":{"view":"cold_storage"})", Privacy::other("cold_storage"), true},
        {R"("privacy":{"view":5,"original_view":"anybody"})", Privacy::other(""), false},
        {R"("privacy":{"view":"anybody","original_view":null})", Case::anybody, false},
        {R"("privacy":"anybody")", Privacy::other(""), false},
        {R"("privacy":{"view":"team"})", Privacy::other("team"), false},
    };
    for (const auto& c : cases) {
        const VimeoVideo v = videoWith(c.members);
        EXPECT_EQ(v.privacy, c.privacy) << c.members;
        EXPECT_EQ(v.isInColdStorage, c.cold) << c.members;
    }
}

TEST(VimeoVideoDecoding, IsReadyByTheTranscodeElseByTheStatus) {
    const std::pair<const char*, bool> cases[] = {
        {R"("transcode":{"status":"complete"},"status":"transcoding")", true},
        {R"("transcode":{"status":"in_progress"},"status":"available")", false},
        {R"("transcode":{},"status":"available")", true},
        {R"("transcode":{"status":3},"status":"available")", true},
        {R"("status":"available")", true},
        {R"("status":"Available")", false},
        {"", false},
    };
    for (const auto& [members, ready] : cases) EXPECT_EQ(videoWith(members).isReady, ready) << members;
}

TEST(VimeoVideoDecoding, ChoosesTheLargestPictureWithALink) {
    const VimeoVideo v = videoWith(R"("pictures":{"sizes":[
        {"width":640,"height":360,"link":"https://i.example/640"},
        {"width":1920,"height":1080,"link":"https://i.example/1920"},
        {"width":1080,"height":1920,"link":"https://i.example/1080"},
        {"width":4000,"height":4000},
        {"width":"5000","height":5000,"link":"https://i.example/bad"},
        7]})");
    ASSERT_TRUE(v.thumbnail);
    EXPECT_EQ(v.thumbnail->link.buffer(), "https://i.example/1920");
    EXPECT_EQ(v.thumbnail->size, (PixelSize{1920, 1080}));
    EXPECT_EQ(videoWith(R"("pictures":{"sizes":[{"width":10,"height":10}]})").thumbnail, std::nullopt);
    EXPECT_EQ(videoWith(R"("pictures":{"sizes":"none"})").thumbnail, std::nullopt);
    EXPECT_EQ(videoWith(R"("pictures":{})").thumbnail, std::nullopt);
}

TEST(VimeoVideoDecoding, ChoosesTheSourceElseTheLargestDownload) {
    const struct {
        const char* downloads;
        std::optional<VimeoFile> file;
    } cases[] = {
        {"[]", std::nullopt},
        {R"({"quality":"source"})", std::nullopt},
        {R"([{"quality":"hd","width":1920,"height":1080,"link":"https://c.example/a"},
            {"quality":"hd","rendition":"source","width":1280,"height":720,"link":"https://c.example/b"}])",
         VimeoFile{"hd", "source", PixelSize{1280, 720}, std::nullopt}},
        {R"([{"width":100,"height":100,"size":100,"link":"https://c.example/a"},
            {"width":100,"height":100,"size":200,"link":"https://c.example/b"}])",
         VimeoFile{std::nullopt, std::nullopt, PixelSize{100, 100}, 200}},
        {R"([{"rendition":"720p","link":"https://c.example/a"},{"size":0,"link":"https://c.example/b"}])",
         VimeoFile{std::nullopt, "720p", std::nullopt, std::nullopt}},
        {R"([{"quality":"source"},{"quality":"sd","width":640,"height":360,"link":"https://c.example/b"}, 3])",
         VimeoFile{"sd", std::nullopt, PixelSize{640, 360}, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(videoWith(std::string(R"("download":)") + c.downloads).file, c.file) << c.downloads;
}

TEST(VimeoDownloadDecoding, ReadsByteCountsAndRequiresALink) {
    const std::pair<const char*, std::optional<std::uint64_t>> sizes[] = {
        {"1000", 1000},
        {"1e3", 1000},
        {"1.5", std::nullopt},
        {"-3", std::nullopt},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"1.9e19", std::nullopt},
        {"\"12\"", std::nullopt},
    };
    for (const auto& [size, expected] : sizes)
        EXPECT_EQ(VimeoDownload::fromJson(parseJson(download(std::string(R"("size":)") + size))).file.byteCount,
                  expected)
            << size;
    const VimeoDownload d = VimeoDownload::fromJson(parseJson(download(
        R"("quality":"hd","rendition":"1080p","width":1920,"height":1080,"expires":"2099-01-01T00:00:00+00:00")")));
    EXPECT_EQ(d.link.buffer(), "https://cdn.example/f");
    EXPECT_EQ(d.expires, utc(2099, 1, 1, 0, 0, 0));
    EXPECT_EQ(d.file, (VimeoFile{"hd", "1080p", PixelSize{1920, 1080}, std::nullopt}));
    EXPECT_FALSE(d.isSource());
    EXPECT_EQ(VimeoDownload::fromJson(parseJson(download(R"("width":1920)"))).file.size, std::nullopt);
    for (const char* bad : {R"({"quality":"hd"})", R"({"link":5})", R"({"link":"no link"})", "[]"})
        EXPECT_THROW(VimeoDownload::fromJson(parseJson(bad)), DecodingError) << bad;
}

TEST(VimeoAccountDecoding, TakesTheIDOnlyFromAUserURI) {
    const VimeoAccount account = VimeoAccount::fromJson(
        parseJson(R"({"uri":"/users/7","name":"Ann","link":"https://vimeo.example/ann","account":"pro"})"));
    EXPECT_EQ(account.id, "7");
    EXPECT_EQ(account.name, "Ann");
    EXPECT_EQ(account.link->buffer(), "https://vimeo.example/ann");
    EXPECT_EQ(account.plan, "pro");
    EXPECT_EQ(VimeoAccount::fromJson(parseJson(R"({"uri":"/user/7"})")).id, "");
    EXPECT_EQ(VimeoAccount::fromJson(parseJson(R"({"uri":"/users/"})")).id, "");
    EXPECT_EQ(VimeoAccount::fromJson(parseJson(R"({"uri":7,"name":null})")), VimeoAccount{});
    EXPECT_THROW(VimeoAccount::fromJson(parseJson("\"me\"")), DecodingError);
}

TEST(VimeoPrivacy, KeepsItsTextAndOrdersByOpenness) {
    for (const char* text :
         {"anybody", "unlisted", "disable", "nobody", "contacts", "users", "password", "", "cold_storage", "Anybody"}) {
        const Privacy privacy = Privacy::fromRawValue(text);
        EXPECT_EQ(privacy.rawValue(), text);
        EXPECT_EQ(Privacy::fromRawValue(privacy.rawValue()), privacy);
    }
    EXPECT_EQ(Privacy::fromRawValue("password").value(), Case::password);
    EXPECT_EQ(Privacy::fromRawValue("Anybody"), Privacy::other("Anybody"));
    EXPECT_NE(Privacy::other("a"), Privacy::other("b"));

    EXPECT_TRUE(Privacy(Case::unlisted).isLessOpen(Case::anybody));
    EXPECT_FALSE(Privacy(Case::unlisted).isLessOpen(Case::disable));
    EXPECT_TRUE(Privacy(Case::password).isLessOpen(Case::disable));
    EXPECT_FALSE(Privacy(Case::anybody).isLessOpen(Privacy::other("x")));
    for (Privacy limiting : {Privacy(Case::nobody), Privacy(Case::contacts), Privacy(Case::users),
                             Privacy(Case::password), Privacy::other("x")})
        EXPECT_TRUE(limiting.limitsViewers()) << limiting.rawValue();
    for (Case open : {Case::anybody, Case::unlisted, Case::disable}) EXPECT_FALSE(Privacy(open).limitsViewers());
    EXPECT_FALSE(Privacy(Case::anybody).isNotAnybody());
    EXPECT_TRUE(Privacy(Case::disable).isNotAnybody());
}

// ---- Text tracks and the current video -----------------------------------------------------

namespace {

VimeoTextTrack track(const std::string& json) { return VimeoTextTrack::fromJson(parseJson(json)); }

} // namespace

TEST(VimeoTextTracks, KnowTheirKindLanguageAndWhetherAnImportTakesThem) {
    using Kind = SubtitleTrack::Kind;
    const struct {
        const char* json;
        std::optional<Kind> kind;
        std::string code;
        bool takenWithoutAutomatic;
        bool takenWithAutomatic;
    } cases[] = {
        {R"({"language":"en-x-autogen","type":"captions","active":true,"link":"https://t.example/1"})",
         Kind::autoGenerated, "en", false, true},
        {R"({"type":"subtitles","active":true,"link":"https://t.example/2"})", Kind::subtitles, "und", true, true},
        {R"({"language":"-x-autogen","type":"subtitles","active":true,"link":"https://t.example/3"})",
         Kind::autoGenerated, "und", false, true},
        {R"({"language":"de","type":"captions","active":true,"link":"https://t.example/4"})", Kind::captions, "de",
         true, true},
        {R"({"language":"de","type":"chapters","active":true,"link":"https://t.example/5"})", std::nullopt, "de", false,
         false},
        {R"({"language":"de","type":"subtitles","active":false,"link":"https://t.example/6"})", Kind::subtitles, "de",
         false, false},
        {R"({"language":"de","type":"subtitles","active":"true","link":"https://t.example/7"})", Kind::subtitles, "de",
         false, false},
        {R"({"language":"de","type":"subtitles","active":true})", Kind::subtitles, "de", false, false},
        {R"({"language":"de-X-AUTOGEN","type":"subtitles","active":true,"link":"https://t.example/8"})",
         Kind::subtitles, "de-X-AUTOGEN", true, true},
    };
    for (const auto& c : cases) {
        const VimeoTextTrack t = track(c.json);
        EXPECT_EQ(t.kind(), c.kind) << c.json;
        EXPECT_EQ(t.languageCode(), c.code) << c.json;
        EXPECT_EQ(t.isImportable(false), c.takenWithoutAutomatic) << c.json;
        EXPECT_EQ(t.isImportable(true), c.takenWithAutomatic) << c.json;
    }
    EXPECT_THROW(track("[]"), DecodingError);
    EXPECT_EQ(track(R"({"language":5,"type":null,"link":"x y"})"), VimeoTextTrack{});
}

TEST(VimeoTextTracks, SummariseTheUsableTracks) {
    const auto summary = [](const std::string& list) {
        std::vector<VimeoTextTrack> tracks;
        const json::value document = parseJson(list);
        for (const auto& element : document.get_array()) tracks.push_back(VimeoTextTrack::fromJson(element));
        return VimeoSubtitleSummary::fromTracks(tracks);
    };
    const std::string link = R"("active":true,"link":"https://t.example/x")";
    EXPECT_EQ(summary("[{\"language\":\"fr\",\"type\":\"subtitles\"," + link +
                      "},{\"language\":\"en\",\"type\":\"captions\"," + link +
                      "},{\"language\":\"fr\",\"type\":\"captions\"," + link + "}]"),
              (VimeoSubtitleSummary{{"fr", "en"}, false}));
    EXPECT_EQ(summary("[{\"language\":\"en-x-autogen\",\"type\":\"captions\"," + link + "}]"),
              (VimeoSubtitleSummary{{}, true}));
    EXPECT_EQ(
        summary("[{\"type\":\"subtitles\"," + link + "},{\"language\":\"en\",\"type\":\"chapters\"," + link +
                "},{\"language\":\"de\",\"type\":\"subtitles\",\"active\":false,\"link\":\"https://t.example/y\"}]"),
        (VimeoSubtitleSummary{{"und"}, false}));
    EXPECT_EQ(summary("[]"), (VimeoSubtitleSummary{{}, false}));
}

TEST(VimeoTextTracks, TellWhichVideosNeedASubtitleRead) {
    VimeoVideo v = videoWith(R"("metadata":{"connections":{"texttracks":{"total":2}}})");
    EXPECT_TRUE(v.needsSubtitleRead());
    v.subtitles = VimeoSubtitleSummary{};
    EXPECT_FALSE(v.needsSubtitleRead());
    EXPECT_FALSE(videoWith("").needsSubtitleRead());
}

TEST(VimeoCurrentVideoDecoding, KeepsEveryReadableDownload) {
    const VimeoCurrentVideo current = VimeoCurrentVideo::fromJson(parseJson(R"({"uri":"/videos/9","download":[
        {"quality":"source"},
        {"quality":"hd","width":1280,"height":720,"link":"https://c.example/hd"},
        {"quality":"sd","width":640,"height":360,"link":"https://c.example/sd"}]})"));
    ASSERT_EQ(current.downloads.size(), 2u);
    EXPECT_EQ(current.downloads[0].link.buffer(), "https://c.example/hd");
    EXPECT_EQ(current.downloads[1].link.buffer(), "https://c.example/sd");
    EXPECT_EQ(current.video.file, current.downloads[0].file);
    EXPECT_EQ(VimeoDownload::preferred(current.downloads), current.downloads[0]);

    const VimeoCurrentVideo noList =
        VimeoCurrentVideo::fromJson(parseJson(R"({"uri":"/videos/9","download":{"a":1}})"));
    EXPECT_TRUE(noList.downloads.empty());
    EXPECT_EQ(noList.video.file, std::nullopt);
    EXPECT_THROW(VimeoCurrentVideo::fromJson(parseJson(R"({"uri":"/videos/x","download":[]})")), DecodingError);
}
