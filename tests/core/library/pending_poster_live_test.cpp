// A poster change that stops before its end (its process killed, or cut off from the storage):
// the record it keeps on this computer lets the next read of the library make the folder's
// record and "poster.jpg" agree, on moto's S3 server.
#include "foundation/object_rewrite.h"
#include "foundation/open_uploads.h"
#include "library/pending_poster.h"
#include "library_on_moto.h"
#include "media/poster.h"
#include "platform/files.h"
#include "platform/json.h"

#include <boost/json.hpp>

#include <unistd.h>

using namespace LibraryTest;

namespace {

constexpr const char* oldName = "poster-11111111.jpg";
constexpr const char* theirName = "poster-22222222.jpg";

class PendingPosterOnMoto : public LibraryOnMoto {
protected:
    PendingPosterOnMoto() {
        pending = std::make_shared<const PendingPosterRecord>(dir / "data" / PendingPosterRecord::fileName);
        library.pendingPosters = pending;
    }

    // The change as a process that ended (or, with `running`, one that runs: the first process)
    // left it in the record.
    void leaveRecorded(const std::string& folder, std::optional<std::string> old, const std::string& newName,
                       const std::string& writeID, bool running = false) {
        const std::uint64_t start = OpenUploadRecord::processStartTime(1).value_or(0);
        json::array changes;
        if (const auto text = existingRecord()) changes = parseJson(*text).at("changes").as_array();
        changes.push_back(json::object{{"account", "account"},
                                       {"bucket", bucketName},
                                       {"folder", folder},
                                       {"prefix", "videos/" + folder + "/"},
                                       {"old", old ? json::value(*old) : json::value(nullptr)},
                                       {"new", newName},
                                       {"writeID", writeID},
                                       {"process", 1},
                                       {"processStart", running ? start : start + 1}});
        std::filesystem::create_directories(pending->file().parent_path());
        writeFileAtomically(pending->file(), std::string_view(writeJson(json::object{{"changes", changes}})));
    }
    std::optional<std::string> existingRecord() const {
        if (!std::filesystem::exists(pending->file())) return std::nullopt;
        return readTextFile(pending->file());
    }

    // Writes the folder's record as a change does, leaving `writeID` among its write ids.
    void rewriteRecord(const std::string& folder, std::function<void(VideoMetadata&)> edit,
                       std::optional<std::string> writeID) {
        Library writer = library;
        writer.pendingPosters = nullptr;
        runBlocking([&]() -> Async<void> {
            co_await writer.rewriteMetadata(
                folder,
                [&](const LibraryVideo& stored) -> std::optional<VideoMetadata> {
                    VideoMetadata metadata = *stored.metadata();
                    edit(metadata);
                    return metadata;
                },
                writeID);
        });
    }

    // The poster files of the folder.
    std::vector<std::string> posterFiles(const std::string& prefix) {
        std::vector<std::string> files;
        for (const auto& key : keys(prefix))
            if (Poster::isGeneratedName(key.substr(prefix.size()))) files.push_back(key.substr(prefix.size()));
        return files;
    }

    // The record names a poster file that is there, "poster.jpg" shows it, and no other poster
    // file is left; returns the name.
    std::optional<std::string> expectAgreeing(const std::string& folder) {
        const std::string prefix = "videos/" + folder + "/";
        const LibraryVideo stored = readVideo(folder);
        const VideoMetadata* metadata = stored.metadata();
        EXPECT_TRUE(metadata);
        if (!metadata) return std::nullopt;
        if (!metadata->poster) {
            EXPECT_FALSE(get(prefix + "poster.jpg").has_value());
            EXPECT_EQ(posterFiles(prefix), std::vector<std::string>{});
            return std::nullopt;
        }
        const std::string named = metadata->poster->name;
        const auto image = get(prefix + named);
        EXPECT_TRUE(image) << named;
        // (Compared whole, so that a failure does not print the images.)
        EXPECT_TRUE(get(prefix + "poster.jpg") == image);
        EXPECT_EQ(posterFiles(prefix), std::vector<std::string>{named});
        return named;
    }

    std::shared_ptr<const PendingPosterRecord> pending;
    const std::string oldImage = text(jpegImage(32, 24));
    const std::string theirImage = text(jpegImage(40, 30, 200));
    const Poster poster = Poster::fromJPEG(jpegImage(64, 48));
};

// Each phase that a kill can end a change in, its record left behind, and what another
// computer may have done since: the next read completes or undoes it.
TEST_F(PendingPosterOnMoto, TheNextReadFinishesAChangeKilledInAnyPhase) {
    enum class Phase { recorded, newFile, alias, record, oldFileDeleted };
    struct Case {
        const char* name;
        Phase phase;
        bool hadPoster = true;
        // After the kill, another computer saves the details, or changes the poster.
        bool theirDetails = false;
        bool theirPoster = false;
        // The poster the record names once the read has finished.
        std::optional<std::string> expected;
        // After the kill, another computer begins to delete the folder.
        bool theirDeletion = false;
    };
    const std::string mine = poster.name;
    const Case cases[] = {
        {"recorded, nothing written", Phase::recorded, true, false, false, oldName},
        {"the new poster file written", Phase::newFile, true, false, false, oldName},
        {"poster.jpg written", Phase::alias, true, false, false, oldName},
        {"the record written", Phase::record, true, false, false, mine},
        {"the old poster file deleted", Phase::oldFileDeleted, true, false, false, mine},
        {"the record written, then another computer's details", Phase::record, true, true, false, mine},
        {"poster.jpg written, then another computer's poster", Phase::alias, true, false, true, theirName},
        {"the record written, then another computer's poster", Phase::record, true, false, true, theirName},
        {"poster.jpg written in a folder that had no poster", Phase::alias, false, false, false, std::nullopt},
        {"the record written in a folder that had no poster", Phase::record, false, false, false, mine},
        // The new image goes rather than the old one coming back into a folder that is going.
        {"poster.jpg written, then another computer's deletion began", Phase::alias, true, false, false, oldName, true},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "clip-" + std::to_string(++number);
        const std::string prefix = "videos/" + folder + "/";
        putVideo(folder, c.hadPoster ? withPosterName(record("Old"), oldName) : record("Old"));
        if (c.hadPoster) {
            put(prefix + oldName, oldImage, ObjectHeaders::immutableJPEG());
            put(prefix + "poster.jpg", oldImage, ObjectHeaders::posterJPEG());
        }
        const std::string writeID = ObjectRewrite::newWriteID();
        leaveRecorded(folder, c.hadPoster ? std::optional<std::string>(oldName) : std::nullopt, mine, writeID);
        // The change's steps, in its order, up to the phase.
        if (c.phase >= Phase::newFile) put(prefix + mine, text(poster.jpeg), ObjectHeaders::immutableJPEG());
        if (c.phase >= Phase::alias) put(prefix + "poster.jpg", text(poster.jpeg), ObjectHeaders::posterJPEG());
        if (c.phase >= Phase::record)
            rewriteRecord(
                folder, [&](VideoMetadata& metadata) { metadata.poster = PosterFile(poster); }, writeID);
        if (c.phase >= Phase::oldFileDeleted)
            runBlocking([&]() -> Async<void> { co_await direct->deleteObject(prefix + oldName); });
        if (c.theirDetails)
            rewriteRecord(
                folder, [](VideoMetadata& metadata) { metadata.details.title = "Theirs"; }, std::nullopt);
        if (c.theirPoster) {
            // Their change as it runs: its file, "poster.jpg", the record, the replaced file.
            put(prefix + theirName, theirImage, ObjectHeaders::immutableJPEG());
            put(prefix + "poster.jpg", theirImage, ObjectHeaders::posterJPEG());
            const std::string replaced = readVideo(folder).metadata()->poster->name;
            rewriteRecord(
                folder,
                [](VideoMetadata& metadata) {
                    metadata.poster = PosterFile(theirName, {40, 30});
                },
                std::nullopt);
            runBlocking([&]() -> Async<void> { co_await direct->deleteObject(prefix + replaced); });
        }

        if (c.theirDeletion)
            rewriteRecord(
                folder, [](VideoMetadata& metadata) { metadata.end = FolderEnd::deleted(); }, std::nullopt);

        read();
        if (c.theirDeletion) {
            EXPECT_FALSE(get(prefix + "poster.jpg").has_value());
            EXPECT_EQ(posterFiles(prefix), std::vector<std::string>{oldName});
            EXPECT_TRUE(pending->changes().empty());
            continue;
        }
        EXPECT_EQ(expectAgreeing(folder), c.expected);
        if (c.theirDetails) EXPECT_EQ(readVideo(folder).metadata()->details.title, "Theirs");
        EXPECT_TRUE(pending->changes().empty());
    }
}

// A change that another process of this computer still runs is its own: the read leaves it and
// its record alone.
TEST_F(PendingPosterOnMoto, AChangeOfARunningProcessIsLeftAlone) {
    const std::string prefix = "videos/clip/";
    putVideo("clip", withPosterName(record("Old"), oldName));
    put(prefix + oldName, oldImage, ObjectHeaders::immutableJPEG());
    put(prefix + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());
    put(prefix + "poster.jpg", text(poster.jpeg), ObjectHeaders::posterJPEG());
    leaveRecorded("clip", std::string(oldName), poster.name, ObjectRewrite::newWriteID(), true);
    const auto recorded = pending->changes();
    ASSERT_EQ(recorded.size(), 1u);

    read();
    EXPECT_TRUE(pending->changes() == recorded);
    EXPECT_TRUE(get(prefix + "poster.jpg") == text(poster.jpeg));
    EXPECT_TRUE(get(prefix + poster.name).has_value());
}

// The change records itself before its first write to the bucket and takes its record out
// once it has ended whole.
TEST_F(PendingPosterOnMoto, AChangeIsRecordedWhileItWrites) {
    putVideo("clip", withPosterName(record("Old"), oldName));
    put("videos/clip/" + std::string(oldName), oldImage, ObjectHeaders::immutableJPEG());
    auto seenAtFirstWrite = std::make_shared<std::optional<std::vector<PendingPoster>>>();
    proxy.setRule([&, seenAtFirstWrite](const RecordedRequest& request) {
        if (request.method == "PUT" && !*seenAtFirstWrite) *seenAtFirstWrite = pending->changes();
        return ProxyAction{};
    });
    const LibraryVideo opened = readVideo("clip");
    runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, poster); });
    proxy.setRule({});

    ASSERT_TRUE(seenAtFirstWrite->has_value());
    ASSERT_EQ((*seenAtFirstWrite)->size(), 1u);
    const PendingPoster& seen = (*seenAtFirstWrite)->front();
    EXPECT_EQ(seen.prefix, "videos/clip/");
    EXPECT_EQ(seen.oldName, std::optional<std::string>(oldName));
    EXPECT_EQ(seen.newName, poster.name);
    EXPECT_EQ(seen.processID, ::getpid());
    // The record's write carries the recorded id.
    const auto stored = get("videos/clip/video.json");
    ASSERT_TRUE(stored);
    const auto ids = ObjectRewrite::writeIDs(bytes(*stored), Library::recordWriteIDsMember);
    EXPECT_NE(std::find(ids.begin(), ids.end(), seen.writeID), ids.end());
    EXPECT_TRUE(pending->changes().empty());
    EXPECT_EQ(expectAgreeing("clip"), std::optional<std::string>(poster.name));
}

// A change cut off from the storage once any one of its requests has reached it (the answer
// lost, nothing answered after it) cannot clean up after itself; the read after the storage
// answers again makes the record and "poster.jpg" agree.
TEST_F(PendingPosterOnMoto, AChangeCutOffAfterAnyRequestIsFinishedByTheNextRead) {
    bool ranToTheEnd = false;
    for (int step = 1; !ranToTheEnd && step < 30; ++step) {
        SCOPED_TRACE(step);
        const std::string folder = "clip-" + std::to_string(step);
        const std::string prefix = "videos/" + folder + "/";
        putVideo(folder, withPosterName(record("Old"), oldName));
        put(prefix + oldName, oldImage, ObjectHeaders::immutableJPEG());
        put(prefix + "poster.jpg", oldImage, ObjectHeaders::posterJPEG());
        const LibraryVideo opened = readVideo(folder);

        auto seen = std::make_shared<std::atomic<int>>(0);
        proxy.setRule([=](const RecordedRequest&) {
            ProxyAction action;
            const int number = ++*seen;
            if (number == step) action.answerAfterForwarding = slowDown();
            if (number > step) action.answerInstead = slowDown();
            return action;
        });
        const std::string said = QuarloTest::thrownText(
            [&] { runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, poster); }); });
        proxy.setRule({});
        ranToTheEnd = said == "no error";

        read();
        expectAgreeing(folder);
        EXPECT_TRUE(pending->changes().empty());
    }
    EXPECT_TRUE(ranToTheEnd);
}

} // namespace
