// The library cache: the stored list, its identity and generation, and the thumbnail files.
#include "foundation/bucket.h"
#include "library/library_cache.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<Bucket> bucketNamed(const std::string& account, const std::string& name) {
    return std::make_shared<Bucket>(BucketLocation{account, name}, S3Credentials{"id", "secret"}, 4,
                                    UrlSessionOptions{});
}

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::string recordJSON =
    R"({"version": 1, "title": "Kept", "poster": {"name": "poster-0a1b2c3d.jpg", "width": 4, "height": 3},)"
    R"( "created": "2025-03-07T09:15:00Z", "updated": "2025-03-07T09:15:00Z"})";

std::vector<LibraryFolderRecord> sampleRecords() {
    return {
        LibraryFolderRecord{"alpha", true, LibraryFolderRecord::MetadataCopy{"etag-1", bytes(recordJSON)}},
        LibraryFolderRecord{"beta", false, std::nullopt},
        LibraryFolderRecord{"gamma", true, LibraryFolderRecord::MetadataCopy{"etag-3", bytes("{broken")}},
    };
}

void writeText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class LibraryCacheTest : public ::testing::Test {
protected:
    QuarloTest::TempDir dir;
    fs::path listFile = dir / "site" / "library-videos.json";
    fs::path thumbnails = dir / "site" / "poster-thumbnails";
    std::shared_ptr<Bucket> bucket = bucketNamed("acct", "media");

    std::shared_ptr<LibraryCache> makeCache() { return std::make_shared<LibraryCache>(listFile, thumbnails); }
};

} // namespace

TEST_F(LibraryCacheTest, KeepsTheListOfAReadAcrossCacheObjects) {
    auto cache = makeCache();
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt);
    const auto first = cache->cachedRecords(*bucket, "videos/");
    EXPECT_TRUE(first.records.empty());
    cache->store(sampleRecords(), *bucket, "videos/", first.generation);
    ASSERT_TRUE(fs::exists(listFile));

    auto later = makeCache();
    const auto records = later->cachedRecords(*bucket, "videos/");
    ASSERT_EQ(records.records.size(), 3u);
    EXPECT_EQ(records.records.at("alpha"), sampleRecords()[0]);
    EXPECT_EQ(records.records.at("beta"), sampleRecords()[1]);

    const auto videos = later->cachedVideos(*bucket, "videos/");
    ASSERT_TRUE(videos);
    ASSERT_EQ(videos->size(), 3u);
    EXPECT_EQ((*videos)[0].prefix, "videos/alpha/");
    ASSERT_TRUE((*videos)[0].metadata());
    EXPECT_EQ((*videos)[0].metadata()->details.title, "Kept");
    EXPECT_TRUE((*videos)[0].isComplete);
    EXPECT_TRUE((*videos)[1].metadataFile.isMissing());
    EXPECT_FALSE((*videos)[1].isComplete);
    EXPECT_TRUE((*videos)[2].metadataFile.isUnreadable());
}

TEST_F(LibraryCacheTest, HoldsOneListForOneAccountBucketAndPrefix) {
    auto cache = makeCache();
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    EXPECT_EQ(cache->cachedVideos(*bucket, ""), std::nullopt);
    EXPECT_EQ(cache->cachedVideos(*bucketNamed("other", "media"), "videos/"), std::nullopt);
    EXPECT_EQ(cache->cachedVideos(*bucketNamed("acct", "other"), "videos/"), std::nullopt);
    EXPECT_TRUE(cache->cachedRecords(*bucket, "").records.empty());

    cache->store({}, *bucket, "", 0);
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt);
    const auto empty = makeCache()->cachedVideos(*bucket, "");
    ASSERT_TRUE(empty); // a matching list without folders is not the same as none
    EXPECT_TRUE(empty->empty());
}

TEST_F(LibraryCacheTest, IgnoresListFilesOfOtherVersionsOrShapes) {
    for (const std::string& text : std::vector<std::string>{
             R"({"version": 2, "accountID": "acct", "bucket": "media", "prefix": "videos/", "folders": []})",
             R"({"version": 1, "accountID": "acct", "bucket": "media", "folders": []})", std::string("not json"),
             std::string()}) {
        writeText(listFile, text);
        auto cache = makeCache();
        EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt) << text;
        EXPECT_TRUE(cache->cachedRecords(*bucket, "videos/").records.empty()) << text;
        cache->store(sampleRecords(), *bucket, "videos/", 0);
        EXPECT_TRUE(makeCache()->cachedVideos(*bucket, "videos/")) << text; // replaced by a version-1 list
    }
}

TEST_F(LibraryCacheTest, WritesTheFileOnlyWhenTheListChanges) {
    auto cache = makeCache();
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    fs::remove(listFile);
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    EXPECT_FALSE(fs::exists(listFile));
    auto changed = sampleRecords();
    changed[1].isComplete = true;
    cache->store(changed, *bucket, "videos/", 0);
    EXPECT_TRUE(fs::exists(listFile));

    // A list already on disk is recognised too.
    fs::remove(listFile);
    auto fresh = makeCache();
    fresh->store(changed, *bucket, "videos/", 0);
    EXPECT_TRUE(fs::exists(listFile));
    const auto stamp = fs::last_write_time(listFile);
    fs::last_write_time(listFile, stamp - std::chrono::hours(1));
    makeCache()->store(changed, *bucket, "videos/", 0);
    EXPECT_EQ(fs::last_write_time(listFile), stamp - std::chrono::hours(1));
}

TEST_F(LibraryCacheTest, ClearingDropsTheListAndWhatWasReadBeforeIt) {
    auto cache = makeCache();
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    fs::create_directories(thumbnails);
    writeText(thumbnails / "x-560.jpg", "jpeg");

    const auto before = cache->cachedRecords(*bucket, "videos/");
    const auto slot = cache->thumbnailSlot("y-560.jpg");
    cache->clear();
    EXPECT_FALSE(fs::exists(listFile));
    EXPECT_FALSE(fs::exists(thumbnails));
    EXPECT_EQ(cache->generation(), before.generation + 1);

    cache->store(sampleRecords(), *bucket, "videos/", before.generation);
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt);
    EXPECT_FALSE(fs::exists(listFile));
    ASSERT_TRUE(slot);
    slot->store(bytes("late"));
    EXPECT_FALSE(fs::exists(thumbnails / "y-560.jpg"));

    const auto after = cache->cachedRecords(*bucket, "videos/");
    EXPECT_TRUE(after.records.empty());
    cache->thumbnailSlot("z-560.jpg")->store(bytes("new"));
    EXPECT_EQ(readTextFile(thumbnails / "z-560.jpg"), "new");
    cache->store(sampleRecords(), *bucket, "videos/", after.generation);
    EXPECT_TRUE(cache->cachedVideos(*bucket, "videos/"));
}

TEST_F(LibraryCacheTest, GivesTheFirstRecordOfAFolderNamedTwice) {
    auto cache = makeCache();
    auto records = sampleRecords();
    records.push_back(LibraryFolderRecord{"alpha", false, std::nullopt});
    cache->store(records, *bucket, "", 0);
    EXPECT_EQ(cache->cachedRecords(*bucket, "").records.at("alpha"), sampleRecords()[0]);
    EXPECT_EQ(cache->cachedVideos(*bucket, "")->size(), 4u);
}

TEST_F(LibraryCacheTest, KeepsAListWithoutAFileInMemoryOnly) {
    auto cache = std::make_shared<LibraryCache>(std::nullopt, std::nullopt);
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/")->size(), 3u);
    EXPECT_FALSE(cache->thumbnailSlot("a-1.jpg"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(LibraryCacheTest, NamesThumbnailsByAccountBucketAndKeyAndSweepsTheUnused) {
    const std::string key = "videos/alpha/poster-0a1b2c3d.jpg";
    EXPECT_EQ(LibraryCache::thumbnailName(key, *bucket), hexEncode(sha256(std::string("acct/media/") + key)));
    EXPECT_EQ(LibraryCache::thumbnailName(key, *bucket).size(), 64u);

    auto cache = makeCache();
    const std::string kept = LibraryCache::thumbnailName(key, *bucket);
    for (const std::string& name : std::vector<std::string>{kept + "-560.jpg", kept + "-280.jpg", kept, "other-560.jpg",
                                                            "nodash", ".hidden-1.jpg"})
        writeText(thumbnails / name, "jpeg");
    fs::create_directories(thumbnails / "folder-1");
    cache->store(sampleRecords(), *bucket, "videos/", 0);
    const auto videos = *cache->cachedVideos(*bucket, "videos/");
    cache->sweepThumbnails(videos, *bucket);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(thumbnails)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{kept + "-560.jpg", kept + "-280.jpg", kept}));

    cache->sweepThumbnails({}, *bucket);
    EXPECT_TRUE(fs::is_empty(thumbnails));
}

TEST(LibraryCacheLocation, LivesInTheSiteFolderOfTheCaches) {
    const auto cache = LibraryCache::forSite("0f4e1c2a-site");
    EXPECT_EQ(cache->file(), cachesDirectory() / "sites" / "0f4e1c2a-site" / "library-videos.json");
    EXPECT_EQ(cache->thumbnailFolder(), cachesDirectory() / "sites" / "0f4e1c2a-site" / "poster-thumbnails");
}
