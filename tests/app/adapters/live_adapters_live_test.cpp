// The live adapters of one site, made by the live factory, on moto's S3 server (behind a proxy
// that can refuse requests) with the real ffmpeg and packager: a clip inspected, its folder
// resolved, published through its events with a poster review, read back through the library;
// a failed upload and its retry; a replacement; the viewers and the page settings.
#include "adapters/core_conversions.h"
#include "adapters/core_library_service.h"
#include "adapters/core_page_service.h"
#include "adapters/live_site_services.h"
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "services/publish_service.h"
#include "services/viewer_service.h"
#include "setup/viewers.h"
#include "site/player_settings.h"
#include "site/site_settings.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "stores/user_presence.h"
#include "support/app/live_site.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"
#include "support/worker_bundle_fixture.h"

#include <gmock/gmock.h>

#include <future>
#include <mutex>

using namespace Quarlo;
namespace Core = QuarloCore;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The events of one publish, in order; a poster review is answered from another thread.
class EventRecorder {
public:
    // Called with each review request on a thread of its own.
    std::function<void(PosterReviewRequest)> answer;

    std::function<void(PublishEvent)> handler() {
        return [this](PublishEvent event) {
            std::lock_guard lock(mutex_);
            if (const auto* review = std::get_if<PublishEvent::ReviewPoster>(&event.value); review && answer)
                answers_.push_back(std::async(std::launch::async, answer, review->request));
            events_.push_back(std::move(event));
        };
    }

    std::vector<PublishEvent> events() {
        std::lock_guard lock(mutex_);
        for (auto& pending : answers_) pending.get();
        answers_.clear();
        return events_;
    }

    template <class Case>
    std::vector<Case> all() {
        std::vector<Case> found;
        for (const auto& event : events())
            if (const auto* value = std::get_if<Case>(&event.value)) found.push_back(*value);
        return found;
    }

    // The event kinds in order, with runs of progress of one stage shown once; the progress of
    // the review stage, which may come before or during the review, is left out.
    std::vector<std::string> outline() {
        std::vector<std::string> kinds;
        for (const auto& event : events()) {
            std::string kind;
            if (std::holds_alternative<PublishEvent::Folder>(event.value))
                kind = "folder";
            else if (const auto* progress = std::get_if<PublishEvent::Progress>(&event.value))
                kind = std::array{"encoding", "packaging", "reviewingPoster",
                                  "uploading"}[static_cast<int>(progress->progress.stage)];
            else if (std::holds_alternative<PublishEvent::ReviewPoster>(event.value))
                kind = "reviewPoster";
            else if (std::holds_alternative<PublishEvent::Built>(event.value))
                kind = "built";
            else
                kind = "uploadLog";
            if (kind != "reviewingPoster" && (kinds.empty() || kinds.back() != kind)) kinds.push_back(kind);
        }
        return kinds;
    }

private:
    std::mutex mutex_;
    std::vector<PublishEvent> events_;
    std::vector<std::future<void>> answers_;
};

// Answers a review with the frame at the sixth sample time.
void answerWithFrame(PosterReviewRequest request) {
    const auto image = Core::runBlocking(request.frames.source->frame(request.frames.sampleTimes.at(5)));
    request.reply->answer(PosterDecision::poster(image));
}

class LiveAdapters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clips = new QuarloTest::TempDir();
        Quarlo::Testing::makeLiveClips(clips->path());
        QuarloTest::MediaFixtures::makeStill(*clips / "large.jpg", 4000, 3000);
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }

    LiveAdapters()
        : proxy(moto.host(), moto.port()), bucketName(moto.newBucket()),
          access(Quarlo::Testing::liveSiteAccess(bucketName, moto)) {
        const LiveSiteOptions options = Quarlo::Testing::liveSiteOptions(home.path(), proxy.port());
        endpoints = options.endpoints;
        services = makeLiveSiteServices(id, false, options);
    }

    std::shared_ptr<Core::Bucket> directBucket() { return Quarlo::Testing::motoBucket(moto, bucketName); }
    void writeSiteSettings() {
        const Core::SiteSettings site("videos", "", *Core::Hostname::make("media.example.com"),
                                      *Core::Hostname::make("watch.example.com"), Core::SiteTemplate::dark,
                                      Core::EmbedSettings::allowAll(), {}, Core::HomePageSettings(),
                                      Core::DeployedWorker("quarlo", *Core::SemanticVersion::parse("1.0.0")),
                                      std::nullopt, Core::SiteFonts::empty(), {}, Core::AudioLoudness::broadcast);
        Core::runBlocking([&]() -> Async<void> { co_await site.write(directBucket()); });
    }
    void put(const std::string& key, const std::string& text) {
        Core::runBlocking([&]() -> Async<void> {
            co_await directBucket()->putObject(key, Core::RequestBody(Core::Bytes(text.begin(), text.end())),
                                               Core::ObjectHeaders{"text/plain", "no-cache", {}});
        });
    }
    std::vector<std::string> keys(const std::string& prefix) {
        return Core::runBlocking(
            [&]() -> Async<std::vector<std::string>> { co_return co_await directBucket()->listKeys(prefix); });
    }

    PublishRequest request(const std::string& name) {
        return PublishRequest{*clips / "harbour-walk.mp4",
                              name,
                              VideoDetails::make("  Harbour walk ", "ref-7", "Along the quay.", Visibility::public_),
                              AudioLoudness::web,
                              access,
                              std::nullopt,
                              std::chrono::seconds(60),
                              UploadTuning{ParallelUploads::four, UploadPartSize::mib5},
                              nullptr,
                              {},
                              std::nullopt};
    }

    PublishedVideo publish(const PublishRequest& made, EventRecorder& recorder) {
        return Core::runBlocking(services.publish->publish(made, recorder.handler()));
    }

    std::vector<LibraryEntry> library() { return Core::runBlocking(services.library->readLibrary(access, nullptr)); }

    static inline QuarloTest::TempDir* clips = nullptr;
    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    QuarloTest::FaultProxy proxy;
    std::string bucketName;
    QuarloTest::TempDir home;
    SiteID id = SiteID::make();
    LiveEndpoints endpoints;
    SiteServices services;
    BucketAccess access;
};

} // namespace

TEST_F(LiveAdapters, PublishesAClipThroughItsEventsAndReadsItBackFromTheLibrary) {
    const VideoInspection inspection = Core::runBlocking(services.publish->inspect(*clips / "harbour-walk.mp4"));
    EXPECT_EQ(inspection.suggestedName, "harbour-walk");
    EXPECT_EQ(inspection.picture, (VideoInspection::Picture{320, 240, 25, false}));
    EXPECT_NEAR(inspection.duration, 2, 0.1);
    EXPECT_EQ(inspection.audioChannels, 2);
    EXPECT_THAT(inspection.rungs, ElementsAre("360"));
    EXPECT_THAT(inspection.audioRenditions, ElementsAre("stereo"));
    EXPECT_GT(inspection.estimatedBytes, 0u);

    put("videos/harbour-walk/x.txt", "taken");
    put("videos/harbour-walk-1/master.m3u8", "taken");
    EXPECT_EQ(Core::runBlocking(services.publish->resolveFolder("harbour-walk", access)),
              (ResolvedFolder{"harbour-walk", "harbour-walk-2", "videos/harbour-walk-2/"}));
    EXPECT_EQ(
        QuarloTest::thrownText([&] { Core::runBlocking(services.publish->resolveFolder("Harbour--walk", access)); }),
        "“Harbour--walk” is not a valid name: use lowercase letters, digits and single hyphens");

    EventRecorder recorder;
    recorder.answer = answerWithFrame;
    const PublishedVideo published = publish(request("harbour-walk"), recorder);
    EXPECT_EQ(published.folderPrefix, "videos/harbour-walk-2/");
    EXPECT_EQ(published.hlsKey, "videos/harbour-walk-2/master.m3u8");
    EXPECT_EQ(published.dashKey, "videos/harbour-walk-2/manifest.mpd");
    EXPECT_GT(published.fileCount, 5);
    EXPECT_FALSE(published.replacementProblem);

    EXPECT_THAT(recorder.outline(),
                ElementsAre("folder", "encoding", "packaging", "reviewPoster", "built", "uploading"));
    EXPECT_EQ(recorder.all<PublishEvent::Folder>().front().folder.name, "harbour-walk-2");
    const auto progress = recorder.all<PublishEvent::Progress>();
    EXPECT_EQ(progress.back().progress.stage, JobProgress::Stage::uploading);
    EXPECT_EQ(progress.back().progress.uploadedBytes, progress.back().progress.uploadTotalBytes);
    EXPECT_EQ(published.uploadedBytes, progress.back().progress.uploadTotalBytes);

    const auto review = recorder.all<PublishEvent::ReviewPoster>().at(0).request;
    ASSERT_TRUE(std::holds_alternative<PosterSelection::Selected>(review.selection.value));
    EXPECT_FALSE(review.current);
    EXPECT_EQ(review.reply->fallback(),
              PosterDecision::poster(std::get<PosterSelection::Selected>(review.selection.value).image));
    EXPECT_EQ(review.frames.sampleTimes, posterSampleTimes(review.frames.duration));
    const auto answered = std::get<PosterDecision::Poster>(Core::runBlocking(review.reply->decision()).value).image;
    EXPECT_EQ(answered.time, review.frames.sampleTimes.at(5));

    const auto entries = library();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [](const LibraryEntry& e) { return e.folder == "harbour-walk-2"; });
    ASSERT_NE(entry, entries.end());
    EXPECT_TRUE(entry->isComplete);
    const VideoRecord* record = entry->metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->details, VideoDetails::make("Harbour walk", "ref-7", "Along the quay.", Visibility::public_));
    ASSERT_TRUE(record->poster);
    EXPECT_EQ(record->poster->name, answered.name);
    EXPECT_EQ(record->audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_EQ(Core::runBlocking(services.library->cachedLibrary(access)), std::optional(entries));
    const auto thumbnail = Core::runBlocking(services.library->posterThumbnail(*entry, 100, access));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(Core::Poster::fromJPEG(*thumbnail).width, 100);

    // A 4000 × 3000 poster fits inside the 1920 × 1080 box of the tallest H.264 rung.
    const LibraryEntry changed =
        Core::runBlocking(services.library->setPosterFromFile(*entry, *clips / "large.jpg", access));
    ASSERT_TRUE(changed.metadataFile.record()->poster);
    EXPECT_EQ(changed.metadataFile.record()->poster->height, 1080);
    EXPECT_EQ(changed.metadataFile.record()->poster->width, 1440);

    const MovedVideo moved = Core::runBlocking(services.library->moveToNewLink(
        changed, VideoDetails::make("Harbour walk", std::nullopt, std::nullopt, Visibility::unlisted), std::nullopt,
        access));
    EXPECT_THAT(moved.entry.folder, ::testing::MatchesRegex("harbour-walk-[a-z0-9]{8}"));
    EXPECT_FALSE(moved.oldFolderProblem);
    EXPECT_TRUE(keys("videos/harbour-walk-2/").empty());
    EXPECT_EQ(
        Core::runBlocking(services.library->readEntry(moved.entry, access)).metadataFile.record()->details.visibility(),
        Visibility::unlisted);

    services.library->clearCache();
    EXPECT_EQ(Core::runBlocking(services.library->cachedLibrary(access)), std::nullopt);
}

TEST_F(LiveAdapters, APublishedVideoGivesItsFramesFromItsRenditionsOnTheMediaHost) {
    EventRecorder recorder;
    recorder.answer = [](PosterReviewRequest request) { request.reply->answer(request.reply->fallback()); };
    publish(request("quay"), recorder);

    // The media host serves the bucket's objects over TLS.
    const auto& certificate = QuarloTest::mediaHostCertificate();
    QuarloTest::StandInServer mediaHost(certificate.certificate.certificate, certificate.certificate.privateKey);
    mediaHost.route("GET", "/(.*)", [this](const QuarloTest::RecordedRequest& request) {
        const std::string key = request.path.substr(1);
        const auto data = Core::runBlocking(
            [&]() -> Async<std::optional<Core::Bytes>> { co_return co_await directBucket()->getObject(key); });
        if (!data) return QuarloTest::StandInResponse{404, {}, ""};
        return QuarloTest::StandInResponse{
            200, {{"Content-Type", "application/octet-stream"}}, std::string(data->begin(), data->end())};
    });
    LiveEndpoints reaching = endpoints;
    reaching.session.caFile = certificate.ca.certificate();
    reaching.session.connectTo[std::string(QuarloTest::testMediaHost) + ":443"] =
        "127.0.0.1:" + std::to_string(mediaHost.port());
    auto pipeline = std::make_shared<CorePipeline>(reaching);
    pipeline->toolsDirectory = fs::path(QUARLO_SOURCE_DIR) / ".tools" / "bin";
    CoreLibraryService library(pipeline, std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    BucketAccess onMediaHost = access;
    onMediaHost.site.mediaHost = *Hostname::parse(QuarloTest::testMediaHost);

    LibraryEntry entry = Core::runBlocking(library.readLibrary(onMediaHost, nullptr)).at(0);
    const VideoFrames frames = Core::runBlocking(library.posterFrames(entry, onMediaHost));
    EXPECT_EQ(frames.duration, *entry.metadataFile.record()->duration);
    EXPECT_EQ(frames.sampleTimes, posterSampleTimes(frames.duration));
    const PosterImage frame = Core::runBlocking(frames.source->frame(1.0));
    EXPECT_EQ(frame.time, 1.0);
    EXPECT_EQ(frame.height, 240);
    EXPECT_EQ(Core::runBlocking(frames.source->thumbnail(frames.sampleTimes[0])).height, 240);
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(frames.source->frame(-2)); }),
              "-2 s is not a valid frame time.");
    const PosterImage chosen = Core::runBlocking(frames.source->posterFromImage(*clips / "large.jpg"));
    EXPECT_EQ(chosen.height, 1080);
    EXPECT_FALSE(chosen.time);

    // Without a duration in its record, the length comes from the tallest rendition's playlist.
    entry = LibraryEntry::make(entry.folder, entry.prefix, LibraryEntry::MetadataFile::missing(), true);
    EXPECT_NEAR(Core::runBlocking(library.posterFrames(entry, onMediaHost)).duration, 2, 0.1);
}

TEST_F(LiveAdapters, AFailedUploadSendsItsJournalAndTheRetryUploadsTheBuiltVideoAgain) {
    // Every media file is refused; the claim of the folder and the clean-up pass.
    proxy.failAfter(
        0,
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.find("video.json") == std::string::npos;
        },
        403);
    EventRecorder recorder;
    recorder.answer = [](PosterReviewRequest request) { request.reply->answer(request.reply->fallback()); };
    const PublishRequest first = request("quay");
    EXPECT_THAT(QuarloTest::thrownText([&] { publish(first, recorder); }), HasSubstr("The storage refused access"));
    const auto outline = recorder.outline();
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.back(), "uploadLog");
    EXPECT_EQ(std::count(outline.begin(), outline.end(), "uploadLog"), 1);
    const auto log = recorder.all<PublishEvent::UploadLog>().at(0).lines;
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), HasSubstr("upload stopped"));
    EXPECT_TRUE(keys("videos/quay/").empty());

    proxy.heal();
    PublishRequest retry = first;
    retry.built = recorder.all<PublishEvent::Built>().at(0).video;
    EventRecorder again;
    const PublishedVideo published = publish(retry, again);
    EXPECT_THAT(again.outline(), ElementsAre("folder", "uploading"));
    EXPECT_EQ(published.folderPrefix, "videos/quay/");
    EXPECT_TRUE(library().at(0).isComplete);
}

TEST_F(LiveAdapters, AReviewDecisionNamingAForeignImageFailsThePublish) {
    EventRecorder recorder;
    recorder.answer = [](PosterReviewRequest request) {
        request.reply->answer(PosterDecision::poster(PosterImage{"poster-0badf00d.jpg", {}, 10, 10, std::nullopt}));
    };
    EXPECT_EQ(QuarloTest::thrownText([&] { publish(request("quay"), recorder); }),
              "The poster “poster-0badf00d.jpg” does not come from this video.");
    EXPECT_TRUE(recorder.all<PublishEvent::UploadLog>().empty());
}

TEST_F(LiveAdapters, AReplacementKeepsTheFolderAndFallsBackOnTheCurrentPoster) {
    EventRecorder publishing;
    publishing.answer = answerWithFrame;
    publish(request("quay"), publishing);
    const LibraryEntry entry = library().at(0);
    const std::string posterName = entry.metadataFile.record()->poster->name;

    PublishRequest replacing = request("another-name");
    replacing.source = *clips / "new.mp4";
    replacing.replacement = VideoReplacementRequest{entry, {}};
    replacing.posterReviewTimeLimit = std::chrono::seconds(0);
    EventRecorder recorder;
    const PublishedVideo replaced = publish(replacing, recorder);
    EXPECT_FALSE(replaced.replacementProblem);
    EXPECT_EQ(replaced.folderPrefix, "videos/quay/");

    EXPECT_EQ(recorder.all<PublishEvent::Folder>().at(0).folder,
              (ResolvedFolder{"another-name", "quay", "videos/quay/"}));
    EXPECT_THAT(recorder.outline(), ::testing::Contains("built"));
    const auto review = recorder.all<PublishEvent::ReviewPoster>().at(0).request;
    ASSERT_TRUE(review.current);
    EXPECT_EQ(review.current->name, posterName);
    EXPECT_EQ(review.reply->fallback(), PosterDecision::poster(*review.current));

    const LibraryEntry now = Core::runBlocking(services.library->readEntry(entry, access));
    const VideoRecord* record = now.metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_NEAR(record->duration.value_or(0), 3, 0.1);
    EXPECT_EQ(record->details.title(), "Harbour walk");
    EXPECT_EQ(record->poster->name, posterName);
    EXPECT_EQ(record->size, (VideoSize{256, 144}));
}

TEST_F(LiveAdapters, TheSubtitlesOfAPublishedVideoChangeAndAFailedDeletionIsAProblemText) {
    for (const auto& [name, line] :
         {std::pair<std::string, std::string>{"en.vtt", "Hello."}, {"fr.vtt", "Bonjour."}, {"de.vtt", "Hallo."}})
        Core::writeFileAtomically(home.path() / name, "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\n" + line + "\n");
    PublishRequest made = request("quay");
    made.subtitles = {VideoSubtitle{home.path() / "en.vtt", "en", 1}, VideoSubtitle{home.path() / "fr.vtt", "fr", 1}};
    made.posterReviewTimeLimit = std::chrono::seconds(0);
    EventRecorder recorder;
    publish(made, recorder);
    const LibraryEntry entry = library().at(0);
    const std::vector<LibrarySubtitle> published = Core::runBlocking(services.library->readSubtitles(entry, access));
    ASSERT_EQ(published.size(), 2u);

    LibrarySubtitleChange change;
    change.removed = {published[0]};
    change.replaced = {
        LibrarySubtitleChange::Replacement{published[1], VideoSubtitle{home.path() / "de.vtt", "de", 1}}};
    change.added = {VideoSubtitle{home.path() / "en.vtt", "en", 1}};
    const auto [tracks, problem] = Core::runBlocking(services.library->changeSubtitles(change, entry, access));
    EXPECT_FALSE(problem);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_THAT(tracks[0].baseName, ::testing::MatchesRegex("r-[a-z0-9]{8}/s_de"));
    EXPECT_EQ(tracks[0].language, "de");
    EXPECT_EQ(tracks[1].baseName, tracks[0].baseName.substr(0, 11) + "s_en");
    EXPECT_EQ(tracks[1].name, "English");
    EXPECT_EQ(Core::runBlocking(services.library->readSubtitles(entry, access)), tracks);
    const auto left = keys("videos/quay/");
    EXPECT_THAT(left, ::testing::Not(::testing::Contains("videos/quay/s_en.vtt")));
    EXPECT_THAT(left, ::testing::Not(::testing::Contains("videos/quay/s_fr.vtt")));

    // The old files cannot be deleted: the change stands and says so.
    proxy.failAfter(
        0,
        [](const std::string& method, const std::string& target) {
            return method == "POST" && target.find("delete") != std::string::npos;
        },
        403);
    LibrarySubtitleChange removal;
    removal.removed = {tracks[1]};
    const auto [after, leftover] = Core::runBlocking(services.library->changeSubtitles(removal, entry, access));
    proxy.heal();
    EXPECT_EQ(after, std::vector<LibrarySubtitle>{tracks[0]});
    ASSERT_TRUE(leftover);
    EXPECT_THAT(*leftover, HasSubstr("The storage refused access"));
    EXPECT_THAT(keys("videos/quay/"), ::testing::Contains("videos/quay/" + tracks[1].baseName + ".vtt"));
}

TEST_F(LiveAdapters, ViewersAreInvitedRenewedAndRemovedWithTheirErrorsMapped) {
    const auto& viewers = services.viewers;
    const ViewerLink invited = Core::runBlocking(viewers->inviteViewer("Ada", access));
    EXPECT_EQ(invited.viewer.name, "Ada");
    EXPECT_TRUE(std::holds_alternative<ViewerEntry::Invited>(invited.viewer.state));
    EXPECT_EQ(invited.url.host(), "watch.example.com");
    EXPECT_EQ(Core::runBlocking(viewers->listViewers(access)), std::vector{invited.viewer});

    const ViewerLink renewed = Core::runBlocking(viewers->renewLink(invited.viewer, access));
    EXPECT_NE(renewed.url, invited.url);
    EXPECT_NE(renewed.viewer.revision, invited.viewer.revision);
    // The listed revision no longer matches.
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(viewers->renewLink(invited.viewer, access)); }),
              ViewerServiceError::changedElsewhere().description());

    // A record of a newer version.
    const auto newer = Core::ViewerID::random();
    put(Core::viewerKey(newer), R"({"version": 2, "name": "Future"})");
    const auto listed = Core::runBlocking(viewers->listViewers(access));
    const auto unreadable =
        std::find_if(listed.begin(), listed.end(), [&](const ViewerEntry& e) { return e.id == newer.text(); });
    ASSERT_NE(unreadable, listed.end());
    EXPECT_TRUE(std::holds_alternative<ViewerEntry::Unreadable>(unreadable->state));
    EXPECT_EQ(unreadable->name, "");
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(viewers->renewLink(*unreadable, access)); }),
              ViewerServiceError::unreadable().description());

    ViewerEntry bad = renewed.viewer;
    bad.id = "not an id";
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(viewers->removeViewer(bad, access)); }),
              "“not an id” is not a viewer ID.");

    Core::runBlocking(viewers->removeViewer(renewed.viewer, access));
    EXPECT_EQ(Core::runBlocking(viewers->listViewers(access)).size(), 1u);
}

TEST_F(LiveAdapters, PageSettingsAreReadAndThePlayerFileKeepsWhatTheOptionsDoNotCover) {
    const auto& page = services.page;
    EXPECT_EQ(QuarloTest::thrownText([&] { Core::runBlocking(page->readPageSettings(access)); }),
              PageServiceError(PageServiceError::Kind::noSiteSettings).description());

    writeSiteSettings();
    put("_quarlo/player.json", R"({"version": 1, "autoplay": true, "ui": {"rewindRates": [2, 4]}})");

    PageSettings settings = Core::runBlocking(page->readPageSettings(access));
    EXPECT_EQ(settings.template_, PageTemplateChoice::dark);
    EXPECT_FALSE(settings.customTemplate);
    EXPECT_TRUE(settings.player.autoplay);
    EXPECT_TRUE(settings.playerFileHasOtherSettings);
    EXPECT_EQ(
        QuarloTest::thrownText([&] { Core::runBlocking(page->exportTemplate(PageTemplateChoice::custom, access)); }),
        PageServiceError(PageServiceError::Kind::noCustomTemplate).description());

    PlayerOptions options = settings.player;
    options.loop = true;
    options.seekBarColors[SeekBarPart::played] = "rgb(255, 0, 0)";
    EXPECT_EQ(Core::runBlocking(page->savePlayerOptions(settings.player, options, access)), options);
    settings = Core::runBlocking(page->readPageSettings(access));
    EXPECT_EQ(settings.player, options);
    EXPECT_TRUE(settings.playerFileHasOtherSettings);

    Core::runBlocking(page->resetPlayerFile(access));
    settings = Core::runBlocking(page->readPageSettings(access));
    EXPECT_EQ(settings.player, PlayerOptions::defaults());
    EXPECT_FALSE(settings.playerFileHasOtherSettings);

    EXPECT_EQ(Core::runBlocking(page->latestPage(access)), std::nullopt);
    // The newest complete folder by its creation date; an unfinished one does not count.
    const auto record = [](int day) {
        const auto date = std::chrono::system_clock::time_point(std::chrono::hours(24 * (20000 + day)));
        const Core::VideoMetadata metadata(
            Core::VideoDetails("A", std::nullopt, std::nullopt, Core::VideoVisibility::public_), std::nullopt, 2.0,
            std::nullopt, date, date, std::nullopt);
        const auto data = metadata.jsonData();
        return std::string(data.begin(), data.end());
    };
    for (const auto& [folder, day, complete] :
         {std::tuple{"zebra", 1, true}, {"middle", 3, true}, {"unfinished", 9, false}}) {
        put(std::string("videos/") + folder + "/video.json", record(day));
        if (complete) put(std::string("videos/") + folder + "/master.m3u8", "#EXTM3U\n");
    }
    const auto latest = Core::runBlocking(page->latestPage(access));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->buffer(), "https://watch.example.com/middle");
}

TEST_F(LiveAdapters, TheDesignIsSavedAndTemplatesComeFromTheBucketOrTheWorkerBundle) {
    writeSiteSettings();
    EXPECT_EQ(QuarloTest::thrownText(
                  [&] { Core::runBlocking(services.page->exportTemplate(PageTemplateChoice::light, access)); }),
              PageServiceError(PageServiceError::Kind::noWorkerBundle).description());
    PageSiteChanges foreignFont;
    foreignFont.hostedFont =
        PageHostedFontChange{PageHostedFontChange::Replace{std::make_shared<PreparedFont>("X", std::any(1))}};
    EXPECT_EQ(QuarloTest::thrownText(
                  [&] { Core::runBlocking(services.page->savePage(foreignFont, UploadTuning{}, access)); }),
              PageServiceError(PageServiceError::Kind::unreadableFont).description());

    const fs::path worker = QuarloTest::writeWorkerBundle(home.path() / "Worker");
    CorePageService page(std::make_shared<CorePipeline>(endpoints), worker, nullptr);
    EXPECT_EQ(Core::runBlocking(page.exportTemplate(PageTemplateChoice::light, access)), "<html>{{title}}</html>\n");

    PageSiteChanges changes;
    changes.template_ = PageTemplateChoice::custom;
    changes.templateFile = TemplateCandidate{"mine.html", "<html>{{head}}{{player}}</html>", {}, {}};
    changes.fontNames = PageFontNames{std::nullopt, std::nullopt, std::nullopt};
    changes.stylesheets =
        std::vector{PageStylesheet{"https://fonts.example.com/a.css", {"Lora"}, {"https://fonts.example.com"}}};
    const PageSavedSite saved = Core::runBlocking(page.savePage(changes, UploadTuning{}, access));
    EXPECT_EQ(saved.template_, PageTemplateChoice::custom);
    ASSERT_TRUE(saved.customTemplate);
    EXPECT_EQ(saved.customTemplate->fileName, "mine.html");
    EXPECT_EQ(saved.fonts.stylesheets, *changes.stylesheets);
    EXPECT_EQ(Core::runBlocking(page.exportTemplate(PageTemplateChoice::custom, access)),
              "<html>{{head}}{{player}}</html>");
    const PageSettings settings = Core::runBlocking(page.readPageSettings(access));
    EXPECT_EQ(settings.template_, PageTemplateChoice::custom);
    EXPECT_EQ(settings.customTemplate, saved.customTemplate);
    EXPECT_EQ(settings.fonts, saved.fonts);
}

TEST_F(LiveAdapters, TheFactoryStoresTheSiteInItsKeychainItemsAndMovesTheEarlierSetupToken) {
    const R2Credentials credentials{"id", "key", "secret", std::nullopt};
    services.credentials->saveCredentials(credentials);
    KeychainCredentialStore direct(
        KeychainItem{"quarlo", "r2-credentials/" + id.value},
        std::make_shared<SystemKeychain>(std::make_shared<Quarlo::Testing::AllowingPrompt>()));
    EXPECT_EQ(direct.loadCredentials(), credentials);
    EXPECT_EQ(services.cacheFolder, home.path() / "caches" / "sites" / id.value);
    services.credentials->deleteCredentials();

    auto keychain = std::make_shared<SystemKeychain>(std::make_shared<Quarlo::Testing::AllowingPrompt>());
    KeychainSetupTokenStore(KeychainItem{"quarlo", "setup-token"}, keychain).saveToken(SetupToken{"earlier-token"});
    LiveSiteOptions options;
    options.keychain = keychain;
    options.defaults = UserDefaults::standard();
    options.appCaches = home.path() / "caches";
    const SiteID legacy = SiteID::make();
    const SiteServices moved = makeLiveSiteServices(legacy, true, options);
    EXPECT_EQ(Core::runBlocking(moved.setupToken->readToken(SetupTokenPurpose::checkSite)),
              SetupToken{"earlier-token"});
    KeychainSetupTokenStore own(KeychainItem{"quarlo", "setup-token/" + legacy.value}, keychain);
    EXPECT_TRUE(own.hasToken());
    EXPECT_FALSE(KeychainSetupTokenStore(KeychainItem{"quarlo", "setup-token"}, keychain).hasToken());
    own.deleteToken();
}
