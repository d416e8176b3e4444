// A move or a deletion of a video folder while another computer saves it, on moto's S3 server:
// the other computer's write is held until the move or deletion reaches a chosen request.
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "library_on_moto.h"
#include "media/poster.h"
#include "platform/task_group.h"
#include "platform/tasks.h"

#include <future>
#include <mutex>

using namespace LibraryTest;

namespace {

class FolderEndOnMoto : public LibraryOnMoto {
protected:
    FolderEndOnMoto()
        : otherProxy(moto.port()), other(Destination(bucketThrough(otherProxy), "videos"), fastOptions()) {}

    // A published folder whose record names its poster, with the poster's two files.
    void putVideoWithPoster(const std::string& folder) {
        putVideo(folder, withPosterName(record("Clip"), "poster-11111111.jpg"));
        put("videos/" + folder + "/poster-11111111.jpg", oldPoster, ObjectHeaders::immutableJPEG());
        put("videos/" + folder + "/poster.jpg", oldPoster, ObjectHeaders::posterJPEG());
    }

    // A moves `opened` to `to` with the title "Moved by A" while B saves the description
    // "Written on B" on a thread of its own: `bEnded` runs on B's thread once its save has
    // ended, `moveEnded` once A's move has returned, before B's end is awaited.
    struct MoveAndSave {
        VideoMove move;
        std::string saidByB;                  // what B's save threw
        std::optional<LibraryVideo> savedByB; // and what it returned
    };
    MoveAndSave moveWhileBSaves(const LibraryVideo& opened, const std::string& to, const std::function<void()>& bEnded,
                                const std::function<void()>& moveEnded) {
        std::string saidByB = "not run";
        std::optional<LibraryVideo> savedByB;
        std::thread b([&] {
            VideoDetails details = opened.metadata()->details;
            details.description = "Written on B";
            saidByB = QuarloTest::thrownText([&] {
                savedByB = runBlocking(
                    [&]() -> Async<LibraryVideo> { co_return co_await other.change(opened, details, std::nullopt); });
            });
            bEnded();
        });
        VideoDetails byA = opened.metadata()->details;
        byA.title = "Moved by A";
        const auto move = runBlocking([&]() -> Async<VideoMove> { co_return co_await library.move(opened, to, byA); });
        moveEnded();
        b.join();
        return {move, saidByB, savedByB};
    }

    const std::string oldPoster = text(jpegImage(32, 24));
    const Poster newPoster = Poster::fromJPEG(jpegImage(64, 48));
    S3Proxy otherProxy; // the other computer's
    Library other;
};

struct Phase {
    std::string name;
    // The request of the operation on `from` (moving it to `to`) that the other computer's
    // write waits for; none: the write waits until the operation has ended.
    std::function<std::optional<RequestMatch>(const std::string& from, const std::string& to)> request;
    bool otherSaves; // the other computer's write lands before the folder's life ends
};

std::optional<RequestMatch> afterTheEnd(const std::string&, const std::string&) { return std::nullopt; }

// A point that one request reaches and others wait for (20 s at most).
class Signal {
public:
    void set() {
        std::call_once(once_, [&] { promise_.set_value(); });
    }
    void wait() const { future_.wait_for(std::chrono::seconds(20)); }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    std::once_flag once_;
};

// A's first copy request tells `copying` and waits until B's write has `landed`.
void holdFirstCopy(const RecordedRequest& request, std::atomic<bool>& held, Signal& copying, const Signal& landed) {
    if (anyCopy()(request) && !held.exchange(true)) {
        copying.set();
        landed.wait();
    }
}

} // namespace

TEST_F(FolderEndOnMoto, ASaveDuringAMoveIsInTheNewFolderOrToldItWasNotSaved) {
    const Phase phases[] = {
        {"claim", [](auto&, auto& to) { return putOf("/" + to + "/video.json"); }, true},
        {"copy", [](auto&, auto&) { return anyCopy(); }, true},
        {"new-master", [](auto&, auto& to) { return putOf("/" + to + "/master.m3u8"); }, true},
        {"old-record", [](auto& from, auto&) { return putOf("/" + from + "/video.json"); }, true},
        {"old-deletion", [](auto&, auto&) { return anyDeleteBatch(); }, false},
        {"after", afterTheEnd, false},
    };
    int n = 0;
    for (const bool posterChange : {false, true})
        for (const auto& phase : phases) {
            const std::string label = phase.name + (posterChange ? " poster" : " details");
            const std::string from = "clip" + std::to_string(++n);
            const std::string to = "moved" + std::to_string(n);
            putVideoWithPoster(from);
            const LibraryVideo opened = readVideo(from);
            VideoDetails byB = opened.metadata()->details;
            byB.description = "Written on B";
            VideoDetails byA = opened.metadata()->details;
            byA.title = "Moved by A";

            // B's record write waits for the phase.
            HeldOperation held(proxy, otherProxy, putOf("/" + from + "/video.json"), phase.request(from, to));
            held.start([&] {
                runBlocking([&]() -> Async<void> {
                    if (posterChange)
                        co_await other.change(opened, newPoster);
                    else
                        co_await other.change(opened, byB, std::nullopt);
                });
            });
            const auto move =
                runBlocking([&]() -> Async<VideoMove> { co_return co_await library.move(opened, to, byA); });
            const std::exception_ptr otherError = held.end();
            proxy.setRule({});
            otherProxy.setRule({});

            EXPECT_FALSE(move.oldFolderFailure) << label;
            EXPECT_EQ(!otherError, phase.otherSaves)
                << label << ": " << (otherError ? errorDescription(otherError) : "");
            EXPECT_TRUE(keys("videos/" + from + "/").empty()) << label;
            const LibraryVideo moved = readVideo(to);
            ASSERT_TRUE(moved.metadata()) << label;
            EXPECT_TRUE(moved.isComplete) << label;
            EXPECT_EQ(moved, move.video) << label;
            const VideoMetadata& stored = *moved.metadata();
            EXPECT_FALSE(stored.end) << label;
            EXPECT_EQ(stored.details.title, "Moved by A") << label;
            const bool hasDescription = phase.otherSaves && !posterChange;
            EXPECT_EQ(stored.details.description,
                      hasDescription ? std::optional<std::string>("Written on B") : std::nullopt)
                << label;
            const bool hasNewPoster = phase.otherSaves && posterChange;
            const std::string posterName = hasNewPoster ? newPoster.name : "poster-11111111.jpg";
            const std::string posterBytes = hasNewPoster ? text(newPoster.jpeg) : oldPoster;
            ASSERT_TRUE(stored.poster) << label;
            EXPECT_EQ(stored.poster->name, posterName) << label;
            // The record, its poster's two files and the media, nothing else.
            const std::string prefix = "videos/" + to + "/";
            std::vector<std::string> expected{
                prefix + "manifest.mpd", prefix + "master.m3u8",   prefix + posterName,      prefix + "poster.jpg",
                prefix + "v_240.m3u8",   prefix + "v_240/c_0.mp4", prefix + "v_240/c_1.mp4", prefix + "video.json"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(keys(prefix), expected) << label;
            EXPECT_TRUE(get(prefix + posterName) == posterBytes) << label;
            EXPECT_TRUE(get(prefix + "poster.jpg") == posterBytes) << label;
            if (hasNewPoster)
                EXPECT_EQ(storedHeaders(prefix + "poster.jpg").second, "public, max-age=300, s-maxage=86400") << label;
        }
}

TEST_F(FolderEndOnMoto, ASaveWhoseAnswerIsLostWhileAMoveCarriesItIsToldItWasSaved) {
    // B's record write lands while A copies, and its answer is lost; B reads the record again
    // only once A's move has written the old record's mark, and A deletes the old folder only
    // after B has ended.
    putVideoWithPoster("clip");
    const LibraryVideo opened = readVideo("clip");
    Signal copying, landed, marked, ended;
    std::atomic<bool> heldSave = false, heldCopy = false;
    otherProxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (putOf("/clip/video.json")(request) && !heldSave.exchange(true)) {
            copying.wait();
            action.afterForwarding = [&] {
                landed.set();
                marked.wait();
            };
            action.answerAfterForwarding = slowDown();
        }
        return action;
    });
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        holdFirstCopy(request, heldCopy, copying, landed);
        if (putOf("/clip/video.json")(request)) action.afterForwarding = [&] { marked.set(); };
        if (isDeleteBatch(request)) ended.wait();
        return action;
    });
    const auto [move, saidByB, savedByB] = moveWhileBSaves(
        opened, "moved", [&] { ended.set(); }, [] {});
    proxy.setRule({});
    otherProxy.setRule({});

    EXPECT_TRUE(heldCopy && heldSave);
    EXPECT_EQ(saidByB, "no error");
    EXPECT_FALSE(move.oldFolderFailure);
    EXPECT_TRUE(keys("videos/clip/").empty());
    const LibraryVideo moved = readVideo("moved");
    const VideoDetails stored = moved.metadata()->details;
    EXPECT_EQ(stored.title, "Moved by A");
    EXPECT_EQ(stored.description, "Written on B");
    // B read its write back in the old record, marked: it is told of the video where it went.
    EXPECT_EQ(savedByB, moved);
}

TEST_F(FolderEndOnMoto, ASaveWhoseAnswerIsLostIsReadBackAfterTheMoveEndedInTheNewFolder) {
    // B's record write loses its answer, and B reads the record again only once A's move has
    // ended: the old folder is gone. A write that landed while A copied was carried, and B
    // finds it in the new folder; one sent after A's mark was refused, and B is told so.
    struct Case {
        std::string name;
        bool landsWhileCopying; // otherwise B's write goes once A's mark has landed
    };
    const Case cases[] = {{"carried", true}, {"after the mark", false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string from = "clip" + std::to_string(++n);
        const std::string to = "moved" + std::to_string(n);
        putVideoWithPoster(from);
        const LibraryVideo opened = readVideo(from);
        Signal copying, landed, marked, moveEnded;
        std::atomic<bool> heldSave = false, heldCopy = false;
        otherProxy.setRule([&](const RecordedRequest& request) {
            ProxyAction action;
            if (putOf("/" + from + "/video.json")(request) && !heldSave.exchange(true)) {
                if (c.landsWhileCopying) {
                    copying.wait();
                    action.afterForwarding = [&] { landed.set(); };
                } else {
                    marked.wait();
                }
                action.answerAfterForwarding = slowDown();
            } else if (heldSave && request.method != "PUT" &&
                       (request.path.ends_with("/" + from + "/video.json") ||
                        request.path.ends_with("/" + from + "/master.m3u8"))) {
                // B reads the folder back once A's move has ended.
                moveEnded.wait();
            }
            return action;
        });
        proxy.setRule([&](const RecordedRequest& request) {
            ProxyAction action;
            if (c.landsWhileCopying) holdFirstCopy(request, heldCopy, copying, landed);
            if (putOf("/" + from + "/video.json")(request)) action.afterForwarding = [&] { marked.set(); };
            return action;
        });
        const auto [move, saidByB, savedByB] = moveWhileBSaves(
            opened, to, [] {}, [&] { moveEnded.set(); });
        proxy.setRule({});
        otherProxy.setRule({});

        EXPECT_TRUE(heldSave) << c.name;
        EXPECT_FALSE(move.oldFolderFailure) << c.name;
        EXPECT_TRUE(keys("videos/" + from + "/").empty()) << c.name;
        const VideoDetails stored = readVideo(to).metadata()->details;
        EXPECT_EQ(stored.title, "Moved by A") << c.name;
        if (c.landsWhileCopying) {
            EXPECT_EQ(saidByB, "no error") << c.name;
            EXPECT_EQ(stored.description, "Written on B") << c.name;
            EXPECT_EQ(savedByB, readVideo(to)) << c.name;
        } else {
            EXPECT_EQ(saidByB, "\u201C" + from + "\u201D has no video: it has no video.json and no playlist") << c.name;
            EXPECT_EQ(stored.description, std::nullopt) << c.name;
        }
    }
}

TEST_F(FolderEndOnMoto, AChangeOfAFolderThatAnotherComputerMovedAwayIsToldWhereTheVideoWent) {
    // A read the folder after a save of its details; B then moved or deleted the video, and the
    // old folder is gone. A's move, its poster change or its save of the details from that read
    // is refused.
    enum class Doing { move, poster, details };
    struct Case {
        std::string name;
        bool moved; // otherwise B deleted the video
        Doing doing;
    };
    const Case cases[] = {{"move of a moved video", true, Doing::move},
                          {"poster change of a moved video", true, Doing::poster},
                          {"details save of a moved video", true, Doing::details},
                          {"move of a deleted video", false, Doing::move},
                          {"details save of a deleted video", false, Doing::details}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string from = "clip" + std::to_string(++n);
        const std::string to = "moved" + std::to_string(n);
        putVideoWithPoster(from);
        VideoDetails details = readVideo(from).metadata()->details;
        details.description = "Written on A";
        runBlocking([&]() -> Async<LibraryVideo> {
            co_return co_await library.change(readVideo(from), details, std::nullopt);
        });
        // As the library's list holds it.
        const auto listed = read();
        const auto found =
            std::find_if(listed.begin(), listed.end(), [&](const LibraryVideo& video) { return video.folder == from; });
        ASSERT_NE(found, listed.end()) << c.name;
        const LibraryVideo opened = *found;
        ASSERT_TRUE(opened.recordWriteID.latest) << c.name;
        if (c.moved)
            moveVideo(other, from, to);
        else
            runBlocking([&]() -> Async<void> { co_await other.deleteVideo(readVideo(from)); });
        ASSERT_TRUE(keys("videos/" + from + "/").empty()) << c.name;

        VideoDetails later = details;
        later.description = "Written on A later";
        const std::string said = QuarloTest::thrownText([&] {
            if (c.doing == Doing::poster)
                runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, newPoster); });
            else if (c.doing == Doing::details)
                runBlocking(
                    [&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, later, std::nullopt); });
            else
                runBlocking([&]() -> Async<VideoMove> {
                    co_return co_await library.move(opened, "again" + std::to_string(n), details);
                });
        });
        const std::string doing = c.doing == Doing::move ? "move" : "change";
        EXPECT_EQ(said, c.moved
                            ? "cannot " + doing + " \u201C" + from + "\u201D: it was moved to \u201C" + to + "\u201D"
                            : "\u201C" + from + "\u201D has no video: it has no video.json and no playlist")
            << c.name;
        EXPECT_TRUE(keys("videos/" + from + "/").empty()) << c.name;
        EXPECT_TRUE(keys("videos/again" + std::to_string(n) + "/").empty()) << c.name;
        if (c.moved) EXPECT_EQ(readVideo(to).metadata()->details.description, "Written on A") << c.name;
    }
}

TEST_F(FolderEndOnMoto, TwoMovesAtOnceEndInOneFolder) {
    const Phase phases[] = {
        {"old-record", [](auto& from, auto&) { return putOf("/" + from + "/video.json"); }, false},
        {"deletion", [](auto&, auto&) { return anyDeleteBatch(); }, false},
    };
    int n = 0;
    for (const auto& phase : phases) {
        const std::string& name = phase.name;
        const std::string from = "clip" + std::to_string(++n);
        putVideoWithPoster(from);
        const auto before = keys("videos/" + from + "/");
        const LibraryVideo opened = readVideo(from);
        const std::string byA = "by-a" + std::to_string(n);
        const std::string byB = "by-b" + std::to_string(n);
        // Each holds its first write of the phase's kind (of the old record, or a deletion)
        // until the other's has come.
        WriteMeeting meeting(*phase.request(from, ""));
        proxy.setRule(meeting.rule(0));
        otherProxy.setRule(meeting.rule(1));
        std::array<std::exception_ptr, 2> errors;
        runBlocking([&]() -> Async<void> {
            co_await runAll({
                [&]() -> Async<void> {
                    try {
                        co_await library.move(opened, byA, opened.metadata()->details);
                    } catch (...) {
                        errors[0] = std::current_exception();
                    }
                },
                [&]() -> Async<void> {
                    try {
                        co_await other.move(opened, byB, opened.metadata()->details);
                    } catch (...) {
                        errors[1] = std::current_exception();
                    }
                },
            });
        });
        proxy.setRule({});
        otherProxy.setRule({});
        ASSERT_NE(!errors[0], !errors[1]) << name << ": one move is told it moved the video, the other not";
        const int winner = errors[0] ? 1 : 0;
        const std::string kept = winner == 0 ? byA : byB;
        const std::string dropped = winner == 0 ? byB : byA;
        EXPECT_EQ(errorDescription(errors[1 - winner]),
                  "cannot move \u201C" + from + "\u201D: it was moved to \u201C" + kept + "\u201D")
            << name;
        EXPECT_TRUE(keys("videos/" + from + "/").empty()) << name;
        EXPECT_TRUE(keys("videos/" + dropped + "/").empty()) << name;
        std::vector<std::string> expected;
        for (const auto& key : before)
            expected.push_back("videos/" + kept + "/" + key.substr(("videos/" + from + "/").size()));
        EXPECT_EQ(keys("videos/" + kept + "/"), expected) << name;
        const LibraryVideo moved = readVideo(kept);
        ASSERT_TRUE(moved.metadata()) << name;
        EXPECT_FALSE(moved.metadata()->end) << name;
        EXPECT_TRUE(moved.isComplete) << name;
    }
}

TEST_F(FolderEndOnMoto, AMoveWhoseLastRecordWriteLostItsAnswerReadsItBackBeforeCleaningUp) {
    // Every answer to the old record's write is lost: the first landed, the retries were refused.
    putVideoWithPoster("clip");
    const auto before = keys("videos/clip/");
    const LibraryVideo opened = readVideo("clip");
    proxy.setRule([](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.ends_with("/clip/video.json"))
            action.answerAfterForwarding = slowDown();
        return action;
    });
    const auto move = runBlocking(
        [&]() -> Async<VideoMove> { co_return co_await library.move(opened, "moved", opened.metadata()->details); });
    proxy.setRule({});
    EXPECT_FALSE(move.oldFolderFailure);
    EXPECT_TRUE(keys("videos/clip/").empty());
    std::vector<std::string> expected;
    for (const auto& key : before) expected.push_back("videos/moved/" + key.substr(std::string("videos/clip/").size()));
    EXPECT_EQ(keys("videos/moved/"), expected);
    EXPECT_TRUE(readVideo("moved").isComplete);
}

TEST_F(FolderEndOnMoto, APosterChangeDuringADeletionLeavesNothingBehind) {
    // The poster change has read the record; its write of the poster file, or of "poster.jpg"
    // (after reading the one it replaces), waits for a phase of the deletion.
    const Phase phases[] = {
        {"mark", [](auto& from, auto&) { return putOf("/" + from + "/video.json"); }, true},
        {"deletion", [](auto&, auto&) { return anyDeleteBatch(); }, false},
        {"after", afterTheEnd, false},
    };
    int n = 0;
    for (const std::string& heldFile : {newPoster.name, std::string("poster.jpg")})
        for (const auto& phase : phases) {
            const std::string label = phase.name + " " + heldFile;
            const std::string folder = "clip" + std::to_string(++n);
            putVideoWithPoster(folder);
            const LibraryVideo opened = readVideo(folder);
            HeldOperation held(proxy, otherProxy, putOf("/" + folder + "/" + heldFile), phase.request(folder, ""));
            held.start([&] {
                runBlocking([&]() -> Async<LibraryVideo> { co_return co_await other.change(opened, newPoster); });
            });
            runBlocking([&]() -> Async<void> { co_await library.deleteVideo(opened); });
            const std::exception_ptr otherError = held.end();
            proxy.setRule({});
            otherProxy.setRule({});
            EXPECT_EQ(!otherError, phase.otherSaves) << label;
            // Refused by the record that says so, or by a folder that is gone.
            const std::string refusal =
                phase.request(folder, "")
                    ? "cannot change \u201C" + folder + "\u201D: it is being deleted"
                    : "\u201C" + folder + "\u201D has no video: it has no video.json and no playlist";
            if (!phase.otherSaves && otherError) EXPECT_EQ(errorDescription(otherError), refusal) << label;
            EXPECT_TRUE(keys("videos/" + folder + "/").empty()) << label;
        }
}

TEST_F(FolderEndOnMoto, ARefusedPosterChangeInAFolderWithoutRecordPutsItsPosterBack) {
    // The folder plays without a "video.json": it is not going, though it has no record.
    putVideo("bare", std::nullopt);
    put("videos/bare/poster.jpg", oldPoster, ObjectHeaders::posterJPEG());
    proxy.setRule([](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.ends_with("/bare/video.json"))
            action.answerInstead = accessDenied();
        return action;
    });
    const auto error = quarloErrorOf([&] {
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(readVideo("bare"), newPoster); });
    });
    proxy.setRule({});
    ASSERT_TRUE(error);
    EXPECT_TRUE(get("videos/bare/poster.jpg") == oldPoster);
    EXPECT_EQ(get("videos/bare/" + newPoster.name), std::nullopt);
}

TEST_F(FolderEndOnMoto, AnEndingFolderIsRefusedForChangesAndLeftOutOfTheCatalogue) {
    // A move whose old folder could not be deleted, and a deletion that stopped, leave records
    // that older builds read as they always did.
    auto moved = record("Moved");
    moved.end = FolderEnd::moved("new-home");
    auto deleted = record("Deleted");
    deleted.end = FolderEnd::deleted();
    putVideo("old-home", moved);
    putVideo("going", deleted);
    putVideo("kept", record("Kept"));
    const std::pair<std::string, std::string> cases[] = {
        {"old-home", "cannot change \u201Cold-home\u201D: it was moved to \u201Cnew-home\u201D"},
        {"going", "cannot change \u201Cgoing\u201D: it is being deleted"},
    };
    for (const auto& [folder, refusal] : cases) {
        const LibraryVideo video = readVideo(folder);
        ASSERT_TRUE(video.metadata()) << folder;
        const auto error = quarloErrorOf([&] {
            runBlocking([&]() -> Async<LibraryVideo> {
                co_return co_await library.change(video, VideoDetails("Mine", {}, {}, VideoVisibility::public_),
                                                  std::nullopt);
            });
        });
        ASSERT_TRUE(error) << folder;
        EXPECT_EQ(error->description(), refusal);
        const auto moveError = quarloErrorOf([&] {
            runBlocking([&]() -> Async<VideoMove> {
                co_return co_await library.move(video, "elsewhere", video.metadata()->details);
            });
        });
        ASSERT_TRUE(moveError) << folder;
        EXPECT_EQ(moveError->description().substr(0, 11), "cannot move") << folder;
        EXPECT_EQ(readVideo(folder), video) << folder;
    }
    EXPECT_TRUE(keys("videos/elsewhere/").empty());
    const Catalog catalog = runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); });
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_EQ(catalog.entries[0].folder, "kept");
    // A folder that is ending is still deleted.
    runBlocking([&]() -> Async<void> { co_await library.deleteVideo(readVideo("old-home")); });
    EXPECT_TRUE(keys("videos/old-home/").empty());
}

TEST_F(FolderEndOnMoto, ASaveThatFindsNoRecordInAFolderBeingEndedLeavesNothingThere) {
    // B's folder read sees the master playlist before A's deletion (or move) and no record after
    // it: the read's record request waits for A's end. Or the folder plays without a record, so
    // that there is none to mark, and B's record write waits for a phase of A's deletion.
    // The n-th delete request of A's operation.
    const auto deleteBatch = [](int n) -> RequestMatch {
        return [n, seen = std::make_shared<int>(0)](const RecordedRequest& request) {
            return isDeleteBatch(request) && ++*seen == n;
        };
    };
    struct Case {
        std::string name;
        bool hasRecord;
        bool moves;       // A moves the video rather than deleting it
        int heldForBatch; // the delete request of A that B's held request waits for; 0: A's end
        bool bSaves;
    };
    const Case cases[] = {
        {"read spanning a deletion", true, false, 0, false},
        {"read spanning a move", true, true, 0, false},
        {"no record, master's stage", false, false, 1, true},
        {"no record, manifests' stage", false, false, 2, false},
        {"no record, after the deletion", false, false, 0, false},
    };
    int n = 0;
    for (const bool posterChange : {false, true})
        for (const auto& c : cases) {
            const std::string label = c.name + (posterChange ? " poster" : " details");
            const std::string folder = "clip" + std::to_string(++n);
            const std::string to = "moved" + std::to_string(n);
            if (c.hasRecord)
                putVideoWithPoster(folder);
            else
                putVideo(folder, std::nullopt);
            const LibraryVideo opened = readVideo(folder);
            VideoDetails byB = opened.metadata()
                                   ? opened.metadata()->details
                                   : VideoDetails(folder, std::nullopt, std::nullopt, VideoVisibility::public_);
            byB.description = "Written on B";
            const std::string heldMethod = c.hasRecord ? "GET" : "PUT";
            const RequestMatch held = [heldMethod, folder](const RecordedRequest& request) {
                return request.method == heldMethod && request.path.ends_with("/" + folder + "/video.json");
            };
            // A request of A reached in the phase waits for B's end, as B's held one waited for it.
            HeldOperation operation(proxy, otherProxy, held,
                                    c.heldForBatch ? std::optional(deleteBatch(c.heldForBatch)) : std::nullopt);
            operation.start([&] {
                runBlocking([&]() -> Async<void> {
                    if (posterChange)
                        co_await other.change(opened, newPoster);
                    else
                        co_await other.change(opened, byB, std::nullopt);
                });
            });
            runBlocking([&]() -> Async<void> {
                if (c.moves)
                    co_await library.move(opened, to, opened.metadata()->details);
                else
                    co_await library.deleteVideo(opened);
            });
            const std::exception_ptr bError = operation.end();
            proxy.setRule({});
            otherProxy.setRule({});

            EXPECT_EQ(!bError, c.bSaves) << label << ": " << (bError ? errorDescription(bError) : "saved");
            // The poster change reads the folder again before its record write: by then it has gone.
            const std::string refusal =
                posterChange && c.hasRecord
                    ? "\u201C" + folder + "\u201D has no video: it has no video.json and no playlist"
                    : "cannot change \u201C" + folder + "\u201D: it is being deleted";
            if (bError) EXPECT_EQ(errorDescription(bError), refusal) << label;
            EXPECT_EQ(keys("videos/" + folder + "/"), std::vector<std::string>{}) << label;
            if (c.moves) {
                const LibraryVideo moved = readVideo(to);
                ASSERT_TRUE(moved.metadata()) << label;
                EXPECT_TRUE(moved.isComplete) << label;
                EXPECT_EQ(moved.metadata()->details.description, std::nullopt) << label;
                EXPECT_EQ(moved.metadata()->poster->name, "poster-11111111.jpg") << label;
            }
        }
}

TEST_F(FolderEndOnMoto, AMoveWhoseNewRecordCannotTakeTheCarriedWriteIDsKeepsTheOldFolder) {
    // B's record write lands while A copies and its answer is lost; B reads the record back
    // once A's move has ended. A carries B's save and marks the old record, but the new record
    // refuses the write ids of the saves it carried: only the old record holds B's write id.
    putVideoWithPoster("clip");
    const auto before = keys("videos/clip/");
    const LibraryVideo opened = readVideo("clip");
    Signal copying, landed, moveEnded;
    std::atomic<bool> heldSave = false, heldCopy = false, marked = false, refused = false;
    otherProxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (putOf("/clip/video.json")(request) && !heldSave.exchange(true)) {
            copying.wait();
            action.afterForwarding = [&] { landed.set(); };
            action.answerAfterForwarding = slowDown();
        } else if (heldSave && request.method != "PUT") {
            moveEnded.wait();
        }
        return action;
    });
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        holdFirstCopy(request, heldCopy, copying, landed);
        if (putOf("/clip/video.json")(request)) action.afterForwarding = [&] { marked = true; };
        if (marked && putOf("/moved/video.json")(request)) {
            refused = true;
            action.answerInstead = accessDenied();
        }
        return action;
    });
    const auto [move, saidByB, savedByB] = moveWhileBSaves(
        opened, "moved", [] {}, [&] { moveEnded.set(); });
    proxy.setRule({});
    otherProxy.setRule({});

    EXPECT_TRUE(heldCopy && heldSave && refused);
    EXPECT_TRUE(move.oldFolderFailure);
    EXPECT_EQ(saidByB, "no error");
    // The old folder stays whole, its record saying where the video went.
    EXPECT_EQ(keys("videos/clip/"), before);
    const LibraryVideo old = readVideo("clip");
    ASSERT_TRUE(old.metadata());
    EXPECT_EQ(old.metadata()->end, FolderEnd::moved("moved"));
    EXPECT_TRUE(old.isComplete);
    const LibraryVideo moved = readVideo("moved");
    ASSERT_TRUE(moved.metadata());
    EXPECT_EQ(moved.metadata()->details.title, "Moved by A");
    EXPECT_EQ(moved.metadata()->details.description, "Written on B");
    EXPECT_TRUE(moved.isComplete);
    // Found only in the old record, B's write is told of the video in its new folder.
    EXPECT_EQ(savedByB, moved);
}

TEST_F(FolderEndOnMoto, AFolderWithoutRecordMovesAndASaveDuringTheMoveIsCarriedOrRefused) {
    // The folder plays without a "video.json": the move's mark becomes its record, written only
    // while there is none. B's first record write waits for a phase of A's move.
    const Phase phases[] = {
        {"claim", [](auto&, auto& to) { return putOf("/" + to + "/video.json"); }, true},
        {"old-record", [](auto& from, auto&) { return putOf("/" + from + "/video.json"); }, true},
        {"old-deletion", [](auto&, auto&) { return anyDeleteBatch(); }, false},
        {"after", afterTheEnd, false},
    };
    int n = 0;
    for (const auto& phase : phases) {
        const std::string from = "bare" + std::to_string(++n);
        const std::string to = "moved" + std::to_string(n);
        putVideo(from, std::nullopt);
        const auto before = keys("videos/" + from + "/");
        const LibraryVideo opened = readVideo(from);
        const VideoDetails unchanged(from, std::nullopt, std::nullopt, VideoVisibility::public_);
        VideoDetails byB = unchanged;
        byB.description = "Written on B";
        VideoDetails byA = unchanged;
        byA.visibility = VideoVisibility::unlisted;

        HeldOperation held(proxy, otherProxy, putOf("/" + from + "/video.json"), phase.request(from, to));
        held.start([&] {
            runBlocking([&]() -> Async<LibraryVideo> { co_return co_await other.change(opened, byB, std::nullopt); });
        });
        const auto move = runBlocking([&]() -> Async<VideoMove> { co_return co_await library.move(opened, to, byA); });
        const std::exception_ptr bError = held.end();
        proxy.setRule({});
        otherProxy.setRule({});

        EXPECT_FALSE(move.oldFolderFailure) << phase.name;
        EXPECT_EQ(!bError, phase.otherSaves) << phase.name << ": " << (bError ? errorDescription(bError) : "saved");
        // Refused by the mark, or, once the old folder is gone, by its missing master playlist.
        const std::string refusal =
            phase.request(from, to) ? "cannot change \u201C" + from + "\u201D: it was moved to \u201C" + to + "\u201D"
                                    : "cannot change \u201C" + from + "\u201D: it is being deleted";
        if (bError) EXPECT_EQ(errorDescription(bError), refusal) << phase.name;
        EXPECT_EQ(keys("videos/" + from + "/"), std::vector<std::string>{}) << phase.name;
        std::vector<std::string> expected;
        for (const auto& key : before) expected.push_back("videos/" + to + "/" + key.substr(from.size() + 8));
        expected.push_back("videos/" + to + "/video.json");
        EXPECT_EQ(keys("videos/" + to + "/"), expected) << phase.name;
        const LibraryVideo moved = readVideo(to);
        ASSERT_TRUE(moved.metadata()) << phase.name;
        EXPECT_EQ(moved, move.video) << phase.name;
        EXPECT_FALSE(moved.metadata()->end) << phase.name;
        EXPECT_EQ(moved.metadata()->details.visibility, VideoVisibility::unlisted) << phase.name;
        EXPECT_EQ(moved.metadata()->details.description,
                  phase.otherSaves ? std::optional<std::string>("Written on B") : std::nullopt)
            << phase.name;
    }
}
