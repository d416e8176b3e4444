// The stages of a deletion and of a move's copies, and the changeability of a folder.
#include "foundation/quarlo_error.h"
#include "library/library.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

LibraryVideo folderAt(const std::string& prefix,
                      LibraryVideo::MetadataFile file = LibraryVideo::MetadataFile::missing(), bool complete = true) {
    return LibraryVideo("clip", prefix, std::move(file), complete);
}

std::string refusal(const LibraryVideo& video) {
    try {
        Library::requireChangeable(video);
    } catch (const QuarloError& error) {
        return error.description();
    }
    return "no error";
}

} // namespace

TEST(LibraryStages, DeletesTheMasterPlaylistFirstAndTheRecordLast) {
    const auto video = folderAt("v/clip/");
    const std::vector<std::string> keys{"v/clip/video.json",
                                        "v/clip/v_1080.mp4",
                                        "v/clip/master.m3u8",
                                        "v/clip/manifest.mpd",
                                        "v/clip/r-abcd1234/master.m3u8",
                                        "v/clip/poster.jpg",
                                        "v/clip/s_en.m3u8",
                                        "v/clip/s_en.vtt",
                                        "v/clip/r-abcd1234/video.json"};
    const auto stages = Library::deletionStages(keys, video);
    EXPECT_EQ(stages[0], (std::vector<std::string>{"v/clip/master.m3u8"}));
    EXPECT_EQ(stages[1],
              (std::vector<std::string>{"v/clip/manifest.mpd", "v/clip/r-abcd1234/master.m3u8", "v/clip/s_en.m3u8"}));
    EXPECT_EQ(stages[2], (std::vector<std::string>{"v/clip/v_1080.mp4", "v/clip/poster.jpg", "v/clip/s_en.vtt",
                                                   "v/clip/r-abcd1234/video.json"}));
    EXPECT_EQ(stages[3], (std::vector<std::string>{"v/clip/video.json"}));

    const auto only = Library::deletionStages({"v/clip/video.json"}, video);
    EXPECT_TRUE(only[0].empty() && only[1].empty() && only[2].empty());
    EXPECT_EQ(only[3].size(), 1u);
}

TEST(LibraryStages, CopiesPlaylistsAfterMediaAndTheMasterPlaylistLast) {
    const auto video = folderAt("clip/");
    const std::vector<Library::ObjectCopy> copies{
        {"clip/master.m3u8", "new/master.m3u8"},   {"clip/v_1.mp4", "new/v_1.mp4"},
        {"clip/v_1.m3u8", "new/v_1.m3u8"},         {"clip/r-k3x9a0b2/master.m3u8", "new/r-k3x9a0b2/master.m3u8"},
        {"clip/manifest.mpd", "new/manifest.mpd"}, {"clip/poster-0a1b2c3d.jpg", "new/poster-0a1b2c3d.jpg"},
    };
    const auto stages = Library::copyStages(copies, video);
    EXPECT_EQ(stages[0], (std::vector<Library::ObjectCopy>{copies[1], copies[5]}));
    EXPECT_EQ(stages[1], (std::vector<Library::ObjectCopy>{copies[2], copies[3], copies[4]}));
    EXPECT_EQ(stages[2], (std::vector<Library::ObjectCopy>{copies[0]}));
    EXPECT_TRUE(Library::copyStages({}, video)[2].empty());
}

TEST(LibraryStages, RefusesFoldersThatCannotBeChanged) {
    EXPECT_EQ(refusal(folderAt("clip/", LibraryVideo::MetadataFile::unreadable("video.json has version 2, …"))),
              "cannot change “clip”: video.json has version 2, …");
    EXPECT_EQ(refusal(folderAt("clip/", LibraryVideo::MetadataFile::missing(), false)),
              "“clip” has no video: it has no video.json and no playlist");

    const auto before = VideoMetadata::timestampNow();
    const auto fresh = Library::requireChangeable(folderAt("clip/"));
    EXPECT_EQ(fresh.details, VideoDetails("clip", std::nullopt, std::nullopt, VideoVisibility::public_));
    EXPECT_FALSE(fresh.poster || fresh.duration || fresh.size || fresh.audio || fresh.unknownAudioLoudness);
    EXPECT_EQ(fresh.created, fresh.updated);
    EXPECT_GE(fresh.created, before);
    EXPECT_EQ(fresh.created, std::chrono::floor<std::chrono::seconds>(fresh.created));

    const VideoMetadata kept(VideoDetails("Kept", {}, {}, VideoVisibility::unlisted), {}, 3.0, {}, before, before, {});
    EXPECT_EQ(Library::requireChangeable(folderAt("clip/", LibraryVideo::MetadataFile::valid(kept), false)), kept);
}

TEST(LibraryVideo, DerivesKeysTitleVisibilityAndReference) {
    VideoMetadata record(VideoDetails("", "ref-7", {}, VideoVisibility::unlisted),
                         PosterFile("poster-0a1b2c3d.jpg", {4, 3}), {}, {}, {}, {}, VideoAudio::noTrack());
    const LibraryVideo video("clip", "videos/clip/", LibraryVideo::MetadataFile::valid(record), true);
    EXPECT_EQ(video.metadataKey(), "videos/clip/video.json");
    EXPECT_EQ(video.hlsKey(), "videos/clip/master.m3u8");
    EXPECT_EQ(video.dashKey(), "videos/clip/manifest.mpd");
    EXPECT_EQ(video.posterKey(), "videos/clip/poster-0a1b2c3d.jpg");
    EXPECT_EQ(video.posterAliasKey(), "videos/clip/poster.jpg");
    EXPECT_EQ(video.folderPath(), "videos/clip");
    EXPECT_EQ(video.title(), "clip");
    EXPECT_EQ(video.visibility(), VideoVisibility::unlisted);

    const LibraryVideo missing("clip", "clip/", LibraryVideo::MetadataFile::missing(), false);
    EXPECT_EQ(missing.visibility(), VideoVisibility::public_);
    EXPECT_EQ(missing.posterKey(), std::nullopt);
    EXPECT_EQ(LibraryVideo("clip", "clip/", LibraryVideo::MetadataFile::unreadable("x"), true).visibility(),
              std::nullopt);
}

TEST(Destination, NormalisesItsPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/", ""},
        {"  videos ", "videos/"},
        {"/videos/", "videos/"},
        {"//a/b//", "a/b/"},
        {"\u00A0\tvideos\u2003", "videos/"},
        {" / videos / ", " videos /"},
        {"videos\n", "videos\n/"},
    };
    for (const auto& [text, prefix] : cases) EXPECT_EQ(Destination(nullptr, text).prefix, prefix) << text;
    EXPECT_EQ(Destination(nullptr, "videos").folderPrefix("clip"), "videos/clip/");
    EXPECT_EQ(Destination(nullptr, "").folderPrefix("clip"), "clip/");
}
