// Replacements that this computer left recorded as unfinished, met by the next read of the
// library on moto's S3 server: a switch whose new files are not all there, and a run stopped
// while its new files uploaded.
#include "library_on_moto.h"

#include "platform/files.h"

#include <regex>

using namespace LibraryTest;

namespace {

constexpr const char* newMaster = "#EXTM3U\nr-new00000/v_240.m3u8\n";
constexpr const char* newMPD = "<MPD><BaseURL>r-new00000/v_240/001.mp4</BaseURL></MPD>";

class PendingSwitches : public LibraryOnMoto {
protected:
    PendingSwitches() : switches(std::make_shared<const PendingSwitchRecord>(dir / "site" / PendingSwitchRecord::fileName)) {
        library.pendingSwitches = switches;
    }

    // The switch of "clip" to the files under "r-new00000", recorded by a process that has ended.
    void recordEndedSwitch(bool uploading) {
        const auto tagged = [&](const std::string& key) {
            return runBlocking([&]() -> Async<TaggedObject> { co_return *co_await direct->getTaggedObject(key); });
        };
        PendingSwitch pending;
        pending.bucket = bucket->location();
        pending.folder = "clip";
        pending.prefix = "videos/clip/";
        pending.subfolder = "r-new00000";
        pending.master = newMaster;
        pending.mpd = newMPD;
        pending.oldMasterETag = tagged("videos/clip/master.m3u8").etag;
        pending.oldMPDETag = tagged("videos/clip/manifest.mpd").etag;
        pending.built = record("Clip");
        pending.built.duration = 9.5;
        pending.files = {"r-new00000/v_240/001.mp4", "r-new00000/v_240/002.mp4", "r-new00000/v_240.m3u8"};
        pending.uploading = uploading;
        switches->add(pending);
        std::string file = readTextFile(switches->file());
        file = std::regex_replace(file, std::regex("\"processStart\":[0-9]+"), "\"processStart\":1");
        writeFileAtomically(switches->file(), file);
    }

    std::map<std::string, std::string> contents() {
        std::map<std::string, std::string> all;
        for (const auto& key : keys("videos/")) all[key] = get(key).value_or("");
        return all;
    }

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
    const Case cases[] = {{"a switch whose new files are partly gone", false}, {"a run stopped during its upload", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& key : keys("videos/")) runBlocking([&]() -> Async<void> { co_await direct->deleteObject(key); });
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
    for (const auto* name : {"v_240/001.mp4", "v_240/002.mp4", "v_240.m3u8"}) put(std::string("videos/clip/r-new00000/") + name, "new");
    recordEndedSwitch(false);
    readVideo("clip");
    EXPECT_TRUE(switches->switches().empty());
    EXPECT_EQ(get("videos/clip/master.m3u8"), newMaster);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), newMPD);
    EXPECT_EQ(readVideo("clip").metadata()->duration, 9.5);
    EXPECT_FALSE(get("videos/clip/v_240/c_0.mp4"));
}
