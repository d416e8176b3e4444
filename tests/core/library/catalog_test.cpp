// The site catalogue: which videos it lists, their order, and the bytes of "catalog.json".
#include "library/catalog.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

Timestamp at(std::int64_t secondsSince1970) { return Timestamp(std::chrono::seconds(secondsSince1970)); }

LibraryVideo video(const std::string& folder, LibraryVideo::MetadataFile file, bool complete = true) {
    return LibraryVideo(folder, "videos/" + folder + "/", std::move(file), complete);
}

VideoMetadata record(std::string title, VideoVisibility visibility = VideoVisibility::public_) {
    return VideoMetadata(VideoDetails(title, std::nullopt, std::nullopt, visibility), std::nullopt, std::nullopt,
                         std::nullopt, at(1741338900), at(1741338900), std::nullopt);
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

TEST(Catalog, WritesTheUsableVideosByteForByte) {
    VideoMetadata full(VideoDetails("A film", "ref", "About it: https://example.com/a", VideoVisibility::public_),
                       PosterFile("poster-0a1b2c3d.jpg", {1920, 1080}), 12.5, PixelSize{1280, 720}, at(1741338900),
                       at(1741424400), VideoAudio::track(AudioLoudness::web));
    const std::vector<LibraryVideo> videos{
        video("b-film", LibraryVideo::MetadataFile::valid(full)),
        video("a-secret", LibraryVideo::MetadataFile::valid(record("", VideoVisibility::unlisted))),
        video("c-bare", LibraryVideo::MetadataFile::missing()),
        video("d-broken", LibraryVideo::MetadataFile::unreadable("bad")),
        video("e-half", LibraryVideo::MetadataFile::valid(record("Half")), false),
    };
    const auto catalog = Catalog::forVideos(videos);
    EXPECT_EQ(text(catalog.jsonData()), R"({
  "version" : 2,
  "videos" : [
    {
      "created" : "2025-03-07T09:15:00Z",
      "folder" : "a-secret",
      "title" : "a-secret",
      "updated" : "2025-03-07T09:15:00Z",
      "visibility" : "unlisted"
    },
    {
      "created" : "2025-03-07T09:15:00Z",
      "description" : "About it: https://example.com/a",
      "duration" : 12.5,
      "folder" : "b-film",
      "height" : 720,
      "poster" : "poster-0a1b2c3d.jpg",
      "title" : "A film",
      "updated" : "2025-03-08T09:00:00Z",
      "visibility" : "public",
      "width" : 1280
    },
    {
      "folder" : "c-bare",
      "title" : "c-bare",
      "visibility" : "public"
    }
  ]
})");
}

TEST(Catalog, WritesAnEmptyLibraryAsAnEmptyList) {
    EXPECT_EQ(text(Catalog::forVideos({}).jsonData()), "{\n  \"version\" : 2,\n  \"videos\" : []\n}");
}

TEST(Catalog, SortsEntriesByFolder) {
    std::vector<LibraryVideo> videos;
    for (const char* folder : {"b-2", "a-10", "a-9", "10", "a"})
        videos.push_back(video(folder, LibraryVideo::MetadataFile::missing()));
    std::vector<std::string> order;
    for (const auto& entry : Catalog::forVideos(videos).entries) order.push_back(entry.folder);
    EXPECT_EQ(order, (std::vector<std::string>{"10", "a", "a-10", "a-9", "b-2"}));

    std::vector<Catalog::Entry> entries(2);
    entries[0].folder = "\u00E9";
    entries[1].folder = "e\u0301z"; // canonically "éz", after "é"
    const auto sorted = Catalog::withEntries(entries).entries;
    EXPECT_EQ(sorted[0].folder, "\u00E9");
}

TEST(Catalog, IsKeptAtTheBucketRootWithNoCacheHeaders) {
    EXPECT_EQ(Catalog::key(), "_quarlo/catalog.json");
    EXPECT_EQ(Catalog::objectHeaders(), (ObjectHeaders{"application/json", "no-cache", {}}));
}
