// Replacements that this computer left recorded as unfinished, met by the next read of the
// library on moto's S3 server: a switch whose new files are not all there, a run stopped
// while its new files uploaded; and the old files of switches, kept for their grace period.
#include "foundation/error_description.h"
#include "library_on_moto.h"
#include "platform/files.h"
#include "support/manual_clock.h"

#include <future>
#include <regex>
#include <thread>

using namespace LibraryTest;

namespace {

constexpr const char* newMaster = "#EXTM3U\nr-new00000/v_240.m3u8\n";
constexpr const char* newMPD = "<MPD><BaseURL>r-new00000/v_240/001.mp4</BaseURL></MPD>";

class PendingSwitches : public LibraryOnMoto {
protected:
    PendingSwitches()
        : switches(std::make_shared<const PendingSwitchRecord>(dir / "site" / PendingSwitchRecord::fileName,
                                                               [this] { return clock.now(); })) {
        library.pendingSwitches = switches;
    }

    // The switch of "clip" to the files under "r-new00000", recorded by a process that has ended.
    void recordEndedSwitch(bool uploading, const std::string& mpd = newMPD) {
        const auto tagged = [&](const std::string& key) {
            return runBlocking([&]() -> Async<TaggedObject> { co_return *co_await direct->getTaggedObject(key); });
        };
        PendingSwitch pending;
        pending.bucket = bucket->location();
        pending.folder = "clip";
        pending.prefix = "videos/clip/";
        pending.subfolder = "r-new00000";
        pending.master = newMaster;
        pending.mpd = mpd;
        pending.oldMasterETag = tagged("videos/clip/master.m3u8").etag;
        if (get("videos/clip/manifest.mpd")) pending.oldMPDETag = tagged("videos/clip/manifest.mpd").etag;
        pending.built = record("Clip");
        pending.built.duration = 9.5;
        pending.files = {"r-new00000/v_240/001.mp4", "r-new00000/v_240/002.mp4", "r-new00000/v_240.m3u8"};
        pending.uploading = uploading;
        switches->add(pending);
        std::string file = readTextFile(switches->file());
        file = std::regex_replace(file, std::regex("\"processStart\":[0-9]+"), "\"processStart\":1");
        writeFileAtomically(switches->file(), file);
    }

    // "clip" alone in the bucket, with the new files of a switch that a killed process recorded
    // and whose manifests it had not written.
    void publishWithStoppedSwitch(const std::string& mpd = newMPD) {
        for (const auto& key : keys("videos/"))
            runBlocking([&]() -> Async<void> { co_await direct->deleteObject(key); });
        putVideo("clip", record("Clip"));
        put("videos/clip/r-new00000/v_240/001.mp4", "new chunk 1");
        put("videos/clip/r-new00000/v_240/002.mp4", "new chunk 2");
        put("videos/clip/r-new00000/v_240.m3u8", "#EXTM3U\nv_240/001.mp4\nv_240/002.mp4\n",
            ObjectHeaders::forMediaFile("v_240.m3u8"));
        recordEndedSwitch(false, mpd);
    }

    // The switch of publishWithStoppedSwitch is finished in `folder`, and taken out.
    void expectSwitchedIn(const std::string& folder, const std::string& mpd = newMPD) {
        const std::string prefix = "videos/" + folder + "/";
        EXPECT_TRUE(switches->switches().empty());
        EXPECT_EQ(get(prefix + "manifest.mpd"), mpd);
        EXPECT_EQ(get(prefix + "master.m3u8"), newMaster);
        EXPECT_EQ(readVideo(folder).metadata()->duration, 9.5);
        for (const auto* name : {"v_240/001.mp4", "v_240/002.mp4", "v_240.m3u8"})
            EXPECT_TRUE(get(prefix + "r-new00000/" + name)) << name;
    }

    std::map<std::string, std::string> contents() {
        std::map<std::string, std::string> all;
        for (const auto& key : keys("videos/")) all[key] = get(key).value_or("");
        return all;
    }

    // The listed ETag of a key.
    std::optional<std::string> etag(const std::string& key) {
        return runBlocking([&]() -> Async<std::optional<std::string>> {
            for (const auto& page : co_await direct->listPages(key))
                for (const auto& object : page.objects)
                    if (object.key == key) co_return object.etag;
            co_return std::nullopt;
        });
    }

    QuarloTest::ManualClock clock{at(1767000000)};
    std::shared_ptr<const PendingSwitchRecord> switches;
};

} // namespace

TEST_F(PendingSwitches, TheNextReadDeletesOnlyTheNewFilesOfAReplacementThatNamesNoneOfThem) {
    struct Case {
        const char* name;
        bool uploading;
    };
    // A switch whose clean-up was stopped after some of its new files went (or that another
    // hand deleted), and a run stopped while its new files uploaded.
    const Case cases[] = {{"a switch whose new files are partly gone", false},
                          {"a run stopped during its upload", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& key : keys("videos/"))
            runBlocking([&]() -> Async<void> { co_await direct->deleteObject(key); });
        putVideo("clip", record("Clip"));
        put("videos/clip/r-new00000/v_240/001.mp4", "new chunk");
        put("videos/clip/r-new00000/v_240.m3u8", "#EXTM3U\n");
        // Another computer's replacement of the folder, under way.
        put("videos/clip/r-other000/v_240/001.mp4", "other chunk");
        const auto before = contents();
        recordEndedSwitch(c.uploading);

        read();
        EXPECT_TRUE(switches->switches().empty());
        auto expected = before;
        expected.erase("videos/clip/r-new00000/v_240/001.mp4");
        expected.erase("videos/clip/r-new00000/v_240.m3u8");
        EXPECT_EQ(contents(), expected);
        EXPECT_EQ(readVideo("clip").metadata()->duration, record("Clip").duration);
    }
}

TEST_F(PendingSwitches, ASwitchWhoseNewFilesAreThereIsFinished) {
    putVideo("clip", record("Clip"));
    for (const auto* name : {"v_240/001.mp4", "v_240/002.mp4", "v_240.m3u8"})
        put(std::string("videos/clip/r-new00000/") + name, "new");
    recordEndedSwitch(false);
    readVideo("clip");
    EXPECT_TRUE(switches->switches().empty());
    EXPECT_EQ(get("videos/clip/master.m3u8"), newMaster);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD);
    EXPECT_EQ(readVideo("clip").metadata()->duration, 9.5);

    // The old files stay for a day and the old version's length (4 s), through later reads.
    const std::set<std::string> old{"videos/clip/v_240/c_0.mp4", "videos/clip/v_240/c_1.mp4", "videos/clip/v_240.m3u8"};
    const auto recorded = switches->oldFiles().all();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].deleteAfter, clock.now() + std::chrono::hours(24) + std::chrono::seconds(4));
    clock.advance(std::chrono::hours(24));
    read();
    for (const auto& key : old) EXPECT_TRUE(get(key)) << key;
    clock.advance(std::chrono::seconds(4));
    readVideo("clip");
    for (const auto& key : old) EXPECT_FALSE(get(key)) << key;
    EXPECT_TRUE(switches->oldFiles().all().empty());
    for (const auto* name : {"v_240/001.mp4", "v_240/002.mp4", "v_240.m3u8"})
        EXPECT_TRUE(get(std::string("videos/clip/r-new00000/") + name)) << name;
}

TEST_F(PendingSwitches, OnlyTheRecordedOldFilesThatTheBucketStillHoldsAndNothingNamesGo) {
    putVideo("clip", record("Clip"));
    put("videos/clip/r-old00000/v_240/001.mp4", "old chunk");
    put("videos/clip/r-old00000/v_240/002.mp4", "old chunk 2");
    put("videos/clip/r-old00000/v_240.m3u8", "#EXTM3U\n");
    const auto listed = [&](const std::string& name) {
        return ListedObject{name, etag("videos/clip/" + name), std::nullopt};
    };
    // The old files of a switch, by their ETags; "c_1.mp4" and "v_240.m3u8" are named by the
    // folder's manifests (a video published in the folder again since), one chunk was written
    // again, one is gone.
    RetiredFiles retired{bucket->location(),
                         "clip",
                         "videos/clip/",
                         {listed("r-old00000/v_240/001.mp4"), listed("r-old00000/v_240/002.mp4"),
                          listed("r-old00000/v_240.m3u8"), listed("v_240/c_1.mp4"), listed("v_240.m3u8"),
                          ListedObject{"r-old00000/gone.mp4", "\"0\"", std::nullopt}},
                         clock.now() + std::chrono::hours(1)};
    switches->oldFiles().add(retired);
    put("videos/clip/r-old00000/v_240/002.mp4", "written again");
    // Another computer's replacement under way, and a set of another folder.
    put("videos/clip/r-other000/v_240/001.mp4", "other chunk");
    switches->oldFiles().add(
        RetiredFiles{bucket->location(), "other", "videos/other/", {listed("v_240/c_0.mp4")}, clock.now()});

    clock.advance(std::chrono::minutes(59));
    readVideo("clip");
    EXPECT_TRUE(get("videos/clip/r-old00000/v_240/001.mp4"));
    EXPECT_EQ(switches->oldFiles().all().size(), 2u);

    clock.advance(std::chrono::minutes(1));
    const auto before = contents();
    readVideo("clip");
    auto expected = before;
    expected.erase("videos/clip/r-old00000/v_240/001.mp4");
    expected.erase("videos/clip/r-old00000/v_240.m3u8");
    EXPECT_EQ(contents(), expected);
    const auto left = switches->oldFiles().all();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].prefix, "videos/other/");
}

TEST_F(PendingSwitches, OldFilesOfAFolderWithoutAMasterPlaylistWaitUntilTheyAreGone) {
    putVideo("clip", record("Clip"), /*complete=*/false);
    put("videos/clip/r-old00000/v_240/001.mp4", "old chunk");
    switches->oldFiles().add(RetiredFiles{
        bucket->location(),
        "clip",
        "videos/clip/",
        {ListedObject{"r-old00000/v_240/001.mp4", etag("videos/clip/r-old00000/v_240/001.mp4"), std::nullopt}},
        clock.now()});
    // A folder that is being published again, or deleted: nothing of it is deleted now.
    readVideo("clip");
    EXPECT_TRUE(get("videos/clip/r-old00000/v_240/001.mp4"));
    ASSERT_EQ(switches->oldFiles().all().size(), 1u);
    runBlocking([&]() -> Async<void> { co_await direct->deleteObject("videos/clip/r-old00000/v_240/001.mp4"); });
    readVideo("clip");
    EXPECT_TRUE(switches->oldFiles().all().empty());
}

// The set of a computer that never runs again, shared in the bucket: another computer's read
// finishes it once its grace period has passed by the storage's clock, and two computers that
// finish it at once, or one while the other deletes the set's object, both end well.
TEST_F(PendingSwitches, AnotherComputerFinishesASharedSetOfOldFilesAfterItsGracePeriod) {
    const auto grace = std::chrono::seconds(2);
    const std::string old = "videos/clip/r-old00000/v_240/001.mp4";
    const std::string named = "videos/clip/v_240.m3u8";
    const auto computer = [&](const std::string& name, std::shared_ptr<Bucket> through) {
        Library other(Destination(std::move(through), "videos"), fastOptions());
        other.pendingSwitches = std::make_shared<const PendingSwitchRecord>(dir / name / PendingSwitchRecord::fileName);
        return other;
    };
    const auto read = [](const Library& other) {
        return runBlocking([&]() -> Async<LibraryVideo> { co_return co_await other.readVideo("clip"); });
    };
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "while the first deletes the set's object");
        putVideo("clip", record("Clip"));
        put(old, "old chunk");
        const RetiredFiles retired{bucket->location(),
                                   "clip",
                                   "videos/clip/",
                                   {ListedObject{"r-old00000/v_240/001.mp4", etag(old), std::nullopt},
                                    ListedObject{"v_240.m3u8", etag(named), std::nullopt}},
                                   clock.now()};
        runBlocking(OldFilesRecord::share(direct, retired, grace, RetryPolicy{}));
        const auto shared = keys(OldFilesRecord::sharedPrefix("videos/clip/"));
        ASSERT_EQ(shared.size(), 1u);
        EXPECT_EQ(keys(OldFilesRecord::sharedPrefix()), shared);

        const Library first = computer("first", bucket);
        const Library second = computer("second", direct);
        read(first);
        EXPECT_TRUE(get(old)) << "gone before its grace period";
        EXPECT_EQ(keys(OldFilesRecord::sharedPrefix()), shared);
        // The storage's times are in whole seconds.
        std::this_thread::sleep_for(grace + std::chrono::seconds(1));

        std::promise<void> inLastStep;
        proxy.setRule(
            [&, atOnce, signalled = std::make_shared<std::atomic<bool>>(false)](const RecordedRequest& request) {
                ProxyAction action;
                if (!atOnce && request.method == "DELETE" &&
                    request.path.find("/_quarlo/old-files/") != std::string::npos && !signalled->exchange(true)) {
                    inLastStep.set_value();
                    action.delay = std::chrono::milliseconds(1500);
                }
                return action;
            });
        auto firstRead = std::async(std::launch::async, [&] { read(first); });
        if (!atOnce) inLastStep.get_future().wait();
        read(second);
        firstRead.get();
        proxy.setRule({});
        EXPECT_FALSE(get(old));
        EXPECT_TRUE(get(named)) << "a file the folder's manifests name";
        EXPECT_TRUE(keys(OldFilesRecord::sharedPrefix()).empty());
    }
}

// A shared set whose write landed with its answer lost, its retry then refused as the key is
// taken, is found by reading the key back: written once, and no failure told.
TEST_F(PendingSwitches, ASharedSetWhoseAnswerIsLostIsWrittenOnce) {
    auto puts = std::make_shared<std::atomic<int>>(0);
    proxy.setRule([puts](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.find("/_quarlo/old-files/") != std::string::npos && (*puts)++ == 0)
            action.answerAfterForwarding = StandInResponse{500, {}, "<Error><Code>InternalError</Code></Error>"};
        return action;
    });
    const RetiredFiles retired{
        bucket->location(), "clip", "videos/clip/", {{"v_240/001.mp4", "\"e\"", std::nullopt}}, clock.now()};
    EXPECT_NO_THROW(runBlocking(OldFilesRecord::share(bucket, retired, std::chrono::hours(24), RetryPolicy{3, {}})));
    EXPECT_EQ(*puts, 2);
    EXPECT_EQ(keys(OldFilesRecord::sharedPrefix()).size(), 1u);
}

// A switch stopped after both manifests were written, before the record: another computer then
// moved the video (its old folder could not be deleted and still says where it went) or began
// to delete it. The switch is finished where the video lives now, or dropped with the video,
// and the old folder is left as it is.
TEST_F(PendingSwitches, ASwitchOfAVideoMovedOrDeletedSinceIsFinishedWhereItLivesOrDropped) {
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved" : "deleted");
        publishWithStoppedSwitch();
        put("videos/clip/manifest.mpd", newMPD, ObjectHeaders::forMediaFile("manifest.mpd"));
        put("videos/clip/master.m3u8", newMaster, ObjectHeaders::forMediaFile("master.m3u8"));
        if (moved) {
            const Library mover(library.destination, fastOptions());
            proxy.answerInstead(isDeleteBatch, accessDenied());
            const auto move = moveVideo(mover, "clip", "moved");
            proxy.setRule({});
            EXPECT_TRUE(move.oldFolderFailure);
        } else {
            VideoMetadata deleting = record("Clip");
            deleting.end = FolderEnd::deleted();
            putRecord("clip", deleting);
        }
        const auto oldFolder = [&] {
            auto all = contents();
            std::erase_if(all, [](const auto& entry) { return !entry.first.starts_with("videos/clip/"); });
            return all;
        };
        const auto before = oldFolder();

        read();
        EXPECT_TRUE(switches->switches().empty());
        EXPECT_EQ(oldFolder(), before);
        if (!moved) continue;
        EXPECT_EQ(readVideo("moved").metadata()->duration, 9.5);
        EXPECT_EQ(get("videos/moved/master.m3u8"), newMaster);
        EXPECT_EQ(get("videos/moved/manifest.mpd"), newMPD);
    }
}

// A switch stopped by a kill whose finisher read the record just before another computer
// moved the video: each of its writes (the DASH manifest, the master playlist, the record)
// waits in turn for a phase of the move. Whichever lands, the new folder ends with both
// manifests of the new version, every file they name, the record of the new media, and the
// old folder is gone.
TEST_F(PendingSwitches, AFinisherRacingAMoveEndsInTheNewFolderWithOneVersion) {
    struct Phase {
        const char* name;
        RequestMatch request; // the move's request that the finisher's write waits for
    };
    const Phase phases[] = {
        {"before the mark", putOf("videos/clip/video.json")},
        {"before the closing DASH write", putOf("videos/clip/manifest.mpd")},
        {"before the closing master write", putOf("videos/clip/master.m3u8")},
        {"during the deletion",
         [](const RecordedRequest& request) {
             if (!isDeleteBatch(request)) return false;
             const auto deleted = deletedKeys(request);
             return std::any_of(deleted.begin(), deleted.end(),
                                [](const std::string& key) { return key.starts_with("videos/clip/"); });
         }},
    };
    const char* heldWrites[] = {"manifest.mpd", "master.m3u8", "video.json"};
    S3Proxy otherProxy(moto.port());
    const Library finisher(Destination(bucketThrough(otherProxy), "videos"), fastOptions());
    const Library mover(library.destination, fastOptions()); // another computer: no switch of its own
    for (const auto& phase : phases)
        for (const char* held : heldWrites) {
            const std::string label = std::string(phase.name) + ", the finisher's " + held + " held";
            publishWithStoppedSwitch();

            HeldOperation finishing(proxy, otherProxy, putOf(std::string("videos/clip/") + held), phase.request);
            finishing.start([&] { runBlocking(switches->finishUnfinished(finisher, "videos/clip/")); });
            const auto move = moveVideo(mover, "clip", "moved");
            const std::exception_ptr finisherError = finishing.end();
            proxy.setRule({});
            otherProxy.setRule({});

            EXPECT_FALSE(finisherError) << label << ": " << errorDescription(finisherError);
            EXPECT_FALSE(move.oldFolderFailure) << label << ": " << errorDescription(move.oldFolderFailure);
            EXPECT_TRUE(switches->switches().empty()) << label;
            EXPECT_TRUE(keys("videos/clip/").empty()) << label;
            EXPECT_EQ(get("videos/moved/manifest.mpd"), newMPD) << label;
            EXPECT_EQ(get("videos/moved/master.m3u8"), newMaster) << label;
            const LibraryVideo moved = readVideo("moved");
            ASSERT_TRUE(moved.metadata()) << label;
            EXPECT_FALSE(moved.metadata()->end) << label;
            EXPECT_EQ(moved.metadata()->duration, 9.5) << label;
            const auto named = runBlocking(library.namedFiles(moved));
            ASSERT_TRUE(named) << label;
            const auto present = keys("videos/moved/");
            for (const auto& key : named->keys)
                EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << label << ": " << key;
        }
}

TEST_F(PendingSwitches, AFinisherWhoseDASHManifestLandsAfterAMoveOfAFolderWithoutOneLeavesNothingBehind) {
    // The folder has no DASH manifest, so the move closes none; the finisher's write of it,
    // only while absent, lands once the move has deleted the old folder.
    publishWithStoppedSwitch();
    runBlocking([&]() -> Async<void> { co_await direct->deleteObject("videos/clip/manifest.mpd"); });
    recordEndedSwitch(false);
    const std::optional<std::string> oldMaster = get("videos/clip/master.m3u8");
    S3Proxy otherProxy(moto.port());
    const Library finisher(Destination(bucketThrough(otherProxy), "videos"), fastOptions());
    const Library mover(library.destination, fastOptions()); // another computer: no switch of its own

    HeldOperation finishing(proxy, otherProxy, putOf("videos/clip/manifest.mpd"), std::nullopt);
    finishing.start([&] { runBlocking(switches->finishUnfinished(finisher, "videos/clip/")); });
    const auto move = moveVideo(mover, "clip", "moved");
    EXPECT_TRUE(keys("videos/clip/").empty());
    const std::exception_ptr finisherError = finishing.end();
    otherProxy.setRule({});

    EXPECT_FALSE(finisherError) << errorDescription(finisherError);
    EXPECT_FALSE(move.oldFolderFailure) << errorDescription(move.oldFolderFailure);
    EXPECT_TRUE(keys("videos/clip/").empty());
    // The new folder plays the version the move found, whole.
    EXPECT_EQ(get("videos/moved/master.m3u8"), oldMaster);
    EXPECT_FALSE(get("videos/moved/manifest.mpd"));
    const auto named = runBlocking(library.namedFiles(readVideo("moved")));
    ASSERT_TRUE(named);
    const auto present = keys("videos/moved/");
    for (const auto& key : named->keys) EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << key;
}

// A move of a folder that a replacement of this computer, killed, left half switched: with
// neither manifest written, or with the DASH manifest alone; its finish as the move reads the
// folder may fail, and again in the new folder. The switch is finished before the old folder
// goes, so the new folder holds the new version whole rather than the files its manifests
// named when it was copied; an old folder whose switch could not be finished stays, saying
// where the video went, until a later read finishes it there.
TEST_F(PendingSwitches, AMoveFinishesThisComputersStoppedSwitchOfTheFolder) {
    struct Case {
        const char* name;
        bool halfSwitched;
        bool failsInOld; // its DASH manifest's writes refused in the old folder, as it is read to be opened and moved
        bool failsInNew; // and its conditional ones in the new folder while the move lasts
    };
    const Case cases[] = {
        {"no manifest written", false, false, false},
        {"the DASH manifest written", true, false, false},
        {"its finish failing as the folder is read", false, true, false},
        {"its finish failing in both folders", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishWithStoppedSwitch();
        if (c.halfSwitched) put("videos/clip/manifest.mpd", newMPD, ObjectHeaders::forMediaFile("manifest.mpd"));
        proxy.setRule([c, refusedInOld = std::make_shared<int>(0)](const RecordedRequest& request) {
            ProxyAction action;
            const bool inOld = putOf("videos/clip/manifest.mpd")(request) && (*refusedInOld)++ < 2;
            const bool inNew = putOf("videos/moved/manifest.mpd")(request) && request.header("if-match");
            if ((c.failsInOld && inOld) || (c.failsInNew && inNew)) action.answerInstead = accessDenied();
            return action;
        });
        const auto move = moveVideo(library, "clip", "moved");
        proxy.setRule({});
        EXPECT_EQ(!!move.oldFolderFailure, c.failsInNew);
        EXPECT_EQ(switches->switches().empty(), !c.failsInNew);
        EXPECT_EQ(keys("videos/clip/").empty(), !c.failsInNew);
        if (c.failsInNew) read();
        expectSwitchedIn("moved");
    }
}

// Another computer moves a folder that a replacement of this computer, killed after its DASH
// manifest, left half switched: the move cannot finish the switch, and the switch's master
// playlist does not come. The old folder is kept, its master open, saying where the video
// went; this computer's next read finishes the switch in the new folder with the new files
// that nothing named, copied from the old one.
TEST_F(PendingSwitches, AHalfSwitchedFolderThatAnotherComputerMovesIsKeptForTheSwitchToFinish) {
    const std::string switchedMPD = "<MPD><Period><AdaptationSet><Representation><BaseURL>r-new00000/v_240/"
                                    "</BaseURL></Representation></AdaptationSet></Period></MPD>";
    publishWithStoppedSwitch(switchedMPD);
    put("videos/clip/manifest.mpd", switchedMPD, ObjectHeaders::forMediaFile("manifest.mpd"));
    const std::optional<std::string> oldMaster = get("videos/clip/master.m3u8");
    const Library mover(library.destination, fastOptions()); // another computer
    const auto move = moveVideo(mover, "clip", "moved");
    EXPECT_TRUE(move.oldFolderFailure);
    EXPECT_EQ(get("videos/clip/master.m3u8"), oldMaster);
    EXPECT_EQ(get("videos/moved/manifest.mpd"), switchedMPD);

    read();
    expectSwitchedIn("moved", switchedMPD);
}
