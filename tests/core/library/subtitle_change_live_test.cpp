// Changing the subtitle tracks of a folder published by the real publisher on moto's S3
// server: removing, replacing and adding tracks, a failed deletion of the old files, a failed
// switch, and refusals before anything is written.
#include "core/library/library_on_moto.h"
#include "core/publishing/publishing_support.h"
#include "foundation/error_description.h"
#include "library/manifest_switch.h"
#include "library/subtitle_change.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "platform/files.h"
#include "support/media_fixtures.h"

#include <gmock/gmock.h>

#include <future>
#include <regex>

using namespace LibraryTest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

class SubtitleChanges : public LibraryOnMoto {
protected:
    static void SetUpTestSuite() {
        clips = new QuarloTest::TempDir();
        QuarloTest::VideoOptions options;
        options.seconds = 2;
        QuarloTest::MediaFixtures::makeVideo(*clips / "clip.mp4", options);
        writeFileAtomically(*clips / "en.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHello.\n");
        writeFileAtomically(*clips / "fr.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nBonjour.\n");
        writeFileAtomically(*clips / "de.srt", "1\n00:00:00,500 --> 00:00:01,500\nHallo.\n");
        writeFileAtomically(*clips / "pt.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nOlá.\n");
        writeFileAtomically(*clips / "notes.vtt", "just some notes\n");
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }

    // "clip" published with English subtitles and French captions.
    void publish() {
        const Publisher publisher = PublishingSupport::testPublisher(Destination(bucket, "videos"), work / "quarlo",
                                                                     PublishingSupport::locatedTools());
        const Inspection inspection = runBlocking(Publisher::inspect(*clips / "clip.mp4", publisher.settings().tools,
                                                                     std::make_shared<X26xEncoder>("ultrafast")));
        const std::vector<SubtitleTrack> tracks{SubtitleTrack{*clips / "en.vtt", "en", SubtitleTrack::Kind::subtitles},
                                                SubtitleTrack{*clips / "fr.vtt", "fr", SubtitleTrack::Kind::captions}};
        const std::optional<PosterReview> noReview;
        runBlocking(publisher.publish(inspection, "clip",
                                      VideoDetails("Clip", std::nullopt, std::nullopt, VideoVisibility::unlisted),
                                      AudioLoudness::broadcast, tracks, noReview, nullptr));
    }

    SubtitleChangeResult apply(const SubtitleChange& change) {
        return runBlocking([&]() -> Async<SubtitleChangeResult> { co_return co_await change.apply("clip", library); });
    }

    std::map<std::string, std::string> contents(const std::string& folder = "clip") {
        std::map<std::string, std::string> all;
        for (const auto& key : keys("videos/" + folder + "/")) all[key] = get(key).value_or("");
        return all;
    }

    // Every file the two manifests refer to, relative to the folder.
    static std::set<std::string> references(const std::string& master, const std::string& mpd) {
        std::set<std::string> names;
        for (const auto& line : playlistLines(master)) {
            if (!line.empty() && !line.starts_with("#")) names.insert(line);
            const auto uri = line.find("URI=\"");
            if (uri != std::string::npos) names.insert(line.substr(uri + 5, line.find('"', uri + 5) - uri - 5));
        }
        const std::regex baseURL("<BaseURL>([^<]*)</BaseURL>");
        for (auto at = std::sregex_iterator(mpd.begin(), mpd.end(), baseURL); at != std::sregex_iterator(); ++at)
            names.insert((*at)[1].str());
        return names;
    }

    // The folder's manifests name exactly these tracks, and every file they refer to exists.
    void expectPlayableWith(const std::vector<std::string>& baseNames, const std::string& folder = "clip") {
        const std::string prefix = "videos/" + folder + "/";
        const auto all = contents(folder);
        const std::string master = all.at(prefix + "master.m3u8");
        const std::string mpd = all.at(prefix + "manifest.mpd");
        std::vector<std::string> declared;
        for (const auto& track : PublishedSubtitle::all(master)) declared.push_back(track.baseName);
        EXPECT_EQ(declared, baseNames);
        std::vector<std::string> textSets;
        const std::regex vtt("<BaseURL>([^<]*)\\.vtt</BaseURL>");
        for (auto at = std::sregex_iterator(mpd.begin(), mpd.end(), vtt); at != std::sregex_iterator(); ++at)
            textSets.push_back((*at)[1].str());
        EXPECT_EQ(textSets, baseNames);
        for (const auto& name : references(master, mpd)) EXPECT_TRUE(all.contains(prefix + name)) << name;
        for (const auto& line : playlistLines(master))
            if (line.starts_with("#EXT-X-STREAM-INF:"))
                EXPECT_EQ(line.find("SUBTITLES=\"subtitles\"") != std::string::npos, !baseNames.empty()) << line;
    }

    // The same keys, the same bytes (printed only for the manifests).
    void expectUnchanged(const std::map<std::string, std::string>& before) {
        const auto after = contents();
        std::vector<std::string> keysBefore, keysAfter;
        for (const auto& [key, data] : before) keysBefore.push_back(key);
        for (const auto& [key, data] : after) keysAfter.push_back(key);
        ASSERT_EQ(keysAfter, keysBefore);
        for (const auto& [key, data] : before) {
            if (key.ends_with(".m3u8") || key.ends_with(".mpd"))
                EXPECT_EQ(after.at(key), data) << key;
            else
                EXPECT_TRUE(after.at(key) == data) << key;
        }
    }

    static inline QuarloTest::TempDir* clips = nullptr;
    QuarloTest::TempDir work;
};

} // namespace

TEST_F(SubtitleChanges, RemovesReplacesAndAddsTracksAndLeavesAPlayableFolder) {
    publish();
    expectPlayableWith({"s_en", "s_fr"});

    // English goes, the French captions get a German SubRip file, Brazilian Portuguese comes.
    SubtitleChange change;
    change.removed = {"s_en"};
    change.replaced = {{"s_fr", *clips / "de.srt", "de"}};
    change.added = {SubtitleTrack{*clips / "pt.vtt", "pt-BR", SubtitleTrack::Kind::subtitles}};
    const SubtitleChangeResult result = apply(change);
    EXPECT_FALSE(result.oldFilesFailure);

    ASSERT_EQ(result.tracks.size(), 2u);
    const std::string subfolder = result.tracks[0].baseName.substr(0, result.tracks[0].baseName.find('/'));
    EXPECT_TRUE(isReplacementFolderName(subfolder)) << subfolder;
    EXPECT_EQ(result.tracks[0],
              (PublishedSubtitle{subfolder + "/s_de", "de", "Deutsch CC", SubtitleTrack::Kind::captions}));
    EXPECT_EQ(result.tracks[1].baseName, subfolder + "/s_pt-br");
    EXPECT_EQ(result.tracks[1].language, "pt-BR");
    EXPECT_EQ(result.tracks[1].kind, SubtitleTrack::Kind::subtitles);
    expectPlayableWith({subfolder + "/s_de", subfolder + "/s_pt-br"});
    EXPECT_EQ(runBlocking(library.publishedSubtitles(readVideo("clip"))), result.tracks);

    const auto after = contents();
    const std::string prefix = "videos/clip/" + subfolder + "/";
    EXPECT_THAT(after.at(prefix + "s_de.vtt"), HasSubstr("00:00:00.500 --> 00:00:01.500\nHallo."));
    EXPECT_THAT(after.at(prefix + "s_de.m3u8"), HasSubstr("\ns_de.vtt\n"));
    EXPECT_THAT(after.at(prefix + "s_pt-br.vtt"), HasSubstr("Olá."));
    EXPECT_EQ(storedHeaders(prefix + "s_de.vtt").first, ObjectHeaders::forMediaFile("s_de.vtt").contentType);
    EXPECT_EQ(storedHeaders(prefix + "s_de.m3u8").first, ObjectHeaders::forMediaFile("s_de.m3u8").contentType);
    for (const auto* gone : {"s_en.vtt", "s_en.m3u8", "s_fr.vtt", "s_fr.m3u8"})
        EXPECT_FALSE(after.contains(std::string("videos/clip/") + gone)) << gone;

    // Removing the tracks of the subfolder writes nothing new and drops the variants' group.
    const auto before = requestsSince(0).size();
    SubtitleChange removal;
    removal.removed = {subfolder + "/s_de", subfolder + "/s_pt-br"};
    const SubtitleChangeResult none = apply(removal);
    EXPECT_TRUE(none.tracks.empty());
    EXPECT_FALSE(none.oldFilesFailure);
    expectPlayableWith({});
    for (const auto& request : requestsSince(before))
        if (request.method == "PUT")
            EXPECT_THAT(request.target, ::testing::AnyOf(HasSubstr("master.m3u8"), HasSubstr("manifest.mpd")));
    for (const auto& [key, data] : contents()) EXPECT_FALSE(key.starts_with(prefix)) << key;
}

TEST_F(SubtitleChanges, AChangeDuringAMoveIsInTheNewFolderOrToldItDidNotChange) {
    // B adds a track to a copy of the published folder while A moves that copy; B's first
    // manifest write waits for a phase of the move, which then waits for B's end.
    publish();
    S3Proxy otherProxy(moto.port());
    const Library other(Destination(bucketThrough(otherProxy), "videos"), fastOptions());
    struct Phase {
        const char* name;
        std::function<RequestMatch(const std::string& from)> request;
        bool added;
    };
    const Phase phases[] = {
        {"old record", [](const std::string& from) { return putOf("/" + from + "/video.json"); }, true},
        {"old DASH manifest", [](const std::string& from) { return putOf("/" + from + "/manifest.mpd"); }, true},
        {"old folder's deletion", [](const std::string&) { return anyDeleteBatch(); }, false},
    };
    int n = 0;
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        const std::string from = "clip" + std::to_string(++n);
        const std::string to = "moved" + std::to_string(n);
        for (const auto& key : keys("videos/clip/"))
            runBlocking(
                direct->copyObject(key, "videos/" + from + "/" + key.substr(std::string("videos/clip/").size())));
        const LibraryVideo opened = readVideo(from);

        HeldOperation held(proxy, otherProxy, putOf("/" + from + "/manifest.mpd"), phase.request(from));
        held.start([&] {
            SubtitleChange change;
            change.added = {SubtitleTrack{*clips / "pt.vtt", "pt", SubtitleTrack::Kind::subtitles}};
            runBlocking([&]() -> Async<SubtitleChangeResult> { co_return co_await change.apply(from, other); });
        });
        const auto move = runBlocking(
            [&]() -> Async<VideoMove> { co_return co_await library.move(opened, to, opened.metadata()->details); });
        const std::exception_ptr otherError = held.end();
        proxy.setRule({});
        otherProxy.setRule({});

        EXPECT_EQ(!otherError, phase.added) << (otherError ? errorDescription(otherError) : "");
        EXPECT_FALSE(move.oldFolderFailure);
        EXPECT_TRUE(keys("videos/" + from + "/").empty());
        // Both manifests of the new folder name the same tracks, every file they name is there.
        std::vector<std::string> declared;
        for (const auto& track : PublishedSubtitle::all(get("videos/" + to + "/master.m3u8").value_or("")))
            declared.push_back(track.baseName);
        ASSERT_EQ(declared.size(), phase.added ? 3u : 2u);
        if (phase.added) EXPECT_THAT(declared[2], HasSubstr("/s_pt"));
        expectPlayableWith(declared, to);
    }
}

TEST_F(SubtitleChanges, AFailedDeletionOfTheOldFilesIsReportedAndTheChangeStands) {
    publish();
    proxy.answerInstead(isDeleteBatch, accessDenied());

    SubtitleChange change;
    change.replaced = {{"s_en", *clips / "pt.vtt", "pt"}};
    const SubtitleChangeResult result = apply(change);
    ASSERT_TRUE(result.oldFilesFailure);
    const auto* error = QuarloError::caseOf<QuarloError::NotDeleted>(result.oldFilesFailure);
    EXPECT_TRUE(error || QuarloError::caseOf<QuarloError::Status>(result.oldFilesFailure));

    ASSERT_EQ(result.tracks.size(), 2u);
    EXPECT_THAT(result.tracks[0].baseName, HasSubstr("/s_pt"));
    EXPECT_EQ(result.tracks[1].baseName, "s_fr");
    expectPlayableWith({result.tracks[0].baseName, "s_fr"});
    // The old English files stay, unreferenced.
    EXPECT_TRUE(contents().contains("videos/clip/s_en.vtt"));
}

TEST_F(SubtitleChanges, AFailedSwitchPutsTheOldManifestsBackAndRemovesTheNewFiles) {
    publish();
    const auto before = contents();
    // The first write of the master is refused; putting the old one back is not.
    proxy.answerInstead(
        [](const RecordedRequest& request) {
            return request.method == "PUT" && request.target.find("master.m3u8") != std::string::npos;
        },
        accessDenied(), 1);

    SubtitleChange change;
    change.added = {SubtitleTrack{*clips / "pt.vtt", "pt", SubtitleTrack::Kind::subtitles}};
    EXPECT_NE(QuarloTest::thrownText([&] { apply(change); }), "no error");
    proxy.setRule(nullptr);
    expectUnchanged(before);
}

TEST_F(SubtitleChanges, BadInputIsRefusedBeforeAnythingIsWritten) {
    publish();
    const auto before = contents();
    struct Case {
        const char* what;
        SubtitleChange change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"a file that holds no subtitles",
         {{}, {}, {SubtitleTrack{*clips / "notes.vtt", "en", SubtitleTrack::Kind::subtitles}}},
         "“notes.vtt” is not a subtitle file."},
        {"a missing file", {{}, {{"s_en", *clips / "gone.vtt", "en"}}, {}}, "gone.vtt"},
        {"a language that is no language code",
         {{}, {{"s_fr", *clips / "pt.vtt", "pt BR"}}, {}},
         "“pt BR” is not a language code."},
        {"a good file after a bad one",
         {{"s_en"},
          {},
          {SubtitleTrack{*clips / "pt.vtt", "pt", SubtitleTrack::Kind::subtitles},
           SubtitleTrack{*clips / "notes.vtt", "en", SubtitleTrack::Kind::subtitles}}},
         "“notes.vtt” is not a subtitle file."},
        {"a track the folder does not have", {{"s_de"}, {}, {}}, "A different computer changed “clip”"},
        {"a track both removed and replaced",
         {{"s_en"}, {{"s_en", *clips / "pt.vtt", "pt"}}, {}},
         "A different computer changed “clip”"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto start = requestsSince(0).size();
        const std::string thrown = QuarloTest::thrownText([&] { apply(test.change); });
        EXPECT_THAT(thrown, HasSubstr(test.message));
        for (const auto& request : requestsSince(start))
            EXPECT_THAT(request.method, ::testing::AnyOf("GET", "HEAD")) << request.target;
    }
    expectUnchanged(before);
}

TEST_F(SubtitleChanges, TwoChangesRacingLeaveOneVersionWhoseFilesAreAllThere) {
    publish();
    // A adds Portuguese; its master playlist is held back once its DASH manifest is written,
    // until B, who reads that DASH manifest, has removed English, switched both and begun to
    // delete the English files.
    std::promise<void> held, released;
    auto heldOnce = std::make_shared<std::atomic<bool>>(false);
    auto releasedOnce = std::make_shared<std::atomic<bool>>(false);
    auto releasedFuture = released.get_future().share();
    proxy.setRule([&, heldOnce, releasedOnce, releasedFuture](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.ends_with("/master.m3u8") &&
            request.body.find("s_pt") != std::string::npos && !heldOnce->exchange(true)) {
            held.set_value();
            releasedFuture.wait_for(std::chrono::seconds(60));
        }
        if ((isDeleteBatch(request) || request.method == "DELETE") && request.body.find("/s_pt") == std::string::npos &&
            request.path.find("/s_pt") == std::string::npos && !releasedOnce->exchange(true))
            released.set_value();
        return action;
    });
    SubtitleChange addition;
    addition.added = {SubtitleTrack{*clips / "pt.vtt", "pt", SubtitleTrack::Kind::subtitles}};
    auto first = std::async(std::launch::async, [&] { return QuarloTest::thrownText([&] { apply(addition); }); });
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    SubtitleChange removal;
    removal.removed = {"s_en"};
    const std::string second = QuarloTest::thrownText([&] { apply(removal); });
    EXPECT_TRUE(releasedOnce->load());
    EXPECT_EQ(second, "no error");
    EXPECT_EQ(first.get(), manifestConflictError("clip", ManifestChange::subtitles).description());
    proxy.setRule(nullptr);
    // B's version: French only, in both manifests, with its files; A's new files are gone.
    expectPlayableWith({"s_fr"});
    for (const auto& [key, data] : contents()) EXPECT_THAT(key, Not(HasSubstr("s_pt"))) << key;
}

TEST_F(SubtitleChanges, AManifestTooLargeToReadBackIsRefusedBeforeAnythingIsWritten) {
    publish();
    // A DASH manifest of 3 million short elements written without indentation, deep in the
    // document: laid out again by the change, its lines would take more than the program reads.
    std::string mpd = get("videos/clip/manifest.mpd").value();
    std::string deep;
    // As deep as a manifest is indented (10 elements), so that the lines' indents make the
    // difference.
    for (int i = 0; i < maximumIndentedMPDDepth - 4; ++i) deep += "<x>";
    deep.reserve(deep.size() * 2 + 12'000'000);
    for (int i = 0; i < 3'000'000; ++i) deep += "<S/>";
    for (int i = 0; i < maximumIndentedMPDDepth - 4; ++i) deep += "</x>";
    mpd.insert(mpd.rfind("</Period>"), "<AdaptationSet id=\"99\" contentType=\"video\">" + deep + "</AdaptationSet>");
    ASSERT_LT(mpd.size(), UrlRequest::defaultMaxResponseBytes);
    put("videos/clip/manifest.mpd", mpd, ObjectHeaders::forMediaFile("manifest.mpd"));
    const auto before = contents();

    SubtitleChange change;
    change.added = {SubtitleTrack{*clips / "pt.vtt", "pt", SubtitleTrack::Kind::subtitles}};
    const auto start = requestsSince(0).size();
    const std::string thrown = QuarloTest::thrownText([&] { apply(change); });
    EXPECT_THAT(thrown,
                ::testing::StartsWith("cannot change the subtitles of \u201Cclip\u201D: its manifest.mpd would hold "));
    EXPECT_THAT(thrown, ::testing::EndsWith(" bytes, more than the 67,108,864 bytes Quarlo reads of a manifest"));
    for (const auto& request : requestsSince(start))
        EXPECT_THAT(request.method, ::testing::AnyOf("GET", "HEAD")) << request.target;
    expectUnchanged(before);
}
