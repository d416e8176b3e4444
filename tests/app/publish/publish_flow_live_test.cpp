// The publish flow of a site workspace on the live services: moto's S3 server behind a proxy
// that can refuse requests, the real ffmpeg and packager and the keyring. Driven through the
// workspace's model on the main thread, which only spins its event loop while work runs.
#include "platform/tasks.h"
#include "publish/frame_chooser_model.h"
#include "services/library_service.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "workspace/site_workspace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <mutex>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;
namespace Core = QuarloCore;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Waits for core work without blocking the main thread: the work runs on the core pool while
// the event loop spins.
template <class F>
auto awaitCore(F make) -> Core::detail::AsyncValue<F> {
    using T = Core::detail::AsyncValue<F>;
    auto outcome = std::make_shared<std::optional<Core::Outcome<T>>>();
    auto mutex = std::make_shared<std::mutex>();
    Core::spawnTask([make]() -> Async<T> { co_return co_await make(); },
                    [outcome, mutex](Core::Outcome<T> done) {
                        std::lock_guard lock(*mutex);
                        *outcome = std::move(done);
                    });
    const bool ended = processUntil(
        [&] {
            std::lock_guard lock(*mutex);
            return outcome->has_value();
        },
        60s);
    if (!ended) throw std::runtime_error("the core work did not end");
    std::lock_guard lock(*mutex);
    return (*outcome)->get();
}

// The workspace's screens as they change, one word each ("publishing" with its stage), with
// repeats of one word shown once, and the progress it showed.
class ScreenTrace {
public:
    void record(const Screen& screen) {
        std::string word;
        if (screen.is<Screen::Inspecting>())
            word = "inspecting";
        else if (screen.is<ConfirmState>())
            word = "confirm";
        else if (screen.is<ReplacementConfirmState>())
            word = "confirmReplacement";
        else if (const auto* publishing = screen.as<PublishingState>()) {
            word = "publishing";
            if (publishing->progress) {
                progress.push_back(*publishing->progress);
                word += std::array{":encoding", ":packaging", ":reviewingPoster",
                                   ":uploading"}[static_cast<int>(publishing->progress->stage)];
            }
        } else if (screen.is<PosterReviewState>())
            word = "review";
        else if (screen.is<PublishedState>())
            word = "published";
        else if (screen.is<Failure>())
            word = "failed";
        else
            word = "start";
        if (words.empty() || words.back() != word) words.push_back(word);
    }
    void clear() {
        words.clear();
        progress.clear();
    }
    // Whether `first` shows before `second`.
    bool showsBefore(const std::string& first, const std::string& second) const {
        const auto a = std::find(words.begin(), words.end(), first);
        const auto b = std::find(words.begin(), words.end(), second);
        return a != words.end() && b != words.end() && a < b;
    }

    std::vector<std::string> words;
    std::vector<JobProgress> progress;
};

// The longest time the event loop went without turning while it was watched.
class Heartbeat {
public:
    Heartbeat() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(10);
    }
    std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

class LivePublishFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clips = new QuarloTest::TempDir();
        makeLiveClips(clips->path());
        QuarloTest::MediaFixtures::makeStill(*clips / "still.jpg", 640, 360);
        std::ofstream(*clips / "harbour-walk.en.vtt") << "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nAlong the quay.\n";
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }

    static SiteSettings siteIn(const std::string& bucket) {
        return SiteSettings{.accountID = "account",
                            .bucket = bucket,
                            .folderPath = "videos",
                            .mediaHost = *Hostname::parse("media.example.com"),
                            .pageHost = *Hostname::parse("watch.example.com"),
                            .audioLoudness = AudioLoudness::web};
    }

    LivePublishFlow()
        : proxy(moto.host(), moto.port()), bucketName(moto.newBucket()),
          local{.id = id, .settings = siteIn(bucketName)} {
        services = makeLiveSiteServices(id, false, liveSiteOptions(home.path(), proxy.port()));
        services.credentials->saveCredentials(
            R2Credentials{"token-id", moto.accessKeyID(), moto.secretAccessKey(), std::nullopt});
    }
    ~LivePublishFlow() override {
        if (workspace) QuarloTest::waitForCatalogue(*workspace);
        workspace.reset();
        services.credentials->deleteCredentials();
    }

    SiteWorkspace& make(ContinuousClock::duration posterReviewTimeLimit) {
        SiteWorkspace::Host host{
            .computerName = "Studio",
            .appVersion = "1.0 (1)",
            .macSettings = [] { return LocalSettings{}; },
            .recordUploadRate = [this](double rate) { uploadRates.push_back(rate); },
        };
        workspace = std::make_unique<SiteWorkspace>(local, services, nullptr, std::move(host),
                                                    SiteWorkspace::defaultNameCheckDelay, posterReviewTimeLimit);
        // The keychain is read on the core pool first.
        EXPECT_TRUE(processUntil([&] { return !workspace->isReadingCredentials(); }));
        QObject::connect(workspace->flow(), &PublishFlow::screenChanged,
                         [this] { trace.record(workspace->flow()->screen()); });
        return *workspace;
    }

    BucketAccess access() const { return BucketAccess{local.settings, *services.credentials->loadCredentials()}; }
    std::shared_ptr<Core::Bucket> directBucket() const { return motoBucket(moto, bucketName); }
    std::vector<std::string> keys(const std::string& prefix) const {
        auto bucket = directBucket();
        return awaitCore([bucket, prefix] { return bucket->listKeys(prefix); });
    }
    void put(const std::string& key, const std::string& text) const {
        auto bucket = directBucket();
        awaitCore([bucket, key, text] {
            return bucket->putObject(key, Core::RequestBody(Core::Bytes(text.begin(), text.end())),
                                     Core::ObjectHeaders{"text/plain", "no-cache", {}});
        });
    }
    LibraryEntry entry(const std::string& folder) {
        auto library = services.library;
        const auto entries = awaitCore([library, a = access()] { return library->readLibrary(a, nullptr); });
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.folder == folder; });
        if (found == entries.end()) throw std::runtime_error("no video “" + folder + "” in the library");
        return *found;
    }

    template <class State>
    const State* screenAs() const {
        return workspace->flow()->screen().as<State>();
    }
    bool nameResolved() const {
        const auto* confirm = screenAs<ConfirmState>();
        return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
    }
    bool ended() const {
        return workspace->flow()->screen().is<PublishedState>() || workspace->flow()->screen().is<Failure>() ||
               workspace->flow()->screen().is<Screen::Start>();
    }
    // Opens the clip and waits for its confirm page with the checked name.
    void openToResolvedName(SiteWorkspace& site, std::vector<fs::path> files = {}) {
        if (files.empty()) files = {*clips / "harbour-walk.mp4"};
        ASSERT_TRUE(site.flow()->open(files));
        EXPECT_TRUE(site.flow()->screen().is<Screen::Inspecting>());
        ASSERT_TRUE(processUntil([&] { return nameResolved() || site.flow()->screen().is<Failure>(); }, 30s));
        ASSERT_TRUE(nameResolved()) << screenAs<Failure>()->message;
    }
    void waitForEnd() {
        ASSERT_TRUE(processUntil([&] { return ended(); }, 60s)) << "the job did not end";
    }
    void waitForReview() {
        ASSERT_TRUE(processUntil([&] { return screenAs<PosterReviewState>() || ended(); }, 60s));
        ASSERT_TRUE(screenAs<PosterReviewState>()) << ::testing::PrintToString(trace.words);
    }
    const PublishedState& published() const {
        const auto* state = screenAs<PublishedState>();
        if (!state) {
            const auto* failure = screenAs<Failure>();
            throw std::runtime_error(failure ? failure->title + ": " + failure->message : "not published");
        }
        return *state;
    }

    static inline QuarloTest::TempDir* clips = nullptr;
    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    QuarloTest::FaultProxy proxy;
    std::string bucketName;
    QuarloTest::TempDir home;
    SiteID id = SiteID::make();
    SiteServices services;
    LocalSite local;
    std::vector<double> uploadRates;
    ScreenTrace trace;
    std::unique_ptr<SiteWorkspace> workspace;
};

} // namespace

TEST_F(LivePublishFlow, TakesAClipFromOpeningToPublishedWithItsLinksAndTheReviewFallingBack) {
    put("videos/harbour-walk/video.json", "taken");
    Heartbeat heartbeat;
    auto& site = make(300ms);
    QSignalSpy changes(site.flow(), &PublishFlow::screenChanged);

    ASSERT_TRUE(site.flow()->open({*clips / "harbour-walk.mp4"}));
    ASSERT_TRUE(processUntil([&] { return screenAs<ConfirmState>() || ended(); }, 30s));
    const auto* confirm = screenAs<ConfirmState>();
    ASSERT_TRUE(confirm) << ::testing::PrintToString(trace.words);
    EXPECT_EQ(confirm->name, "harbour-walk");
    EXPECT_EQ(confirm->inspection.picture, (VideoInspection::Picture{320, 240, 25, false}));
    EXPECT_EQ(confirm->audioLoudness.selection, AudioLoudness::web);
    // The folder is checked only after the pause, and the taken name is skipped.
    EXPECT_EQ(confirm->nameStatus, ConfirmState::NameStatus::checking());
    QElapsedTimer checking;
    checking.start();
    ASSERT_TRUE(processUntil([&] { return nameResolved(); }, 30s));
    EXPECT_GE(checking.elapsed(), 350);
    EXPECT_EQ(screenAs<ConfirmState>()->nameStatus, ConfirmState::NameStatus::resolved(ResolvedFolder{
                                                        "harbour-walk", "harbour-walk-1", "videos/harbour-walk-1/"}));

    site.flow()->setTitle("Harbour walk");
    site.flow()->setReference("ref-7");
    site.flow()->publish();
    ASSERT_TRUE(site.flow()->screen().is<PublishingState>());
    EXPECT_FALSE(site.flow()->canOpenVideo());

    waitForReview();
    const PosterReviewState review = *screenAs<PosterReviewState>();
    EXPECT_TRUE(review.isCountingDown);
    EXPECT_EQ(review.job.folder->name, "harbour-walk-1");
    EXPECT_FALSE(review.request.current);
    const auto* selected = std::get_if<PosterSelection::Selected>(&review.request.selection.value);
    ASSERT_TRUE(selected);
    EXPECT_EQ(review.poster, selected->image);

    // Unanswered, the review ends with its time limit and the job uploads the selected frame.
    waitForEnd();
    const PublishedState& done = published();
    EXPECT_FALSE(done.isReplacement);
    EXPECT_EQ(done.links.page.buffer(), "https://watch.example.com/harbour-walk-1");
    EXPECT_THAT(std::string(done.links.embed.buffer()), HasSubstr("watch.example.com"));
    EXPECT_THAT(std::string(done.links.embed.buffer()), HasSubstr("harbour-walk-1"));
    EXPECT_EQ(done.links.hls.buffer(), "https://media.example.com/videos/harbour-walk-1/master.m3u8");
    EXPECT_EQ(done.links.dash.buffer(), "https://media.example.com/videos/harbour-walk-1/manifest.mpd");
    EXPECT_TRUE(site.flow()->canOpenVideo());

    EXPECT_TRUE(trace.showsBefore("publishing:encoding", "review")) << ::testing::PrintToString(trace.words);
    EXPECT_TRUE(trace.showsBefore("review", "publishing:uploading")) << ::testing::PrintToString(trace.words);
    EXPECT_EQ(trace.words.back(), "published");
    const auto uploading = std::find_if(trace.progress.rbegin(), trace.progress.rend(),
                                        [](const JobProgress& p) { return p.stage == JobProgress::Stage::uploading; });
    ASSERT_NE(uploading, trace.progress.rend());
    EXPECT_GT(uploading->uploadTotalBytes, 0u);
    EXPECT_EQ(done.video.uploadedBytes, uploading->uploadTotalBytes);
    EXPECT_GT(changes.count(), 5);
    if (done.video.uploadRate) EXPECT_EQ(uploadRates, std::vector{*done.video.uploadRate});

    const auto stored = keys("videos/harbour-walk-1/");
    EXPECT_THAT(stored, Contains(done.video.hlsKey));
    EXPECT_THAT(stored, Contains(done.video.dashKey));
    const LibraryEntry entry = this->entry("harbour-walk-1");
    EXPECT_TRUE(entry.isComplete);
    const VideoRecord* record = entry.metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->details.title(), "Harbour walk");
    EXPECT_EQ(record->details.reference(), "ref-7");
    ASSERT_TRUE(record->poster);
    EXPECT_EQ(record->poster->name, selected->image.name);
    EXPECT_THAT(stored, Contains("videos/harbour-walk-1/" + selected->image.name));
    // The taken folder is left as it was.
    EXPECT_EQ(keys("videos/harbour-walk/"), std::vector<std::string>{"videos/harbour-walk/video.json"});

    // The event loop kept turning throughout: encoding, packaging and uploading ran elsewhere.
    EXPECT_LT(heartbeat.longest(), 1500ms);
}

TEST_F(LivePublishFlow, AHeldReviewOutlastsItsTimeLimitAndTakesTheChangedPoster) {
    auto& site = make(800ms);
    openToResolvedName(site);
    site.flow()->publish();
    waitForReview();
    site.flow()->stopPosterCountdown();
    EXPECT_FALSE(screenAs<PosterReviewState>()->isCountingDown);
    processFor(1500ms);
    ASSERT_TRUE(screenAs<PosterReviewState>()) << "the held review ended";

    // An image file first, then a frame chosen from the video replaces it.
    site.flow()->choosePosterFile(*clips / "still.jpg");
    EXPECT_EQ(screenAs<PosterReviewState>()->imageStatus, PosterReviewState::ImageStatus::loading());
    ASSERT_TRUE(processUntil([&] {
        const auto* review = screenAs<PosterReviewState>();
        return review && review->imageStatus == PosterReviewState::ImageStatus::idle();
    }));
    ASSERT_TRUE(screenAs<PosterReviewState>()->poster);
    EXPECT_FALSE(screenAs<PosterReviewState>()->poster->time);

    const PosterReviewRequest request = screenAs<PosterReviewState>()->request;
    FrameChooserModel chooser(request.frames, request.current, 0ms);
    chooser.setTime(1.2);
    ASSERT_TRUE(processUntil([&] { return chooser.frame().has_value() || chooser.failure().has_value(); }));
    ASSERT_TRUE(chooser.frame()) << *chooser.failure();
    const PosterImage chosen = *chooser.frame();
    EXPECT_EQ(chosen.time, 1.2);
    EXPECT_EQ(chosen.height, 240);
    site.flow()->choosePoster(chosen);
    EXPECT_EQ(screenAs<PosterReviewState>()->poster, chosen);
    site.flow()->confirmPoster();
    EXPECT_TRUE(site.flow()->screen().is<PublishingState>());

    waitForEnd();
    const PublishedState& done = published();
    EXPECT_EQ(done.video.folderPrefix, "videos/harbour-walk/");
    const LibraryEntry after = entry("harbour-walk");
    const VideoRecord* record = after.metadataFile.record();
    const auto* unreadable = std::get_if<LibraryEntry::MetadataFile::Unreadable>(&after.metadataFile.value);
    ASSERT_TRUE(record) << (unreadable ? unreadable->reason : "no video.json");
    ASSERT_TRUE(record->poster);
    EXPECT_EQ(record->poster->name, chosen.name);
    EXPECT_THAT(keys("videos/harbour-walk/"), Contains("videos/harbour-walk/" + chosen.name));
}

TEST_F(LivePublishFlow, AFailedUploadShowsItsLogAndTryAgainUploadsTheBuiltVideoWithoutEncoding) {
    // Every media file is refused; the claim of the folder and the clean-up pass.
    proxy.failAfter(
        0,
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.find("video.json") == std::string::npos;
        },
        403);
    auto& site = make(0s);
    openToResolvedName(site);
    site.flow()->publish();
    waitForEnd();
    const auto* failure = screenAs<Failure>();
    ASSERT_TRUE(failure) << ::testing::PrintToString(trace.words);
    EXPECT_EQ(failure->title, "Publishing Failed");
    EXPECT_THAT(failure->message, HasSubstr("The storage refused access"));
    ASSERT_FALSE(failure->uploadLog.empty());
    EXPECT_THAT(failure->uploadLog.back(), HasSubstr("upload stopped"));
    ASSERT_TRUE(failure->retry);
    EXPECT_TRUE(failure->retry->built);
    EXPECT_THAT(keys("videos/harbour-walk/"), Not(Contains("videos/harbour-walk/master.m3u8")));

    proxy.heal();
    trace.clear();
    site.flow()->retryPublishing();
    EXPECT_TRUE(site.flow()->screen().is<PublishingState>());
    waitForEnd();
    const PublishedState& done = published();
    EXPECT_EQ(done.video.folderPrefix, "videos/harbour-walk/");
    EXPECT_THAT(trace.words, Not(Contains("publishing:encoding")));
    EXPECT_THAT(trace.words, Not(Contains("publishing:packaging")));
    EXPECT_THAT(trace.words, Not(Contains("review")));
    EXPECT_THAT(trace.words, Contains("publishing:uploading"));
    EXPECT_THAT(keys("videos/harbour-walk/"), Contains(done.video.hlsKey));
    EXPECT_TRUE(entry("harbour-walk").isComplete);
}

TEST_F(LivePublishFlow, AStopWhileEncodingOrInTheReviewReturnsToTheStart) {
    struct Case {
        const char* when;
        std::function<bool(const Screen&)> reached;
    };
    const std::vector<Case> cases{
        {"encoding",
         [](const Screen& screen) {
             const auto* publishing = screen.as<PublishingState>();
             return publishing && publishing->progress && publishing->progress->stage == JobProgress::Stage::encoding;
         }},
        {"review", [](const Screen& screen) { return screen.is<PosterReviewState>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        auto& site = make(60s);
        openToResolvedName(site);
        site.flow()->publish();
        ASSERT_TRUE(processUntil([&] { return c.reached(site.flow()->screen()) || ended(); }, 60s));
        ASSERT_TRUE(c.reached(site.flow()->screen())) << ::testing::PrintToString(trace.words);
        site.flow()->stopPublishing();
        ASSERT_TRUE(site.flow()->screen().is<PublishingState>());
        EXPECT_TRUE(screenAs<PublishingState>()->isStopping);
        ASSERT_TRUE(processUntil([&] { return ended(); }, 30s));
        EXPECT_TRUE(site.flow()->screen().is<Screen::Start>()) << ::testing::PrintToString(trace.words);
        EXPECT_TRUE(site.flow()->canOpenVideo());
        EXPECT_THAT(keys("videos/"), Not(Contains("videos/harbour-walk/master.m3u8")));
    }
}

TEST_F(LivePublishFlow, AReplacementOfThePublishedMediaKeepsItsFolderPosterAndSubtitles) {
    auto& site = make(0s);
    openToResolvedName(site, {*clips / "harbour-walk.mp4", *clips / "harbour-walk.en.vtt"});
    ASSERT_TRUE(processUntil([&] { return !screenAs<ConfirmState>()->subtitleFiles.files.empty(); }));
    EXPECT_EQ(screenAs<ConfirmState>()->subtitleFiles.files.at(0).language, "en");
    site.flow()->publish();
    waitForEnd();
    published();
    const LibraryEntry before = entry("harbour-walk");
    const std::string posterName = before.metadataFile.record()->poster->name;

    site.flow()->publishAnother();
    ASSERT_TRUE(site.flow()->canReplace(before));
    site.flow()->beginReplacement(before, *clips / "new.mp4");
    EXPECT_TRUE(site.flow()->screen().is<Screen::Inspecting>());
    ASSERT_TRUE(processUntil([&] { return screenAs<ReplacementConfirmState>() || ended(); }, 30s));
    const auto* confirm = screenAs<ReplacementConfirmState>();
    ASSERT_TRUE(confirm) << ::testing::PrintToString(trace.words);
    ASSERT_EQ(confirm->currentSubtitles.size(), 1u);
    EXPECT_EQ(confirm->currentSubtitles[0].language, "en");
    EXPECT_EQ(confirm->inspection.picture.width, 256);

    site.flow()->replaceVideo();
    ASSERT_TRUE(site.flow()->screen().is<PublishingState>());
    waitForEnd();
    const PublishedState& done = published();
    EXPECT_TRUE(done.isReplacement);
    EXPECT_FALSE(done.video.replacementProblem);
    EXPECT_EQ(done.video.folderPrefix, "videos/harbour-walk/");
    EXPECT_EQ(done.links.page.buffer(), "https://watch.example.com/harbour-walk");

    const LibraryEntry after = entry("harbour-walk");
    const VideoRecord* record = after.metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size, (VideoSize{256, 144}));
    EXPECT_NEAR(record->duration.value_or(0), 3, 0.1);
    // The review fell back on the current poster, and the kept track is still there.
    ASSERT_TRUE(record->poster);
    EXPECT_EQ(record->poster->name, posterName);
    auto library = services.library;
    const auto tracks = awaitCore([library, after, a = access()] { return library->readSubtitles(after, a); });
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].language, "en");
    EXPECT_THAT(keys("videos/harbour-walk/"), Contains(done.video.hlsKey));
}
