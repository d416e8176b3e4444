#include "publish/published_view.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

class PublishFlow : public ::testing::Test, protected WorkspaceFixture {
protected:
    // Opens a video and waits for the confirm page with a resolved name.
    const ConfirmState& openToConfirm(SiteWorkspace& site,
                                      const std::filesystem::path& file = "/media/Summer Trip.mov") {
        if (site.flow()->screen().is<Screen::Start>()) EXPECT_TRUE(site.flow()->open({file}));
        EXPECT_TRUE(processUntil([&] { return confirmResolved(site); })) << "no resolved confirm page";
        return *site.flow()->screen().as<ConfirmState>();
    }
    static bool confirmResolved(const SiteWorkspace& site) {
        const auto* confirm = site.flow()->screen().as<ConfirmState>();
        return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
    }
    static const PosterReviewState* review(const SiteWorkspace& site) {
        return site.flow()->screen().as<PosterReviewState>();
    }
    static bool reviewing(const SiteWorkspace& site) { return review(site) != nullptr; }
    static bool publishedOrFailed(const SiteWorkspace& site) {
        return site.flow()->screen().is<PublishedState>() || site.flow()->screen().is<Failure>();
    }
};

TEST_F(PublishFlow, TakesAVideoFromOpeningToPublishedWithItsLinks) {
    local.lastVisibility = Visibility::public_;
    auto& site = make();
    site.flow()->setUploadLimit(UploadLimit::megabitsPerSecond(5));
    publish->configure([](auto& script) { script.takenNames = {"summer-trip"}; });

    ASSERT_TRUE(site.flow()->open({"/media/Summer Trip.mov"}));
    EXPECT_TRUE(site.flow()->screen().is<Screen::Inspecting>());
    const auto& confirm = openToConfirm(site);
    EXPECT_EQ(confirm.name, "summer-trip");
    EXPECT_EQ(confirm.title, "Summer Trip");
    EXPECT_EQ(confirm.visibility, Visibility::public_);
    EXPECT_EQ(confirm.audioLoudness, (AudioLoudnessChoice{AudioLoudness::web, AudioLoudness::web}));
    EXPECT_EQ(confirm.randomPart.size(), 8u);
    // The taken name is skipped.
    EXPECT_EQ(confirm.nameStatus, ConfirmState::NameStatus::resolved(
                                      ResolvedFolder{"summer-trip", "summer-trip-1", "videos/summer-trip-1/"}));
    // The confirm page brings back this computer's default limit.
    EXPECT_EQ(site.flow()->uploadLimit(), UploadLimit::megabitsPerSecond(50));
    EXPECT_EQ(publish->limits().back(), UploadLimit::megabitsPerSecond(50));
    EXPECT_FALSE(site.flow()->canOpenVideo());

    site.flow()->setTitle("Summer at the Lake");
    site.flow()->setReference("  inv-22 ");
    site.flow()->setAudioLoudness(AudioLoudness::original);
    site.flow()->publish();
    ASSERT_TRUE(site.flow()->screen().is<PublishingState>());
    EXPECT_FALSE(site.flow()->canOpenVideo());

    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    EXPECT_TRUE(review(site)->isCountingDown);
    EXPECT_EQ(review(site)->job.folder->name, "summer-trip-1");
    EXPECT_EQ(review(site)->job.progress->stage, JobProgress::Stage::reviewingPoster);
    site.flow()->confirmPoster();
    EXPECT_TRUE(site.flow()->screen().is<PublishingState>());

    ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));
    const auto* published = site.flow()->screen().as<PublishedState>();
    ASSERT_NE(published, nullptr);
    EXPECT_FALSE(published->isReplacement);
    // The page says that the name was taken, and which one the video got.
    EXPECT_EQ(published->takenName, "summer-trip");
    EXPECT_EQ(takenNameText(*published->takenName, published->video),
              "The name \u201Csummer-trip\u201D was taken, so the video got the name \u201Csummer-trip-1\u201D.");
    EXPECT_EQ(published->links.page.buffer(), "https://watch.example.com/summer-trip-1");
    EXPECT_EQ(published->links.hls.buffer(), "https://media.example.com/videos/summer-trip-1/hls/master.m3u8");
    EXPECT_EQ(published->links.dash.buffer(), "https://media.example.com/videos/summer-trip-1/dash/manifest.mpd");
    EXPECT_EQ(host->uploadRates, std::vector<double>{2'500'000.0});
    EXPECT_TRUE(site.flow()->canOpenVideo());

    const auto publishes = publish->publishes();
    ASSERT_EQ(publishes.size(), 1u);
    const auto& request = publishes[0].request;
    EXPECT_EQ(request.source, "/media/Summer Trip.mov");
    EXPECT_EQ(request.name, "summer-trip");
    EXPECT_EQ(request.details.title(), "Summer at the Lake");
    EXPECT_EQ(request.details.reference(), "inv-22");
    EXPECT_EQ(request.audioLoudness, AudioLoudness::original);
    EXPECT_EQ(request.access, (BucketAccess{site.local().settings, credentials()}));
    EXPECT_EQ(request.expectedUploadRate, 1'250'000);
    EXPECT_EQ(request.posterReviewTimeLimit, posterReviewTimeLimit);
    EXPECT_EQ(publishes[0].decision, PosterDecision::poster(NamedFrameSource::frameAt(3.6)));
    ASSERT_FALSE(host->saved.empty());
    EXPECT_EQ(host->saved.back().lastVisibility, Visibility::public_);
}

TEST_F(PublishFlow, AnUnlistedVideoRemembersItsVisibilityAndChecksTheNameWithItsRandomPart) {
    auto& site = make();
    const auto& confirm = openToConfirm(site);
    const auto random = confirm.randomPart;
    site.flow()->setVisibility(Visibility::unlisted);
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->nameStatus, ConfirmState::NameStatus::checking());
    ASSERT_TRUE(processUntil([&] { return confirmResolved(site); }));
    EXPECT_EQ(publish->resolvedNames().back(), "summer-trip-" + random);
    site.flow()->publish();
    ASSERT_FALSE(host->saved.empty());
    EXPECT_EQ(host->saved.back().lastVisibility, Visibility::unlisted);
    EXPECT_EQ(site.local().lastVisibility, Visibility::unlisted);
    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    EXPECT_EQ(publish->publishes()[0].request.name, "summer-trip-" + random);
    EXPECT_EQ(publish->publishes()[0].request.details.visibility(), Visibility::unlisted);
}

TEST_F(PublishFlow, TheNameCheckWaitsForTypingToStopAndAsksOnlyForTheLastName) {
    nameCheckDelay = SiteWorkspace::defaultNameCheckDelay;
    auto& site = make();
    openToConfirm(site);
    const auto asked = publish->resolvedNames().size();

    const auto typed = ContinuousClock::now();
    auto lastTyped = typed;
    for (const char* name : {"l", "la", "lak", "lake"}) {
        processFor(20ms);
        lastTyped = ContinuousClock::now();
        site.flow()->setName(name);
        EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->nameStatus, ConfirmState::NameStatus::checking());
    }
    ASSERT_TRUE(processUntil([&] { return confirmResolved(site); }));
    const auto names = publish->resolvedNames();
    ASSERT_EQ(names.size(), asked + 1) << "each keystroke restarts the wait";
    EXPECT_EQ(names.back(), "lake");
    EXPECT_GE(publish->resolveTimes().back() - lastTyped, 400ms);
    EXPECT_GE(publish->resolveTimes().back() - typed, 400ms + 60ms);

    // An invalid name is not asked about, and an answer for an earlier name is not shown.
    site.flow()->setName("Lake!");
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->nameStatus, ConfirmState::NameStatus::invalid());
    processFor(500ms);
    EXPECT_EQ(publish->resolvedNames().size(), asked + 1);
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->nameStatus, ConfirmState::NameStatus::invalid());
    site.flow()->publish();
    EXPECT_TRUE(site.flow()->screen().is<ConfirmState>()) << "an invalid name is not published";

    site.flow()->tidyName();
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->name, "lake");
    ASSERT_TRUE(processUntil([&] { return confirmResolved(site); }));

    publish->configure([](auto& script) { script.folderFailure = "The bucket cannot be listed."; });
    site.flow()->setName("lake-two");
    ASSERT_TRUE(processUntil([&] {
        return std::holds_alternative<ConfirmState::NameStatus::Unavailable>(
            site.flow()->screen().as<ConfirmState>()->nameStatus.value);
    }));
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->nameStatus,
              ConfirmState::NameStatus::unavailable("The bucket cannot be listed."));
}

TEST_F(PublishFlow, ThePosterReviewFallsBackAfterItsTimeLimit) {
    posterReviewTimeLimit = 80ms;
    auto& site = make();
    openToConfirm(site);
    bool sawReview = false;
    QObject::connect(site.flow(), &Quarlo::PublishFlow::screenChanged,
                     [&] { sawReview = sawReview || reviewing(site); });
    site.flow()->publish();
    ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));
    EXPECT_TRUE(sawReview);
    EXPECT_TRUE(site.flow()->screen().is<PublishedState>());
    EXPECT_EQ(publish->publishes()[0].decision, PosterDecision::poster(NamedFrameSource::frameAt(3.6)))
        << "the selected frame is the fallback";
}

TEST_F(PublishFlow, AHeldOrChangedPosterWaitsForTheUserPastTheTimeLimit) {
    struct Case {
        const char* name;
        std::function<void(SiteWorkspace&)> change;
        PosterDecision expected;
    };
    const auto chosen = PosterImage{.name = "chosen.jpg", .jpeg = {9}, .width = 10, .height = 10};
    const Case cases[] = {
        {"held", [](SiteWorkspace& s) { s.flow()->stopPosterCountdown(); },
         PosterDecision::poster(NamedFrameSource::frameAt(3.6))},
        {"another frame", [&](SiteWorkspace& s) { s.flow()->choosePoster(chosen); }, PosterDecision::poster(chosen)},
        {"no poster", [](SiteWorkspace& s) { s.flow()->chooseNoPoster(); }, PosterDecision::noPoster()},
        {"an image file",
         [](SiteWorkspace& s) {
             s.flow()->choosePosterFile("/pictures/cover.jpg");
             EXPECT_EQ(s.flow()->screen().as<PosterReviewState>()->imageStatus,
                       PosterReviewState::ImageStatus::loading());
             ASSERT_TRUE(processUntil([&] {
                 return s.flow()->screen().as<PosterReviewState>()->imageStatus ==
                        PosterReviewState::ImageStatus::idle();
             }));
         },
         PosterDecision::poster({.name = "cover.jpg", .jpeg = {1, 2, 3}, .width = 640, .height = 360})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posterReviewTimeLimit = 800ms;
        publish = std::make_shared<ScriptedPublishService>();
        auto& site = make();
        openToConfirm(site);
        site.flow()->publish();
        ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
        c.change(site);
        EXPECT_FALSE(review(site)->isCountingDown);
        processFor(900ms);
        ASSERT_TRUE(reviewing(site)) << "the review no longer times out";
        site.flow()->confirmPoster();
        ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));
        EXPECT_TRUE(site.flow()->screen().is<PublishedState>());
        EXPECT_EQ(publish->publishes()[0].decision, c.expected);
    }
}

TEST_F(PublishFlow, AnUnreadablePosterFileKeepsThePosterAndSaysWhy) {
    auto& site = make();
    openToConfirm(site);
    site.flow()->publish();
    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    const auto before = review(site)->poster;
    EXPECT_FALSE(review(site)->showsCurrentPoster()) << "no current poster";
    site.flow()->choosePosterFile("/pictures/broken.jpg");
    ASSERT_TRUE(processUntil([&] {
        return std::holds_alternative<PosterReviewState::ImageStatus::Failed>(review(site)->imageStatus.value);
    }));
    EXPECT_EQ(review(site)->imageStatus, PosterReviewState::ImageStatus::failed("The file is not an image."));
    EXPECT_EQ(review(site)->poster, before);
}

TEST_F(PublishFlow, AFailedUploadShowsItsLogAndTryAgainUploadsTheBuiltVideoWithoutEncoding) {
    publish->configure([](auto& script) { script.failingUploads = 1; });
    auto& site = make();
    openToConfirm(site);
    site.flow()->publish();
    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    site.flow()->confirmPoster();
    ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));

    const auto* failure = site.flow()->screen().as<Failure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title, "Publishing Failed");
    EXPECT_EQ(failure->message, ScriptedPublishService::uploadFailure());
    EXPECT_EQ(failure->uploadLog, ScriptedPublishService::uploadLogLines());
    ASSERT_TRUE(failure->retry);
    ASSERT_NE(failure->retry->built, nullptr);
    EXPECT_TRUE(site.flow()->canOpenVideo());

    macSettings.lastUploadRate = 3'000'000;
    QuarloTest::setBulkUploadRunning(site, true);
    site.flow()->retryPublishing();
    EXPECT_TRUE(site.flow()->screen().is<Failure>()) << "no retry while a bulk upload runs";
    QuarloTest::setBulkUploadRunning(site, false);

    const auto built = failure->retry->built;
    site.flow()->retryPublishing();
    ASSERT_TRUE(site.flow()->screen().is<PublishingState>());
    ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));
    EXPECT_FALSE(reviewing(site));
    ASSERT_TRUE(site.flow()->screen().is<PublishedState>());

    const auto publishes = publish->publishes();
    ASSERT_EQ(publishes.size(), 2u);
    EXPECT_TRUE(publishes[0].encoded);
    EXPECT_FALSE(publishes[1].encoded) << "the retry must not encode again";
    EXPECT_FALSE(publishes[1].decision) << "nor review the poster again";
    EXPECT_EQ(publishes[1].request.built, built);
    EXPECT_EQ(publishes[1].request.name, publishes[0].request.name);
    EXPECT_EQ(publishes[1].request.details, publishes[0].request.details);
    EXPECT_EQ(publishes[1].request.expectedUploadRate, 3'000'000);
    EXPECT_EQ(publish->inspections(), 1) << "the retry must not inspect again";
}

TEST_F(PublishFlow, StoppingReturnsToTheStartWhetherUploadingOrReviewing) {
    for (const bool duringReview : {false, true}) {
        SCOPED_TRACE(duringReview ? "during the review" : "during the upload");
        publish = std::make_shared<ScriptedPublishService>();
        publish->configure([](auto& script) { script.holdsUploads = true; });
        auto& site = make();
        openToConfirm(site);
        site.flow()->publish();
        ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
        if (!duringReview) {
            site.flow()->confirmPoster();
            ASSERT_TRUE(processUntil([&] { return publish->isUploadHeld(); }));
        }
        site.flow()->stopPublishing();
        const auto* stopping = site.flow()->screen().as<PublishingState>();
        ASSERT_NE(stopping, nullptr);
        EXPECT_TRUE(stopping->isStopping);
        ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<Screen::Start>(); }));
        processFor(30ms);
        EXPECT_TRUE(site.flow()->screen().is<Screen::Start>()) << "a stopped job shows no failure";
        EXPECT_TRUE(site.flow()->canOpenVideo());
    }
}

TEST_F(PublishFlow, ReplacesThePublishedMediaOfAVideoEndToEnd) {
    library->tracks = {{"en", "en", "English"}, {"de", "de", "Deutsch"}};
    publish->configure([](auto& script) {
        script.subtitles["/media/fr.vtt"] = VideoSubtitle{"/media/fr.vtt", "fr", 12};
    });
    auto& site = make();
    site.flow()->setUploadLimit(UploadLimit::megabitsPerSecond(5));
    const auto entry = publishedEntry("harbour", "The Harbour");

    site.flow()->beginReplacement(entry, "/media/harbour-v2.mov");
    ASSERT_TRUE(site.flow()->screen().is<Screen::Inspecting>());
    site.flow()->addSubtitleFiles({"/media/fr.vtt"});
    ASSERT_TRUE(processUntil([&] {
        const auto* confirm = site.flow()->screen().as<ReplacementConfirmState>();
        return confirm && !confirm->subtitleFiles.files.empty();
    }));
    auto confirm = *site.flow()->screen().as<ReplacementConfirmState>();
    EXPECT_EQ(confirm.entry, entry);
    EXPECT_EQ(confirm.currentSubtitles, library->tracks);
    EXPECT_EQ(confirm.audioLoudness, (AudioLoudnessChoice{AudioLoudness::web, AudioLoudness::web}));
    EXPECT_EQ(site.flow()->uploadLimit(), UploadLimit::megabitsPerSecond(50));

    site.flow()->setSubtitleRemoved(true, "de");
    site.flow()->setAudioLoudness(AudioLoudness::broadcast);
    site.flow()->replaceVideo();
    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    site.flow()->confirmPoster();
    ASSERT_TRUE(processUntil([&] { return publishedOrFailed(site); }));
    const auto* published = site.flow()->screen().as<PublishedState>();
    ASSERT_NE(published, nullptr);
    EXPECT_TRUE(published->isReplacement);
    EXPECT_EQ(published->links.hls.buffer(), "https://media.example.com/videos/harbour/hls/master.m3u8");

    const auto request = publish->publishes().at(0).request;
    EXPECT_EQ(request.source, "/media/harbour-v2.mov");
    EXPECT_EQ(request.name, "harbour");
    EXPECT_EQ(request.details.title(), "The Harbour");
    EXPECT_EQ(request.details.visibility(), Visibility::unlisted);
    EXPECT_EQ(request.audioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(request.subtitles, (std::vector<VideoSubtitle>{{"/media/fr.vtt", "fr", 12}}));
    ASSERT_TRUE(request.replacement);
    EXPECT_EQ(request.replacement->keptSubtitles, (std::vector<LibrarySubtitle>{{"en", "en", "English"}}));
    EXPECT_TRUE(publish->resolvedNames().empty()) << "a replacement keeps its folder";
}

TEST_F(PublishFlow, AReplacementThatCannotStartOrFailsSaysSo) {
    auto& site = make();
    // A folder whose metadata is unreadable, or an incomplete one, cannot be replaced.
    auto unreadable = publishedEntry("a", "A");
    unreadable.metadataFile = LibraryEntry::MetadataFile::unreadable("bad JSON");
    auto incomplete = publishedEntry("b", "B");
    incomplete.isComplete = false;
    for (const auto& entry : {unreadable, incomplete}) {
        EXPECT_FALSE(site.flow()->canReplace(entry));
        site.flow()->beginReplacement(entry, "/media/new.mov");
        EXPECT_TRUE(site.flow()->screen().is<Screen::Start>());
    }

    library->failure = "The subtitles cannot be read.";
    site.flow()->beginReplacement(publishedEntry("c", "C"), "/media/new.mov");
    ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<Failure>(); }));
    EXPECT_EQ(site.flow()->screen().as<Failure>()->title, "Cannot Read the Video");
    EXPECT_EQ(site.flow()->screen().as<Failure>()->message, "The subtitles cannot be read.");
    EXPECT_FALSE(site.flow()->screen().as<Failure>()->retry);

    library->failure.reset();
    publish->configure([](auto& script) { script.failingUploads = 1; });
    site.flow()->beginReplacement(publishedEntry("c", "C"), "/media/new.mov");
    ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<ReplacementConfirmState>(); }));
    site.flow()->replaceVideo();
    ASSERT_TRUE(processUntil([&] { return reviewing(site); }));
    site.flow()->confirmPoster();
    ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<Failure>(); }));
    EXPECT_EQ(site.flow()->screen().as<Failure>()->title, "The Video Is Not Replaced");
    ASSERT_TRUE(site.flow()->screen().as<Failure>()->retry);
    EXPECT_TRUE(site.flow()->screen().as<Failure>()->retry->replacement);
}

TEST_F(PublishFlow, OpeningIsRefusedWithoutCredentialsWhileAVideoIsInWorkOrWhileABatchRuns) {
    {
        credentialStore->credentials_.reset();
        auto& site = make();
        EXPECT_FALSE(site.flow()->open({"/media/a.mov"}));
        EXPECT_TRUE(site.flow()->screen().is<Screen::Start>());
        credentialStore->credentials_ = credentials();
    }
    {
        auto& site = make();
        QuarloTest::setBulkUploadRunning(site, true);
        EXPECT_FALSE(site.flow()->open({"/media/a.mov"}));
        QuarloTest::setBulkUploadRunning(site, false);
        QuarloTest::setVimeoSyncRunning(site, true);
        EXPECT_FALSE(site.flow()->open({"/media/a.mov"}));
        QuarloTest::setVimeoSyncRunning(site, false);
        EXPECT_TRUE(site.flow()->open({"/media/a.mov"}));
        // A second video while the first is in work.
        EXPECT_FALSE(site.flow()->open({"/media/b.mov"}));
        ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<ConfirmState>(); }));
        EXPECT_FALSE(site.flow()->open({"/media/b.mov"}));
        EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->inspection.source, "/media/a.mov");
        site.flow()->publishAnother();
        EXPECT_TRUE(site.flow()->screen().is<Screen::Start>());
        EXPECT_TRUE(site.flow()->open({"/media/b.mov"}));
    }
}

TEST_F(PublishFlow, SubtitleFilesComeWithTheVideoOrLaterAndUnreadableOnesAreReported) {
    publish->configure([](auto& script) {
        script.subtitles["/media/en.vtt"] = VideoSubtitle{"/media/en.vtt", "en", 40};
        script.subtitles["/media/de.SRT"] = VideoSubtitle{"/media/de.SRT", "de", 38};
    });
    auto& site = make();
    EXPECT_FALSE(site.flow()->open({"/media/en.vtt"})) << "subtitles alone need a video in work";
    ASSERT_TRUE(site.flow()->open({"/media/en.vtt", "/media/clip.mp4", "/media/de.SRT"}));
    EXPECT_EQ(site.flow()->pendingSubtitles().size(), 2u);
    ASSERT_TRUE(processUntil([&] {
        const auto* confirm = site.flow()->screen().as<ConfirmState>();
        return confirm && confirm->subtitleFiles.files.size() == 2;
    }));
    EXPECT_EQ(site.flow()->screen().as<ConfirmState>()->inspection.source, "/media/clip.mp4");

    // A file already listed is not added twice; an unreadable one says why.
    EXPECT_TRUE(site.flow()->open({"/media/en.vtt", "/media/notes.srt"}));
    ASSERT_TRUE(
        processUntil([&] { return site.flow()->screen().as<ConfirmState>()->subtitleFiles.problem.has_value(); }));
    auto list = site.flow()->screen().as<ConfirmState>()->subtitleFiles;
    EXPECT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.problem, "The file is not a WebVTT or SubRip subtitle file.");

    site.flow()->setSubtitleLanguage("de-CH", list.files[1]);
    site.flow()->removeSubtitleFile(list.files[0]);
    list = site.flow()->screen().as<ConfirmState>()->subtitleFiles;
    EXPECT_EQ(list.files, (std::vector<VideoSubtitle>{{"/media/de.SRT", "de-CH", 38}}));
    EXPECT_TRUE(list.problem) << "removing a file keeps the problem";
}

TEST_F(PublishFlow, AnUnreadableVideoFailsAndClosingTheWindowWhileInspectingGoesBack) {
    publish->configure([](auto& script) { script.unreadableVideos = {"/media/broken.mov"}; });
    auto& site = make();
    ASSERT_TRUE(site.flow()->open({"/media/broken.mov"}));
    ASSERT_TRUE(processUntil([&] { return site.flow()->screen().is<Failure>(); }));
    const auto failure = *site.flow()->screen().as<Failure>();
    EXPECT_EQ(failure.title, "Cannot Read the Video");
    EXPECT_EQ(failure.message, "The file holds no video stream.");
    EXPECT_FALSE(failure.retry);
    EXPECT_TRUE(failure.uploadLog.empty());

    ASSERT_TRUE(site.flow()->open({"/media/fine.mov"}));
    site.flow()->uploadWindowDidClose();
    EXPECT_TRUE(site.flow()->screen().is<Screen::Start>());
    processFor(30ms);
    EXPECT_TRUE(site.flow()->screen().is<Screen::Start>()) << "the cancelled inspection shows nothing";
}

TEST_F(PublishFlow, ScreenChangesAreSignalledOnlyWhenTheScreenChanges) {
    auto& site = make();
    openToConfirm(site);
    QSignalSpy spy(site.flow(), &Quarlo::PublishFlow::screenChanged);
    site.flow()->setTitle(site.flow()->screen().as<ConfirmState>()->title);
    site.flow()->setName(site.flow()->screen().as<ConfirmState>()->name);
    site.flow()->setSubtitleRemoved(true, "en"); // not a replacement
    EXPECT_EQ(spy.count(), 0);
    site.flow()->setTitle("Another");
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(PublishFlow, AccessFailuresStopThePublishWithCannotPublish) {
    // The keychain cannot be read when the name check and the publish need the credentials.
    credentialStore->failsReads = true;
    auto& other = make();
    ASSERT_TRUE(other.flow()->open({"/media/a.mov"}));
    ASSERT_TRUE(processUntil([&] {
        const auto* confirm = other.flow()->screen().as<ConfirmState>();
        return confirm && std::holds_alternative<ConfirmState::NameStatus::Unavailable>(confirm->nameStatus.value);
    }));
    EXPECT_EQ(other.flow()->screen().as<ConfirmState>()->nameStatus,
              ConfirmState::NameStatus::unavailable("The keychain is locked."));
    other.flow()->publish();
    ASSERT_TRUE(other.flow()->screen().is<Failure>());
    EXPECT_EQ(other.flow()->screen().as<Failure>()->title, "Cannot Publish");
    EXPECT_EQ(other.flow()->screen().as<Failure>()->message, "The keychain is locked.");
}

} // namespace
