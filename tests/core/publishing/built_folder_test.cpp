// The values of the pipeline: destinations, work directories, built folders with their
// leftovers, the upload list, and the small rules of the build.
#include "platform/files.h"
#include "publishing_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::TempDir;

namespace {

Poster testPoster() {
    Poster poster;
    poster.jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    poster.name = "poster-0123abcd.jpg";
    poster.width = 640;
    poster.height = 360;
    return poster;
}

Built builtWith(std::vector<std::string> media, std::vector<std::string> manifests, bool withPoster) {
    Built built;
    built.media = std::move(media);
    built.manifests = std::move(manifests);
    if (withPoster) built.poster = testPoster();
    return built;
}

std::vector<std::vector<std::string>> keysOf(const std::vector<std::vector<UploadFile>>& groups) {
    std::vector<std::vector<std::string>> keys;
    for (const auto& group : groups) {
        keys.emplace_back();
        for (const auto& file : group) keys.back().push_back(file.key);
    }
    return keys;
}

} // namespace

TEST(Destination, NormalisesItsPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {" \tvideos/2024/ \t", "videos/2024/"},
        {"//videos//", "videos/"},
        {"a//b", "a//b/"},
        {"", ""},
        {"   ", ""},
        {"///", ""},
        {" / ", ""},
        {"/ name /", " name /"},
        {"\u2003videos\u00A0", "videos/"},
        {"\nvideos", "\nvideos/"},
    };
    for (const auto& [text, prefix] : cases) EXPECT_EQ(Destination(nullptr, text).prefix, prefix) << text;
    EXPECT_EQ(Destination(nullptr, "videos").folderPrefix("clip"), "videos/clip/");
    EXPECT_EQ(Destination(nullptr, "").folderPrefix("clip"), "clip/");
}

TEST(WorkDirectory, IsNamedByLabelTimeAndRandomDigits) {
    TempDir root;
    const auto before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const WorkDirectory work = WorkDirectory::create("clip", root / "quarlo" / "deeper");
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_TRUE(std::filesystem::is_directory(work.url));
    EXPECT_EQ(work.url.parent_path(), root / "quarlo" / "deeper");
    std::smatch match;
    const std::string name = work.url.filename().string();
    ASSERT_TRUE(std::regex_match(name, match, std::regex("clip-([0-9]+)-([0-9A-F]{8})"))) << name;
    EXPECT_GE(std::stoll(match[1]), before);
    EXPECT_LE(std::stoll(match[1]), after);
    EXPECT_NE(WorkDirectory::create("clip", root.path()).url, WorkDirectory::create("clip", root.path()).url);

    std::filesystem::create_directories(work.url / "publish");
    writeFileAtomically(work.url / "publish" / "a.txt", std::string_view("x"));
    work.remove();
    EXPECT_FALSE(std::filesystem::exists(work.url));
    work.remove(); // a second removal is no failure
}

TEST(WorkDirectory, IsPrivateToTheUserAndRefusesARootOfAnotherUser) {
    TempDir base;
    const auto permissions = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    const WorkDirectory work = WorkDirectory::create("clip", base / "quarlo");
    EXPECT_EQ(permissions(base / "quarlo"), std::filesystem::perms::owner_all);
    EXPECT_EQ(permissions(work.url), std::filesystem::perms::owner_all);

    // A root of the user's that others may enter or write becomes private.
    std::filesystem::create_directory(base / "open");
    std::filesystem::permissions(base / "open", std::filesystem::perms::all);
    WorkDirectory::create("clip", base / "open");
    EXPECT_EQ(permissions(base / "open"), std::filesystem::perms::owner_all);

    // A root that another user made, or a link planted in its place, is refused.
    std::filesystem::path foreign = "/";
    if (::geteuid() == 0) {
        foreign = base / "foreign";
        std::filesystem::create_directory(foreign);
        std::filesystem::permissions(foreign, std::filesystem::perms::all);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    const auto refused = QuarloTest::thrownQuarloError([&] { WorkDirectory::create("clip", foreign); });
    ASSERT_TRUE(refused && refused->as<QuarloError::Config>());
    EXPECT_EQ(refused->description(),
              "the work folder \u201C" + foreign.string() +
                  "\u201D belongs to another user; remove it or choose another temporary folder");
    if (::geteuid() == 0) EXPECT_TRUE(std::filesystem::is_empty(foreign));
    std::filesystem::create_directory_symlink(base / "open", base / "planted");
    const auto link = QuarloTest::thrownQuarloError([&] { WorkDirectory::prepareRoot(base / "planted"); });
    ASSERT_TRUE(link);
    EXPECT_EQ(link->description(), "the work folder \u201C" + (base / "planted").string() +
                                       "\u201D is not a folder; remove it and try again");
}

// A run that died leaves its work directory with a lock file that nobody holds.
TEST(WorkDirectory, RemovesOnlyTheDirectoriesOfRunsThatDied) {
    TempDir root;
    const auto deadRun = [&](const std::string& label) { return WorkDirectory::create(label, root.path()).url; };
    const std::filesystem::path dead = deadRun("dead");
    std::filesystem::create_directories(dead / "publish" / "v_360");
    writeFileAtomically(dead / "publish" / "v_360" / "001.mp4", std::string_view("media"));
    const WorkDirectory live = WorkDirectory::create("live", root.path());
    {
        const WorkDirectory copy = live; // a copy that goes leaves the lock held
    }
    const std::filesystem::path unlocked = root / "download-123"; // no build's: another part's folder
    std::filesystem::create_directories(unlocked);
    writeFileAtomically(unlocked / "source.mp4", std::string_view("x"));

    WorkDirectory::removeStale(root.path());
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live.url / WorkLock::fileName));
    EXPECT_TRUE(std::filesystem::exists(unlocked / "source.mp4"));

    // The first build under a root in this process sweeps it before it starts.
    TempDir other;
    const std::filesystem::path earlier = other / "earlier-1-ABCDEF01";
    std::filesystem::create_directories(earlier);
    writeFileAtomically(earlier / WorkLock::fileName, std::string_view(""));
    const WorkDirectory next = WorkDirectory::create("next", other.path());
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_TRUE(std::filesystem::exists(next.url));
}

TEST(Built, ListsItsFilesInUploadOrder) {
    EXPECT_EQ(
        builtWith({"v_360/001.mp4", "s_en.vtt"}, {"s_en.m3u8", "v_360.m3u8", "master.m3u8", "manifest.mpd"}, false)
            .fileNames(),
        (std::vector<std::string>{"v_360/001.mp4", "s_en.vtt", "video.json", "s_en.m3u8", "v_360.m3u8", "master.m3u8",
                                  "manifest.mpd"}));
    EXPECT_EQ(
        builtWith({"v_360/001.mp4"}, {"master.m3u8"}, true).fileNames(),
        (std::vector<std::string>{"v_360/001.mp4", "poster-0123abcd.jpg", "poster.jpg", "video.json", "master.m3u8"}));
}

TEST(BuiltFolder, TakesItsWorkDirectoryWithItWhenReleased) {
    TempDir root;
    const WorkDirectory work = WorkDirectory::create("clip", root.path());
    std::filesystem::create_directories(work.url / "publish");
    writeFileAtomically(work.url / "publish" / "video.json", std::string_view("{}"));
    auto folder = std::make_shared<BuiltFolder>(Built(), work.url / "publish", 2, work);
    auto kept = folder;
    folder.reset();
    EXPECT_TRUE(std::filesystem::exists(work.url)); // still held
    kept.reset();
    EXPECT_FALSE(std::filesystem::exists(work.url));
}

TEST(BuiltFolder, GivesItsLeftoverFolderOnlyToTheSameDestination) {
    TempDir root;
    BuiltFolder folder(Built(), root / "publish", 0, WorkDirectory{root / "work"});
    const Destination destination(bucketAt(1, "media", "acct"), "videos");
    EXPECT_EQ(folder.leftoverFolder(destination), std::nullopt); // never uploaded

    folder.setLeftovers(UploadLeftovers{BucketLocation{"acct", "media"}, "videos/clip/", "clip"});
    EXPECT_EQ(folder.leftoverFolder(destination), "clip");
    EXPECT_EQ(folder.leftoverFolder(Destination(bucketAt(1, "media", "other"), "videos")), std::nullopt);
    EXPECT_EQ(folder.leftoverFolder(Destination(bucketAt(1, "other", "acct"), "videos")), std::nullopt);
    EXPECT_EQ(folder.leftoverFolder(Destination(bucketAt(1, "media", "acct"), "films")), std::nullopt);
    EXPECT_EQ(folder.leftoverFolder(Destination(bucketAt(1, "media", "acct"), "")), std::nullopt);

    folder.setLeftovers(std::nullopt);
    EXPECT_EQ(folder.leftoverFolder(destination), std::nullopt);
}

TEST(FileSize, ReadsTheAttributesAndFailsForAMissingFile) {
    TempDir directory;
    writeFileAtomically(directory / "five", std::string_view("12345"));
    writeFileAtomically(directory / "empty", std::string_view(""));
    EXPECT_EQ(fileSize(directory / "five"), 5u);
    EXPECT_EQ(fileSize(directory / "empty"), 0u);
    EXPECT_THROW(fileSize(directory / "missing"), std::filesystem::filesystem_error);
}

TEST(UploadGroups, OrderTheFolderSoThatTheMasterPlaylistComesLast) {
    const Built built = builtWith({"v_720/001.mp4", "a_stereo/001.mp4", "s_en.vtt"},
                                  {"s_en.m3u8", "v_720.m3u8", "a_stereo.m3u8", "master.m3u8", "manifest.mpd"}, true);
    const auto groups = Publisher::uploadGroups(built, "/work/publish", "videos/clip/");
    EXPECT_EQ(keysOf(groups), (std::vector<std::vector<std::string>>{
                                  {"videos/clip/v_720/001.mp4", "videos/clip/a_stereo/001.mp4", "videos/clip/s_en.vtt"},
                                  {"videos/clip/poster-0123abcd.jpg", "videos/clip/poster.jpg"},
                                  {"videos/clip/video.json"},
                                  {"videos/clip/s_en.m3u8", "videos/clip/v_720.m3u8", "videos/clip/a_stereo.m3u8"},
                                  {"videos/clip/manifest.mpd"},
                                  {"videos/clip/master.m3u8"}}));
    EXPECT_EQ(groups[0][0].url, std::filesystem::path("/work/publish/v_720/001.mp4"));

    const std::pair<std::string, ObjectHeaders> headers[] = {
        {"videos/clip/v_720/001.mp4", {"video/mp4", "public, max-age=31536000, immutable", {}}},
        {"videos/clip/a_stereo/001.mp4", {"audio/mp4", "public, max-age=31536000, immutable", {}}},
        {"videos/clip/s_en.vtt", {"text/vtt; charset=utf-8", "public, max-age=31536000, immutable", {}}},
        {"videos/clip/poster-0123abcd.jpg", {"image/jpeg", "public, max-age=31536000, immutable", {}}},
        {"videos/clip/poster.jpg", {"image/jpeg", "public, max-age=300, s-maxage=86400", {}}},
        {"videos/clip/video.json", {"application/json", "no-cache", {}}},
        {"videos/clip/a_stereo.m3u8", {"application/vnd.apple.mpegurl", "public, max-age=300", {}}},
        {"videos/clip/manifest.mpd", {"application/dash+xml", "public, max-age=300", {}}},
        {"videos/clip/master.m3u8", {"application/vnd.apple.mpegurl", "public, max-age=300", {}}},
    };
    for (const auto& [key, expected] : headers) {
        bool found = false;
        for (const auto& group : groups)
            for (const auto& file : group)
                if (file.key == key) {
                    found = true;
                    EXPECT_EQ(file.headers, expected) << key;
                }
        EXPECT_TRUE(found) << key;
    }
}

TEST(UploadGroups, LeaveOutEmptyGroupsAndMatchWholeNamesOnly) {
    const Built built = builtWith({}, {"r-abcdefgh/master.m3u8", "master.m3u8"}, false);
    EXPECT_EQ(keysOf(Publisher::uploadGroups(built, "/p", "")),
              (std::vector<std::vector<std::string>>{{"video.json"}, {"r-abcdefgh/master.m3u8"}, {"master.m3u8"}}));
}
