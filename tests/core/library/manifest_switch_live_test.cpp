// The switch of a folder's root manifests under their ETags on moto's S3 server: refusals
// when another Mac changed them, restores after other failures, and failed restores.
#include "foundation/quarlo_error.h"
#include "library/manifest_switch.h"
#include "library_on_moto.h"
#include "platform/tasks.h"
#include "replacement_errors.h"

using namespace LibraryTest;
using namespace ReplacementErrors;

namespace {

constexpr const char* oldMaster = "#EXTM3U\nv_240.m3u8\n";
constexpr const char* oldMPD = "<MPD><Period/></MPD>";
constexpr const char* newMaster = "#EXTM3U\nr-k3x9a0b2/v_240.m3u8\n";
constexpr const char* newMPD = "<MPD><Period>new</Period></MPD>";

// "PUT name [if-match|if-none-match]", "DELETE name": the writes the proxy saw.
std::vector<std::string> writes(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests) {
        if (request.method != "PUT" && request.method != "DELETE") continue;
        std::string line = request.method + " " + request.path.substr(request.path.rfind('/') + 1);
        if (request.header("if-match")) line += " if-match";
        if (auto none = request.header("if-none-match")) line += " if-none-match " + *none;
        lines.push_back(line);
    }
    return lines;
}

// The "if-match" of the writes the proxy saw, in order.
std::vector<std::optional<std::string>> writeETags(const std::vector<RecordedRequest>& requests) {
    std::vector<std::optional<std::string>> etags;
    for (const auto& request : requests)
        if (request.method == "PUT") etags.push_back(request.header("if-match"));
    return etags;
}

bool isConditional(const RecordedRequest& request) {
    return request.header("if-match") || request.header("if-none-match");
}

ProxyRule answering(std::function<bool(const RecordedRequest&)> matches, int status) {
    return [matches, status](const RecordedRequest& request) {
        ProxyAction action;
        if (matches(request)) action.answerInstead = StandInResponse{status, {}, "<Error><Code>Refused</Code></Error>"};
        return action;
    };
}

bool isPut(const RecordedRequest& request, std::string_view name, bool conditional) {
    return request.method == "PUT" && request.path.ends_with(std::string("/") + std::string(name)) &&
           isConditional(request) == conditional;
}

// The `number`th PUT of `name` (from 1) reaches moto and its answer is lost, replaced by a 403;
// with `refuseLater`, the later ones are refused with a 403 without reaching moto.
ProxyRule losingAnswer(std::string name, int number = 1, bool refuseLater = false) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [=](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method != "PUT" || !request.path.ends_with("/" + name)) return action;
        const int n = ++*seen;
        const StandInResponse refusal{403, {}, "<Error><Code>Refused</Code></Error>"};
        if (n == number)
            action.answerAfterForwarding = refusal;
        else if (n > number && refuseLater)
            action.answerInstead = refusal;
        return action;
    };
}

class ManifestSwitch : public LibraryOnMoto {
protected:
    // A published folder with the old manifests; without a DASH manifest when `withMPD` is false.
    CurrentManifests publish(bool withMPD = true, std::string_view master = oldMaster) {
        put("videos/clip/v_240.m3u8", "#EXTM3U\n", ObjectHeaders::forMediaFile("v_240.m3u8"));
        putRecord("clip", record("Clip"));
        if (withMPD) put("videos/clip/manifest.mpd", oldMPD, ObjectHeaders::forMediaFile("manifest.mpd"));
        put("videos/clip/master.m3u8", master, ObjectHeaders::forMediaFile("master.m3u8"));
        return runBlocking([&]() -> Async<CurrentManifests> {
            LibraryVideo video = co_await library.readVideo("clip");
            auto masterObject = co_await bucket->getTaggedObject("videos/clip/master.m3u8");
            auto mpdObject = co_await bucket->getTaggedObject("videos/clip/manifest.mpd");
            co_return CurrentManifests(std::move(video), std::move(*masterObject), std::move(mpdObject));
        });
    }

    // The error of the switch; none when it succeeded.
    std::exception_ptr switchTo(const CurrentManifests& current, std::optional<std::string> mpd,
                                ManifestChange change = ManifestChange::video) {
        return errorOf([&] {
            runBlocking([&]() -> Async<void> { co_await library.switchManifests(current, newMaster, mpd, change); });
        });
    }

    // The ETag the server gives an object of these bytes.
    std::string etagOf(std::string_view bytes) {
        put("scratch/etag", bytes);
        return runBlocking(
            [&]() -> Async<std::string> { co_return (co_await direct->getTaggedObject("scratch/etag"))->etag; });
    }

    static bool isRestoreFailure(const std::exception_ptr& error, ManifestChange change) {
        const auto* failure = errorAs<ManifestRestoreFailure>(error);
        return failure && *failure == ManifestRestoreFailure("clip", change);
    }
    static std::string refusal(ManifestChange change = ManifestChange::video) {
        return manifestConflictError("clip", change).description();
    }
};

} // namespace

TEST_F(ManifestSwitch, WritesTheDASHManifestAndThenTheMasterPlaylistUnderTheirETags) {
    const auto current = publish();
    const auto start = proxy.requests().size();
    EXPECT_FALSE(switchTo(current, newMPD));
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT manifest.mpd if-match", "PUT master.m3u8 if-match"}));
    const auto sent = requestsSince(start);
    EXPECT_EQ(sent[0].header("if-match"), current.mpd->etag);
    EXPECT_EQ(sent[1].header("if-match"), current.master.etag);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD);
    EXPECT_EQ(get("videos/clip/master.m3u8"), newMaster);
    EXPECT_EQ(storedHeaders("videos/clip/manifest.mpd"),
              std::make_pair(std::string("application/dash+xml"), std::string("public, max-age=300")));

    // Without a new DASH manifest only the master playlist is written.
    const auto again = publish();
    const auto second = proxy.requests().size();
    EXPECT_FALSE(switchTo(again, std::nullopt));
    EXPECT_EQ(writes(requestsSince(second)), (std::vector<std::string>{"PUT master.m3u8 if-match"}));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), oldMPD);

    // A folder without a DASH manifest gets one only if none appeared meanwhile.
    runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/manifest.mpd"); });
    const auto bare = publish(false);
    const auto third = proxy.requests().size();
    EXPECT_FALSE(switchTo(bare, newMPD));
    EXPECT_EQ(writes(requestsSince(third)),
              (std::vector<std::string>{"PUT manifest.mpd if-none-match *", "PUT master.m3u8 if-match"}));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD);
}

TEST_F(ManifestSwitch, RefusesTheSwitchWhenAnotherMacChangedAManifest) {
    struct Case {
        const char* name;
        bool withMPD;
        bool giveMPD;
        const char* changedKey; // what the other Mac wrote after the read
        std::vector<std::string> writes;
        std::optional<std::string> mpdAfter;
    };
    const Case cases[] = {
        {"master changed, no new DASH manifest", true, false, "master.m3u8", {"PUT master.m3u8 if-match"}, oldMPD},
        {"DASH manifest changed", true, true, "manifest.mpd", {"PUT manifest.mpd if-match"}, "other"},
        {"master changed after the DASH manifest was written",
         true,
         true,
         "master.m3u8",
         {"PUT manifest.mpd if-match", "PUT master.m3u8 if-match", "PUT manifest.mpd if-match"},
         oldMPD},
        {"a DASH manifest appeared", false, true, "manifest.mpd", {"PUT manifest.mpd if-none-match *"}, "other"},
        {"master changed, folder without DASH manifest",
         false,
         true,
         "master.m3u8",
         {"PUT manifest.mpd if-none-match *", "PUT master.m3u8 if-match", "DELETE manifest.mpd"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("videos/clip/manifest.mpd", "x");
        runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/manifest.mpd"); });
        const auto current = publish(c.withMPD);
        put(std::string("videos/clip/") + c.changedKey, "other");
        const auto start = proxy.requests().size();
        const auto error = switchTo(current, c.giveMPD ? std::optional<std::string>(newMPD) : std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_EQ(description(error), refusal());
        EXPECT_EQ(writes(requestsSince(start)), c.writes);
        EXPECT_EQ(get("videos/clip/manifest.mpd"), c.mpdAfter);
        EXPECT_EQ(get("videos/clip/master.m3u8"), std::string(c.changedKey) == "master.m3u8" ? "other" : oldMaster);
    }
}

TEST_F(ManifestSwitch, LeavesTheNewFilesInUseWhenAnotherMacBuiltOnTheNewDASHManifest) {
    // After this switch's DASH manifest landed, another Mac writes both manifests before its
    // master playlist: its DASH manifest either keeps what this switch's named, or its own.
    const std::string namingNew = "<MPD><Period><AdaptationSet><Representation><BaseURL>r-k3x9a0b2/v_240/</BaseURL>"
                                  "</Representation></AdaptationSet></Period></MPD>";
    const std::string builtOnIt = "<MPD><Period><AdaptationSet><Representation><BaseURL>r-k3x9a0b2/v_240/</BaseURL>"
                                  "</Representation></AdaptationSet><AdaptationSet contentType=\"text\">"
                                  "<Representation><BaseURL>r-zz00zz00/s_en.vtt</BaseURL></Representation>"
                                  "</AdaptationSet></Period></MPD>";
    const std::string itsOwn = "<MPD><Period><AdaptationSet><Representation><BaseURL>r-aaaa1111/v_240/</BaseURL>"
                               "</Representation></AdaptationSet></Period></MPD>";
    struct Case {
        const char* name;
        std::string theirs;
        bool restoreFailed; // else: refused as a change by another Mac, the new files free to go
    };
    const Case cases[] = {{"built on this switch's manifest", builtOnIt, true}, {"its own manifest", itsOwn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto current = publish();
        auto done = std::make_shared<std::atomic<bool>>(false);
        proxy.setRule([&, done](const RecordedRequest& request) {
            if (isPut(request, "master.m3u8", true) && !done->exchange(true)) {
                put("videos/clip/manifest.mpd", c.theirs, ObjectHeaders::forMediaFile("manifest.mpd"));
                put("videos/clip/master.m3u8", "#EXTM3U\nother.m3u8\n", ObjectHeaders::forMediaFile("master.m3u8"));
            }
            return ProxyAction{};
        });
        const auto error = switchTo(current, namingNew);
        proxy.setRule(nullptr);
        ASSERT_TRUE(error);
        if (c.restoreFailed)
            EXPECT_TRUE(isRestoreFailure(error, ManifestChange::video)) << description(error);
        else
            EXPECT_EQ(description(error), refusal());
        EXPECT_EQ(get("videos/clip/manifest.mpd"), c.theirs);
    }
}

TEST_F(ManifestSwitch, PutsTheOldManifestsBackAfterAnotherFailure) {
    // The DASH manifest's write fails with a server error after every retry: it never landed,
    // and nothing goes back.
    auto current = publish();
    proxy.setRule(answering([](const RecordedRequest& r) { return isPut(r, "manifest.mpd", true); }, 500));
    auto start = proxy.requests().size();
    auto error = switchTo(current, newMPD);
    EXPECT_EQ(statusOf(error), 500);
    EXPECT_EQ(writes(requestsSince(start)), std::vector<std::string>(6, "PUT manifest.mpd if-match"));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), oldMPD);
    EXPECT_EQ(get("videos/clip/master.m3u8"), oldMaster);

    // The master playlist's write is refused for another reason: the DASH manifest goes back
    // on the ETag of its own write.
    current = publish();
    proxy.setRule(answering([](const RecordedRequest& r) { return isPut(r, "master.m3u8", true); }, 403));
    start = proxy.requests().size();
    error = switchTo(current, newMPD, ManifestChange::audio);
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT manifest.mpd if-match", "PUT master.m3u8 if-match",
                                        "PUT manifest.mpd if-match"}));
    EXPECT_EQ(writeETags(requestsSince(start)).at(2), etagOf(newMPD));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), oldMPD);
    EXPECT_EQ(get("videos/clip/master.m3u8"), oldMaster);

    // The master playlist's write lands but its answer is lost: both go back, in that order.
    current = publish();
    proxy.setRule(losingAnswer("master.m3u8"));
    start = proxy.requests().size();
    error = switchTo(current, newMPD);
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT manifest.mpd if-match", "PUT master.m3u8 if-match",
                                        "PUT master.m3u8 if-match", "PUT manifest.mpd if-match"}));
    EXPECT_EQ(writeETags(requestsSince(start)).at(2), etagOf(newMaster));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), oldMPD);
    EXPECT_EQ(get("videos/clip/master.m3u8"), oldMaster);

    // Without a new DASH manifest only the master playlist goes back.
    current = publish();
    proxy.setRule(losingAnswer("master.m3u8"));
    start = proxy.requests().size();
    error = switchTo(current, std::nullopt);
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT master.m3u8 if-match", "PUT master.m3u8 if-match"}));
    EXPECT_EQ(get("videos/clip/master.m3u8"), oldMaster);

    // A DASH manifest the folder did not have is deleted again; stored bytes that are not
    // UTF-8 go back as text with U+FFFD.
    runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/manifest.mpd"); });
    const std::string latin1 = "#EXTM3U\n# caf\xE9\n";
    proxy.setRule(nullptr);
    current = publish(false, latin1);
    proxy.setRule(losingAnswer("master.m3u8"));
    start = proxy.requests().size();
    error = switchTo(current, newMPD);
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT manifest.mpd if-none-match *", "PUT master.m3u8 if-match",
                                        "PUT master.m3u8 if-match", "DELETE manifest.mpd"}));
    EXPECT_EQ(get("videos/clip/manifest.mpd"), std::nullopt);
    EXPECT_EQ(get("videos/clip/master.m3u8"), "#EXTM3U\n# caf\uFFFD\n");
}

TEST_F(ManifestSwitch, ReportsARestoreThatFailed) {
    // The master playlist's write and its restore are both refused.
    auto current = publish();
    proxy.setRule(losingAnswer("master.m3u8", 1, true));
    auto error = switchTo(current, newMPD, ManifestChange::subtitles);
    EXPECT_TRUE(isRestoreFailure(error, ManifestChange::subtitles)) << description(error);
    EXPECT_EQ(description(error), ManifestRestoreFailure("clip", ManifestChange::subtitles).errorDescription());

    // A refusal whose DASH restore fails reports the restore failure.
    proxy.setRule(nullptr);
    current = publish();
    put("videos/clip/master.m3u8", "other");
    auto mpdPuts = std::make_shared<std::atomic<int>>(0);
    proxy.setRule(answering(
        [mpdPuts](const RecordedRequest& r) { return isPut(r, "manifest.mpd", true) && ++*mpdPuts == 2; }, 403));
    error = switchTo(current, newMPD);
    EXPECT_TRUE(isRestoreFailure(error, ManifestChange::video)) << description(error);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD); // a mix of old and new

    // The delete of a new DASH manifest keeps failing with a transient error: it is tried
    // maxRetries + 1 times, then given up.
    runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/manifest.mpd"); });
    proxy.setRule(nullptr);
    current = publish(false);
    proxy.setRule([](const RecordedRequest& r) {
        ProxyAction action;
        if (isPut(r, "master.m3u8", true))
            action.answerInstead = StandInResponse{403, {}, "<Error><Code>Refused</Code></Error>"};
        if (r.method == "DELETE")
            action.answerInstead = StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        return action;
    });
    const auto start = proxy.requests().size();
    error = switchTo(current, newMPD);
    EXPECT_TRUE(isRestoreFailure(error, ManifestChange::video)) << description(error);
    const auto sent = writes(requestsSince(start));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELETE manifest.mpd"), 6);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD);
}

// Another computer's switch between its two writes when a move closes the old folder's
// manifests: its master playlist comes only once the move has closed the DASH manifest. The
// move waits for it and carries it, rather than closing the master under the switch: the new
// folder plays the new version from both manifests, with every file they name.
TEST_F(ManifestSwitch, AMoveWaitsForTheMasterOfASwitchWhoseDASHManifestIsThere) {
    const std::string rootMPD =
        "<MPD><Period><AdaptationSet><Representation><BaseURL>v_240/</BaseURL></Representation></AdaptationSet>"
        "</Period></MPD>";
    const std::string switchedMPD = "<MPD><Period><AdaptationSet><Representation><BaseURL>r-k3x9a0b2/v_240/"
                                    "</BaseURL></Representation></AdaptationSet></Period></MPD>";
    put("videos/clip/v_240/c_0.mp4", "old chunk");
    put("videos/clip/v_240.m3u8", "#EXTM3U\nv_240/c_0.mp4\n", ObjectHeaders::forMediaFile("v_240.m3u8"));
    put("videos/clip/r-k3x9a0b2/v_240/c_0.mp4", "new chunk");
    put("videos/clip/r-k3x9a0b2/v_240.m3u8", "#EXTM3U\nv_240/c_0.mp4\n", ObjectHeaders::forMediaFile("v_240.m3u8"));
    putRecord("clip", record("Clip"));
    put("videos/clip/manifest.mpd", rootMPD, ObjectHeaders::forMediaFile("manifest.mpd"));
    put("videos/clip/master.m3u8", oldMaster, ObjectHeaders::forMediaFile("master.m3u8"));

    S3Proxy otherProxy(moto.port());
    const Library other(Destination(bucketThrough(otherProxy), "videos"), fastOptions());
    const auto current = runBlocking([&]() -> Async<CurrentManifests> {
        LibraryVideo video = co_await other.readVideo("clip");
        auto masterObject = co_await direct->getTaggedObject("videos/clip/master.m3u8");
        auto mpdObject = co_await direct->getTaggedObject("videos/clip/manifest.mpd");
        co_return CurrentManifests(std::move(video), std::move(*masterObject), std::move(mpdObject));
    });
    // The switch's master write waits until the move, having closed the DASH manifest, reads
    // the master playlist again.
    auto closedMPD = std::make_shared<std::atomic<bool>>(false);
    HeldOperation switching(
        proxy, otherProxy, putOf("videos/clip/master.m3u8"), [closedMPD](const RecordedRequest& request) {
            if (request.method == "PUT" && request.path.ends_with("videos/clip/manifest.mpd")) closedMPD->store(true);
            return *closedMPD && request.method == "GET" && request.path.ends_with("videos/clip/master.m3u8");
        });
    switching.start([&] {
        runBlocking([&]() -> Async<void> {
            co_await other.switchManifests(current, newMaster, switchedMPD, ManifestChange::video);
        });
    });
    const auto move = moveVideo(library, "clip", "moved");
    const std::exception_ptr switchError = switching.end();
    proxy.setRule({});
    otherProxy.setRule({});

    EXPECT_FALSE(switchError) << errorDescription(switchError);
    EXPECT_FALSE(move.oldFolderFailure) << errorDescription(move.oldFolderFailure);
    EXPECT_TRUE(keys("videos/clip/").empty());
    EXPECT_EQ(get("videos/moved/manifest.mpd"), switchedMPD);
    EXPECT_EQ(get("videos/moved/master.m3u8"), newMaster);
    const auto named = runBlocking(library.namedFiles(readVideo("moved")));
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->keys.contains("videos/moved/r-k3x9a0b2/v_240/c_0.mp4"));
    const auto present = keys("videos/moved/");
    for (const auto& key : named->keys)
        if (!key.ends_with("/")) // a DASH base address names a folder
            EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << key;
}
