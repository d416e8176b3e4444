// The pieces of the live adapters that need no bucket: the conversions to the core's values, the
// upload options and limit, the player options of a player settings file, subtitle files, and
// the cache purges against a stand-in of the Cloudflare API.
#include "adapters/core_conversions.h"
#include "adapters/core_library_service.h"
#include "adapters/core_page_service.h"
#include "adapters/core_pipeline.h"
#include "adapters/core_poster_source.h"
#include "adapters/core_publish_service.h"
#include "platform/background_release.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/tasks.h"
#include "publishing/built_folder.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gmock/gmock.h>

#include <thread>

using namespace Quarlo;
namespace Core = QuarloCore;
using ::testing::HasSubstr;

namespace {

SiteSettings site() {
    return SiteSettings::fromJson(Core::parseJson(R"({"account_id":"acc","bucket":"media","folder_path":"videos",
        "media_host":"media.example.com","page_host":"watch.example.com","page_path":"films",
        "home_page":{"public":true,"title":"Films","search":false,"sort":"title","poster_size":"large"},
        "embeds":{"sites":"listed","origins":["https://blog.example.org"]},
        "media_origins":["https://shop.example.org"],"media_zone_id":"z1","audio_loudness":"web"})"));
}

} // namespace

TEST(CoreConversions, TheSiteRecordGoesToTheSettingsFileAndBackKeepingTheFileOwnFields) {
    const Core::SiteSettings rest(
        "old", "", *Core::Hostname::make("old.example.com"), *Core::Hostname::make("old.example.com"),
        Core::SiteTemplate::dark, Core::EmbedSettings::allowNone(), {}, Core::HomePageSettings(),
        Core::DeployedWorker("quarlo", *Core::SemanticVersion::parse("2.1.0")), std::nullopt,
        Core::SiteFonts(std::nullopt, "Inter", std::nullopt, std::nullopt), {}, Core::AudioLoudness::broadcast);
    const Core::SiteSettings file = toCore(site(), rest);
    EXPECT_EQ(file.path, "videos");
    EXPECT_EQ(file.pageHost.name(), "watch.example.com");
    EXPECT_EQ(file.homePage.sort, Core::HomePageSettings::Sort::title);
    EXPECT_EQ(file.embeds.sites, Core::EmbedSettings::Sites::listed);
    EXPECT_EQ(file.audioLoudness, Core::AudioLoudness::web);
    EXPECT_EQ(file.template_, Core::SiteTemplate::dark);
    EXPECT_EQ(file.worker, rest.worker);
    EXPECT_EQ(file.fonts, rest.fonts);
    EXPECT_EQ(fromCore(file, "acc", "media"), site());
}

TEST(CoreConversions, LibraryFoldersKeepTheirRecordEitherWay) {
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    const Core::VideoMetadata metadata(Core::VideoDetails(" Sea ", "r", "a\r\nb", Core::VideoVisibility::unlisted),
                                       Core::PosterFile("poster-0123abcd.jpg", {640, 360}), 12.5,
                                       Core::PixelSize{1280, 720}, date, date, Core::VideoAudio::track(std::nullopt));
    Core::LibraryVideo folders[] = {
        {"sea", "videos/sea/", Core::LibraryVideo::MetadataFile::valid(metadata), true},
        {"odd", "videos/odd/", Core::LibraryVideo::MetadataFile::unreadable("a newer version"), true},
        {"bare", "videos/bare/", Core::LibraryVideo::MetadataFile::missing(), false},
    };
    folders[0].recordWriteID.latest = "9c1e";
    for (const auto& folder : folders) {
        const LibraryEntry entry = fromCore(folder);
        EXPECT_EQ(entry.hlsKey, folder.prefix + "master.m3u8") << folder.folder;
        EXPECT_EQ(toCore(entry), folder) << folder.folder;
        // The id finds the video once another computer moved it; equality passes over it.
        EXPECT_EQ(toCore(entry).recordWriteID.latest, folder.recordWriteID.latest) << folder.folder;
    }
    const VideoRecord record = *fromCore(folders[0]).metadataFile.record();
    EXPECT_EQ(record.details, VideoDetails::make("Sea", "r", "a\nb", Visibility::unlisted));
    EXPECT_EQ(record.poster, (PosterInfo{"poster-0123abcd.jpg", 640, 360}));
    EXPECT_EQ(record.size, (VideoSize{1280, 720}));
    EXPECT_EQ(record.audio, VideoAudio::track(std::nullopt));
}

TEST(CoreConversions, ProgressIsTakenFieldByField) {
    const Core::PublishProgress core(Core::PublishProgress::Stage::uploading, 0.5, 3, 4, std::nullopt, 10, 20, 1000);
    EXPECT_EQ(fromCore(core), (JobProgress{JobProgress::Stage::uploading, 0.5, 3, 4, std::nullopt, 10, 20, 1000}));
    EXPECT_EQ(fromCore(Core::LibraryReadProgress::reading(3, 10)), LibraryReadProgress::reading(3, 10));
}

TEST(CorePipeline, TakesTheTuningAndTheLimitOfTheSite) {
    const std::tuple<ParallelUploads, UploadPartSize, int, std::uint64_t> cases[] = {
        {ParallelUploads::one, UploadPartSize::mib5, 1, 5242880},
        {ParallelUploads::two, UploadPartSize::mib8, 2, 8388608},
        {ParallelUploads::four, UploadPartSize::mib16, 4, 16777216},
        {ParallelUploads::eight, UploadPartSize::mib32, 8, 33554432},
    };
    for (const auto& [parallel, part, concurrency, partSize] : cases) {
        const auto options = uploadOptions(UploadTuning{parallel, part});
        EXPECT_EQ(options.concurrency, concurrency);
        EXPECT_EQ(options.partSize, partSize);
    }

    CorePipeline pipeline;
    EXPECT_EQ(pipeline.limiter()->bytesPerSecond(), 0u);
    EXPECT_EQ(pipeline.workRoot, Core::temporaryDirectory() / "quarlo");
    CorePublishService publish(std::make_shared<CorePipeline>());
    publish.setUploadLimit(UploadLimit::megabitsPerSecond(8));
    EXPECT_EQ(publish.pipeline()->limiter()->bytesPerSecond(), 1'000'000u);
    publish.setUploadLimit(UploadLimit::unlimited());
    EXPECT_EQ(publish.pipeline()->limiter()->bytesPerSecond(), 0u);
}

TEST(CorePosterSource, RefusesTimesAndDecisionsThatAreNotItsOwn) {
    EXPECT_EQ(QuarloTest::thrownText([] { checkFrameTime(-1.5); }), "-1.5 s is not a valid frame time.");
    EXPECT_NO_THROW(checkFrameTime(0));
    const CorePosterSource source(Core::Tools{}, Core::PosterProposal{});
    EXPECT_EQ(source.poster(PosterDecision::noPoster()), std::nullopt);
    EXPECT_EQ(QuarloTest::thrownText([&] {
                  source.poster(PosterDecision::poster(PosterImage{"poster-1.jpg", {}, 1, 1, 0.0}));
              }),
              "The poster “poster-1.jpg” does not come from this video.");
}

TEST(PlayerOptionsOfAFile, AreReadAndWrittenBackKeepingTheOtherSettings) {
    Core::PlayerSettings file = Core::PlayerSettings::fromJsonData(Core::asBytes(std::string_view(R"json({"version":1,
        "ui":{"seekBarColors":{"buffered":"rgb(1, 2, 3)","adBreaks":"rgb(9, 9, 9)"},"rewindRates":[2]},
        "colors":{"fade":"rgba(0, 0, 0, 0.5)"}})json")));
    const PlayerOptions options = playerOptions(file);
    EXPECT_EQ(options.seekBarColors, (std::map<SeekBarPart, std::string>{{SeekBarPart::buffered, "rgb(1, 2, 3)"}}));
    EXPECT_EQ(options.controlColors,
              (std::map<ControlColorPart, std::string>{{ControlColorPart::fade, "rgba(0, 0, 0, 0.5)"}}));
    EXPECT_EQ(applied(options, file), file);

    PlayerOptions cleared = options;
    cleared.seekBarColors.clear();
    cleared.controlColors.clear();
    cleared.controlPanelElements = std::vector<std::string>{};
    const Core::PlayerSettings written = applied(cleared, file);
    ASSERT_TRUE(written.ui.seekBarColors);
    EXPECT_EQ(written.ui.seekBarColors->adBreaks, "rgb(9, 9, 9)");
    EXPECT_EQ(written.ui.seekBarColors->buffered, std::nullopt);
    EXPECT_EQ(written.colors, std::nullopt);
    EXPECT_EQ(written.ui.rewindRates, file.ui.rewindRates);
    EXPECT_EQ(written.ui.controlPanelElements, std::vector<std::string>{});

    file.ui.seekBarColors->adBreaks.reset();
    EXPECT_EQ(applied(cleared, file).ui.seekBarColors, std::nullopt);
}

namespace {

// Notes the thread that destroys it.
struct ThreadNote {
    explicit ThreadNote(std::shared_ptr<std::thread::id> where) : where(std::move(where)) {}
    ~ThreadNote() { *where = std::this_thread::get_id(); }
    std::shared_ptr<std::thread::id> where;
};

} // namespace

TEST(BuiltVideo, LetsGoOfItsContentsOnACoreThreadAndItsFolderIsGoneOnceTheReleasesComplete) {
    QuarloTest::TempDir root;
    const Core::WorkDirectory work = Core::WorkDirectory::create("clip", root.path());
    const auto publish = work.url / "publish";
    std::filesystem::create_directories(publish / "v_360");
    Core::writeFileAtomically(publish / "v_360" / "001.mp4", std::string_view("segment"));
    auto folder = std::make_shared<Core::BuiltFolder>(Core::Built{}, publish, 7, work);
    auto where = std::make_shared<std::thread::id>(std::this_thread::get_id());

    auto built = std::make_shared<BuiltVideo>(std::any(std::move(folder)));
    auto noted = std::make_shared<BuiltVideo>(std::any(std::make_shared<ThreadNote>(where)));
    built.reset();
    noted.reset();
    Core::runBlocking(Core::backgroundReleases());
    EXPECT_FALSE(std::filesystem::exists(work.url));
    EXPECT_NE(*where, std::this_thread::get_id());
}

TEST(CorePublishService, ReadsSubtitleFilesWithTheLanguageOfTheirNameOrOfTheLocale) {
    QuarloTest::TempDir folder;
    const std::string cues = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi.\n\n00:00:03.000 --> 00:00:04.000\nBye.\n";
    Core::writeFileAtomically(folder.path() / "talk.fr.vtt", cues);
    Core::writeFileAtomically(folder.path() / "talk.vtt", cues);
    Core::writeFileAtomically(folder.path() / "notes.srt", "nothing here");
    CorePublishService service(std::make_shared<CorePipeline>());
    EXPECT_EQ(Core::runBlocking(service.readSubtitle(folder.path() / "talk.fr.vtt")),
              (VideoSubtitle{folder.path() / "talk.fr.vtt", "fr", 2}));
    EXPECT_EQ(Core::runBlocking(service.readSubtitle(folder.path() / "talk.vtt")).language, localeLanguageCode());
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(service.readSubtitle(folder.path() / "notes.srt")); }),
              "“notes.srt” is not a subtitle file. Quarlo reads WebVTT and SubRip files.");
}

namespace {

class CachePurges : public ::testing::Test {
protected:
    CachePurges() : access{site(), R2Credentials{"id", "key", "secret", "daily-token"}} {
        LiveEndpoints endpoints;
        endpoints.cloudflare = boost::urls::url(cloudflare.url("/client/v4"));
        service =
            std::make_shared<CoreLibraryService>(std::make_shared<CorePipeline>(endpoints),
                                                 std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    }

    void answerPurges(int status, const std::string& body) {
        cloudflare.route("POST", "/client/v4/zones/[a-z0-9]+/purge_cache", [=](const QuarloTest::RecordedRequest&) {
            return QuarloTest::StandInResponse{status, {{"Content-Type", "application/json"}}, body};
        });
    }
    std::vector<QuarloTest::RecordedRequest> purges() {
        std::vector<QuarloTest::RecordedRequest> found;
        for (const auto& request : cloudflare.requests())
            if (request.method == "POST") found.push_back(request);
        return found;
    }
    std::string purgeFolder(BucketAccess with, std::optional<SetupToken> token) {
        return QuarloTest::thrownText([&] { Core::runBlocking(service->purgeFolder("videos/sea/", with, token)); });
    }

    static inline const std::string ok = R"({"success":true,"errors":[],"messages":[],"result":{"id":"z"}})";
    static inline const std::string refused =
        R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}],"messages":[],"result":null})";
    BucketAccess access;
    QuarloTest::StandInServer cloudflare;
    std::shared_ptr<CoreLibraryService> service;
};

} // namespace

TEST_F(CachePurges, TheDailyTokenPurgesInTheMediaZoneOfTheSite) {
    answerPurges(200, ok);
    EXPECT_EQ(purgeFolder(access, std::nullopt), "no error");
    ASSERT_EQ(purges().size(), 1u);
    EXPECT_EQ(purges()[0].path, "/client/v4/zones/z1/purge_cache");
    EXPECT_EQ(Core::parseJson(purges()[0].body), Core::parseJson(R"({"prefixes":["media.example.com/videos/sea/"]})"));
    EXPECT_EQ(purges()[0].header("Authorization"), "Bearer daily-token");
}

TEST_F(CachePurges, RefusalsAndMissingZonesBecomeTheErrorsOfAPurge) {
    answerPurges(403, refused);
    BucketAccess noZone = access;
    noZone.site.mediaZoneID.reset();
    BucketAccess noToken = access;
    noToken.credentials.token.reset();
    EXPECT_EQ(purgeFolder(noZone, std::nullopt), CachePurgeError::dailyTokenCannotPurge().description());
    EXPECT_EQ(purgeFolder(noToken, std::nullopt), CachePurgeError::dailyTokenCannotPurge().description());
    EXPECT_TRUE(purges().empty());
    EXPECT_EQ(purgeFolder(access, std::nullopt), CachePurgeError::dailyTokenCannotPurge().description());
    EXPECT_THAT(purgeFolder(access, SetupToken{"setup"}),
                HasSubstr("It needs the permission “Cache Purge”. (Cloudflare POST /zones/z1/purge_cache: HTTP 403"));

    cloudflare.route("GET", "/client/v4/zones", [](const QuarloTest::RecordedRequest&) {
        return QuarloTest::StandInResponse{
            200,
            {{"Content-Type", "application/json"}},
            R"({"success":true,"errors":[],"messages":[],"result":[{"id":"z7","name":"other.org"}],"result_info":{"total_pages":1}})"};
    });
    EXPECT_EQ(purgeFolder(noZone, SetupToken{"setup"}),
              CachePurgeError::noMediaZone(*Hostname::parse("media.example.com")).description());
}

TEST_F(CachePurges, APosterPurgeNeedsAPosterOfTheRecord) {
    answerPurges(200, ok);
    const auto bare = LibraryEntry::make("sea", "videos/sea/", LibraryEntry::MetadataFile::missing(), true);
    Core::runBlocking(service->purgePoster(bare, access, std::nullopt));
    EXPECT_TRUE(purges().empty());
    auto record = VideoRecord{VideoDetails::make("Sea", std::nullopt, std::nullopt, Visibility::public_),
                              PosterInfo{"poster-0123abcd.jpg", 640, 360},
                              1.0,
                              {},
                              {},
                              std::nullopt,
                              std::nullopt};
    Core::runBlocking(
        service->purgePoster(LibraryEntry::make("sea", "videos/sea/", LibraryEntry::MetadataFile::valid(record), true),
                             access, std::nullopt));
    ASSERT_EQ(purges().size(), 1u);
    EXPECT_EQ(Core::parseJson(purges()[0].body),
              Core::parseJson(R"({"prefixes":["media.example.com/videos/sea/poster.jpg"]})"));
}
