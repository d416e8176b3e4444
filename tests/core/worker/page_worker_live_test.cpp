// The page Worker serving a site that the application made: two clips published with the real
// tools into moto, the site's files written by the application's own code, the bucket copied
// into the Worker's R2 bucket in workerd (through miniflare), its pages checked there and its
// player run in headless Chromium (worker/test/site.mjs).
#include "../publishing/publishing_support.h"
#include "library/catalog.h"
#include "library/home_lists.h"
#include "library/library.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "site/player_settings.h"
#include "site/site_settings.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;
namespace json = boost::json;

namespace {

class PageWorkerSite : public ::testing::Test {
protected:
    PageWorkerSite()
        : moto(MotoServer::shared()), bucketName(moto.newBucket()),
          bucket(bucketAt(moto.port(), bucketName, "account", moto.accessKeyID(), moto.secretAccessKey())) {}

    // Publishes a clip of `seconds` with English subtitles into the folder `name`.
    void publish(const std::string& name, VideoDetails details, double seconds) {
        QuarloTest::VideoOptions options;
        options.seconds = seconds;
        options.width = 640;
        options.height = 360;
        const auto source = media.path() / (name + ".mp4");
        QuarloTest::MediaFixtures::makeVideo(source, options);
        const auto subtitles = media.path() / (name + ".en.srt");
        writeFileAtomically(subtitles, std::string_view("1\n00:00:00,500 --> 00:00:02,000\nHello there.\n"));
        const Publisher publisher(testPublisherSettings(Destination(bucket, "videos"), work.path(), locatedTools()));
        const Inspection inspection =
            runBlocking(Publisher::inspect(source, publisher.settings().tools, publisher.settings().encoder));
        auto folder = runBlocking(publisher.prepare(inspection, details, AudioLoudness::web,
                                                    {SubtitleTrack{subtitles, "en", SubtitleTrack::Kind::subtitles}},
                                                    std::nullopt, std::nullopt, [](const PublishProgress&) {}));
        runBlocking(publisher.upload(folder, name, std::make_shared<UploadJournal>(), [](const PublishProgress&) {}));
    }

    // Every object of the bucket as a file of `directory` at its key.
    void copyBucket(const std::filesystem::path& directory) {
        for (const auto& key : runBlocking(bucket->listKeys(""))) {
            const auto data = runBlocking(bucket->getObject(key));
            ASSERT_TRUE(data) << key;
            std::filesystem::create_directories((directory / key).parent_path());
            writeFileAtomically(directory / key, *data);
        }
    }

    // Runs worker/test/<script> over the bucket copied into a directory, with the built bundle
    // and the tools' node_modules.
    void runWorkerTest(const std::string& script) {
        TempDir copy;
        copyBucket(copy.path());
        const auto node = findOnSearchPath("node");
        ASSERT_TRUE(node) << "node is not on PATH";
        const std::filesystem::path source(QUARLO_SOURCE_DIR);
        const std::filesystem::path bundle = QUARLO_WORKER_BUNDLE_DIR;
        const ProcessResult result =
            runBlocking(runProcess(*node, {(source / "worker/test" / script).string(), copy.path().string(),
                                           bundle.string(), (source / ".tools").string()}));
        EXPECT_EQ(result.termination, ProcessTermination{}) << result.standardOutput << result.standardError;
        std::cout << result.standardOutput;
    }

    MotoServer& moto;
    std::string bucketName;
    std::shared_ptr<Bucket> bucket;
    TempDir media;
    TempDir work;
};

} // namespace

TEST_F(PageWorkerSite, ServesThePagesOfAPublishedSiteAndPlaysItsVideo) {
    const std::filesystem::path bundle = QUARLO_WORKER_BUNDLE_DIR;
    ASSERT_TRUE(std::filesystem::exists(bundle / "manifest.json"))
        << "the build makes the page Worker bundle in " << bundle;

    publish("harbour-walk",
            VideoDetails("Harbour <walk> & more", "ref-1",
                         "A **bold** walk by the [harbour](https://example.org/map?a=1&b=2).\n"
                         "<script>alert(1)</script> and [click](javascript:alert(1)) stay text.\n\n"
                         "More at https://example.org/more.",
                         VideoVisibility::public_),
            4);
    publish("quiet-corner-x7k2m9p4",
            VideoDetails("Quiet corner", std::nullopt, "Only with the link.", VideoVisibility::unlisted), 2);
    runBlocking(Library(Destination(bucket, "videos"), testUploadOptions()).writeCatalog());

    HomePageSettings home(true, "Harbour Films", true, HomePageSettings::Sort::newest,
                          HomePageSettings::PosterSize::medium);
    EmbedSettings embeds(EmbedSettings::Sites::listed, {*WebOrigin::make("https://allowed.example.test")});
    const SiteSettings site("videos", "watch", *Hostname::make("media.example.test"),
                            *Hostname::make("watch.example.test"), SiteTemplate::auto_, embeds, {}, home,
                            DeployedWorker("quarlo-" + bucketName, *SemanticVersion::parse("1.0.0")), std::nullopt,
                            SiteFonts(), {}, AudioLoudness::web);
    runBlocking(site.write(bucket));
    PlayerSettings player;
    player.ui.controlPanelElements =
        std::vector<std::string>{"play_pause", "time_and_duration", "spacer", "fullscreen"};
    player.ui.enableTooltips = true;
    runBlocking(writePlayerSettings(bucket, player));

    runWorkerTest("site.mjs");
}

TEST_F(PageWorkerSite, TheFirstHomePageOfADataCentreShowsTheCardsOfTenThousandVideosAtOnce) {
    const std::filesystem::path bundle = QUARLO_WORKER_BUNDLE_DIR;
    ASSERT_TRUE(std::filesystem::exists(bundle / "manifest.json"))
        << "the build makes the page Worker bundle in " << bundle;
    // The catalogue of a rebuild and its lists, as writeCatalog writes them, of 10,000 videos:
    // "video-00001" made first, a minute apart, every tenth unlisted.
    std::vector<Catalog::Entry> entries;
    for (int n = 1; n <= 10000; ++n) {
        Catalog::Entry entry;
        const std::string number = std::to_string(n);
        entry.folder = "video-" + std::string(5 - number.size(), '0') + number;
        entry.title = "Harbour clip " + number;
        entry.description = "A walk by the harbour, with the sound of the place.";
        entry.poster = "poster-" + number + ".jpg";
        entry.duration = 60.5;
        entry.created = Timestamp(std::chrono::seconds(1700000000 + 60 * n));
        entry.visibility = n % 10 == 0 ? VideoVisibility::unlisted : VideoVisibility::public_;
        entries.push_back(std::move(entry));
    }
    const Catalog catalog = Catalog::withEntries(std::move(entries));
    const auto etag =
        runBlocking(bucket->putObject(Catalog::key(), RequestBody(catalog.jsonData()), Catalog::objectHeaders()));
    ASSERT_TRUE(etag);
    runBlocking(HomeLists::write(bucket, catalog, *etag, RetryPolicy{}));
    HomePageSettings home(true, "Harbour Films", true, HomePageSettings::Sort::newest,
                          HomePageSettings::PosterSize::medium);
    const SiteSettings site("videos", "watch", *Hostname::make("media.example.test"),
                            *Hostname::make("watch.example.test"), SiteTemplate::auto_,
                            EmbedSettings(EmbedSettings::Sites::any, {}), {}, home,
                            DeployedWorker("quarlo-" + bucketName, *SemanticVersion::parse("1.0.0")), std::nullopt,
                            SiteFonts(), {}, AudioLoudness::web);
    runBlocking(site.write(bucket));

    runWorkerTest("cold_home.mjs");
}
