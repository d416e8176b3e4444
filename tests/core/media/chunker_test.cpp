#include "core/media/failure_text.h"
#include "foundation/quarlo_error.h"
#include "media/chunker.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;
using MediaTests::failureText;

namespace {

// A packaged stream "v_720": init.mp4 of `initSize` bytes and one segment per size, each
// filled with its own letter so that misplaced bytes show.
void writeStream(const std::filesystem::path& package, std::size_t initSize, const std::vector<std::size_t>& sizes,
                 const std::string& name = "v_720") {
    std::filesystem::create_directories(package / name);
    writeFileAtomically(package / name / "init.mp4", std::string(initSize, 'I'));
    for (std::size_t i = 0; i < sizes.size(); ++i)
        writeFileAtomically(package / name / (std::to_string(i + 1) + ".m4s"),
                            std::string(sizes[i], static_cast<char>('a' + i)));
}

std::string slice(const std::filesystem::path& publish, const ByteRange& range) {
    return readTextFile(publish / range.file).substr(range.offset, range.length);
}

} // namespace

TEST(Chunker, PacksEverythingIntoOneFileWhenItFits) {
    QuarloTest::TempDir dir;
    writeStream(dir / "package", 10, {100, 200, 50});
    const StreamLayout layout =
        runBlocking(Chunker::chunk({"v_720"}, dir / "package", dir / "publish", Chunker::defaultMaxChunkBytes));
    EXPECT_EQ(layout.directory, "v_720");
    EXPECT_EQ(layout.initSegment, (ByteRange{"v_720/001.mp4", 0, 10}));
    EXPECT_EQ(
        layout.segments,
        (std::vector<ByteRange>{{"v_720/001.mp4", 10, 100}, {"v_720/001.mp4", 110, 200}, {"v_720/001.mp4", 310, 50}}));
    EXPECT_EQ(layout.files(), std::vector<std::string>{"v_720/001.mp4"});
    EXPECT_EQ(std::filesystem::file_size(dir / "publish/v_720/001.mp4"), 360u);
    EXPECT_EQ(slice(dir / "publish", layout.initSegment), std::string(10, 'I'));
    EXPECT_EQ(slice(dir / "publish", layout.segments[1]), std::string(200, 'b'));
}

TEST(Chunker, StartsANewFileBeforeOneWouldGrowPastTheLimit) {
    QuarloTest::TempDir dir;
    // 12 segments, so that segment numbers 10 to 12 must sort after 9.
    std::vector<std::size_t> sizes(12, 40);
    sizes[4] = 250; // larger than the limit: a file of its own
    writeStream(dir / "package", 30, sizes);
    const StreamLayout layout = runBlocking(Chunker::chunk({"v_720"}, dir / "package", dir / "publish", 100));

    EXPECT_EQ(layout.initSegment, (ByteRange{"v_720/001.mp4", 0, 30}));
    const std::vector<ByteRange> expected{
        {"v_720/001.mp4", 30, 40}, {"v_720/002.mp4", 0, 40}, {"v_720/002.mp4", 40, 40}, {"v_720/003.mp4", 0, 40},
        {"v_720/004.mp4", 0, 250}, {"v_720/005.mp4", 0, 40}, {"v_720/005.mp4", 40, 40}, {"v_720/006.mp4", 0, 40},
        {"v_720/006.mp4", 40, 40}, {"v_720/007.mp4", 0, 40}, {"v_720/007.mp4", 40, 40}, {"v_720/008.mp4", 0, 40},
    };
    EXPECT_EQ(layout.segments, expected);
    EXPECT_EQ(layout.files(),
              (std::vector<std::string>{"v_720/001.mp4", "v_720/002.mp4", "v_720/003.mp4", "v_720/004.mp4",
                                        "v_720/005.mp4", "v_720/006.mp4", "v_720/007.mp4", "v_720/008.mp4"}));
    for (std::size_t i = 0; i < layout.segments.size(); ++i)
        EXPECT_EQ(slice(dir / "publish", layout.segments[i]), std::string(sizes[i], static_cast<char>('a' + i))) << i;
    for (const auto& file : layout.files()) {
        const auto size = std::filesystem::file_size(dir / "publish" / file);
        EXPECT_TRUE(size <= 100 || file == "v_720/004.mp4") << file;
    }
}

TEST(Chunker, RefusesAStreamWithoutItsPieces) {
    struct Case {
        std::string what;
        std::function<void(const std::filesystem::path&)> make;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"no init segment",
         [](const auto& package) {
             writeStream(package, 10, {5, 5});
             std::filesystem::remove(package / "v_720/init.mp4");
         },
         "packager failed: the packaged stream “v_720” has no init segment"},
        {"no segment", [](const auto& package) { writeStream(package, 10, {}); },
         "packager failed: the packaged stream “v_720” has no segments"},
        {"a gap",
         [](const auto& package) {
             writeStream(package, 10, {5, 5, 5});
             std::filesystem::remove(package / "v_720/2.m4s");
         },
         "packager failed: the packaged stream “v_720” has no segment 2"},
        {"not starting at 1",
         [](const auto& package) {
             writeStream(package, 10, {5, 5});
             std::filesystem::remove(package / "v_720/1.m4s");
         },
         "packager failed: the packaged stream “v_720” has no segment 1"},
        {"a leading zero",
         [](const auto& package) {
             writeStream(package, 10, {5});
             writeFileAtomically(package / "v_720/02.m4s", "x");
         },
         "packager failed: the packaged stream “v_720” has a segment named “02.m4s”"},
        {"a name that is no number",
         [](const auto& package) {
             writeStream(package, 10, {5});
             writeFileAtomically(package / "v_720/seg.m4s", "x");
         },
         "packager failed: the packaged stream “v_720” has a segment named “seg.m4s”"},
    };
    for (const auto& c : cases) {
        QuarloTest::TempDir dir;
        c.make(dir / "package");
        EXPECT_EQ(failureText([&] { runBlocking(Chunker::chunk({"v_720"}, dir / "package", dir / "publish")); }),
                  c.failure)
            << c.what;
    }
}

TEST(Chunker, RefusesASegmentThatChangedSizeWhileItWasPacked) {
    for (const std::string change : {"grown", "shrunk"}) {
        QuarloTest::TempDir dir;
        writeStream(dir / "package", 10, {20, 20, 20});
        const Chunker::Plan plan = Chunker::plan({"v_720"}, dir / "package", 1000);
        writeFileAtomically(dir / "package/v_720/2.m4s", std::string(change == "grown" ? 25 : 15, 'x'));
        EXPECT_EQ(failureText([&] { runBlocking(Chunker::write(plan, dir / "publish")); }),
                  "packager failed: the segment “v_720/2.m4s” changed size while it was packed")
            << change;
    }
}
