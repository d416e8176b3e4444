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

namespace {

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string box(const std::string& type, const std::string& body) {
    return bigEndian(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// A segment index of version 0 with one reference of `size` bytes and `duration` at timescale
// 12800, as the packager writes it.
std::string sidx(std::uint32_t size, std::uint32_t duration) {
    return box("sidx", bigEndian(0) + bigEndian(1) + bigEndian(12800) + bigEndian(0) + bigEndian(0) +
                           std::string("\0\0\0\1", 4) + bigEndian(size) + bigEndian(duration) + bigEndian(0x90000000));
}

// A packaged segment: styp, its index, one fragment of a moof and an mdat of `payload`.
std::string segment(const std::string& payload, std::uint32_t duration, bool indexed = true) {
    const std::string fragment = box("moof", "m" + payload) + box("mdat", payload);
    return box("styp", "msdh") + (indexed ? sidx(static_cast<std::uint32_t>(fragment.size()), duration) : "") +
           fragment;
}

} // namespace

TEST(Chunker, JoinsTheLastSegmentsFragmentsToTheSegmentBefore) {
    QuarloTest::TempDir dir;
    const auto stream = dir / "package/v_720";
    std::filesystem::create_directories(stream);
    const std::string first = segment("first", 76800), second = segment("second segment", 76800),
                      sliver = segment("sliver", 512);
    writeFileAtomically(stream / "init.mp4", std::string("init"));
    writeFileAtomically(stream / "1.m4s", first);
    writeFileAtomically(stream / "2.m4s", second);
    writeFileAtomically(stream / "3.m4s", sliver);
    Chunker::joinLastSegment({"v_720"}, dir / "package");

    EXPECT_FALSE(std::filesystem::exists(stream / "3.m4s"));
    EXPECT_EQ(readTextFile(stream / "1.m4s"), first);
    // The index spans both fragments and both durations; the sliver's styp and index are left out.
    const std::string fragments = box("moof", "msliver") + box("mdat", "sliver");
    const std::string secondFragment = box("moof", "msecond segment") + box("mdat", "second segment");
    EXPECT_EQ(readTextFile(stream / "2.m4s"),
              box("styp", "msdh") + sidx(static_cast<std::uint32_t>(secondFragment.size() + fragments.size()), 77312) +
                  secondFragment + fragments);
    // The stream then chunks as two segments.
    EXPECT_EQ(Chunker::plan({"v_720"}, dir / "package").layout().segments.size(), 2u);

    // Without an index on both, the fragments are appended and the index stays as it was.
    writeFileAtomically(stream / "2.m4s", segment("unindexed", 512, false));
    Chunker::joinLastSegment({"v_720"}, dir / "package");
    EXPECT_EQ(readTextFile(stream / "1.m4s"), first + box("moof", "munindexed") + box("mdat", "unindexed"));
}

TEST(Chunker, RefusesToJoinWithoutASegmentBeforeOrBoxesThatDoNotRead) {
    QuarloTest::TempDir dir;
    writeStream(dir / "package", 10, {20});
    EXPECT_EQ(failureText([&] { Chunker::joinLastSegment({"v_720"}, dir / "package"); }),
              "packager failed: the packaged stream “v_720” has no segment before its last to join it to");
    const std::string broken[] = {
        std::string("\0\0\0\x20moof", 8),          // a box longer than the file
        std::string("\0\0\0\x04moof", 8),          // shorter than its header
        box("moof", "m") + std::string("\0\0", 2), // a header cut short
    };
    for (const auto& bytes : broken) {
        writeStream(dir / "package", 10, {20, 20});
        writeFileAtomically(dir / "package/v_720/2.m4s", bytes);
        EXPECT_EQ(failureText([&] { Chunker::joinLastSegment({"v_720"}, dir / "package"); }),
                  "packager failed: the packaged stream “v_720” has a segment “2.m4s” that does not read as boxes");
        EXPECT_TRUE(std::filesystem::exists(dir / "package/v_720/2.m4s"));
    }
}
