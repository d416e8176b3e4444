// The batch engine's own texts and the bulk sheet source's answers that need no bucket: the
// start check, the problem texts of a replacement, reserved folders and prepared rows.
#include "batch/batch_run.h"
#include "batch/bulk_sheet_batch.h"
#include "foundation/quarlo_error.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

LibraryVideo unreadable(const std::string& prefix, const std::string& reason) {
    return LibraryVideo(prefix.substr(0, prefix.size() - 1), prefix, LibraryVideo::MetadataFile::unreadable(reason),
                        true);
}

TEST(CheckUnreadableFolders, NamesTheFirstFolderItsReasonAndHowManyMoreThereAre) {
    const std::string tail =
        " Quarlo cannot see the reference of such a folder, so it could publish a duplicate. Update "
        "Quarlo, then start the bulk upload again.";
    std::vector<LibraryVideo> videos{LibraryVideo("ok", "videos/ok/", LibraryVideo::MetadataFile::missing(), true),
                                     unreadable("videos/odd/", "The data is too new.")};
    EXPECT_NO_THROW(checkUnreadableFolders({videos[0]}, "bulk upload"));
    auto error = QuarloTest::thrownQuarloError([&] { checkUnreadableFolders(videos, "bulk upload"); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->as<QuarloError::Metadata>());
    EXPECT_EQ(error->description(),
              "The bulk upload did not start. In the bucket, the folder \u201Cvideos/odd\u201D has a "
              "video.json that this version of Quarlo cannot read: The data is too new." +
                  tail);

    videos.push_back(unreadable("videos/p/", "second reason"));
    videos.push_back(unreadable("videos/q/", "third reason"));
    error = QuarloTest::thrownQuarloError([&] { checkUnreadableFolders(videos, "Vimeo sync"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->description(),
        "The Vimeo sync did not start. In the bucket, the folder \u201Cvideos/odd\u201D and 2 other folder(s) has a "
        "video.json that this version of Quarlo cannot read: The data is too new. Quarlo cannot see the reference "
        "of such a folder, so it could publish a duplicate. Update Quarlo, then start the Vimeo sync again.");
}

TEST(ReplacementProblem, IsTheFirstFailedStepWithItsDescription) {
    const auto failure = [](const char* text) { return std::make_exception_ptr(std::runtime_error(text)); };
    VideoReplacement video;
    EXPECT_EQ(replacementProblem(video), std::nullopt);
    video.oldFilesFailure = failure("old");
    video.metadataFailure = failure("record");
    EXPECT_EQ(replacementProblem(video),
              "The new video plays, but the library and the page can still show the old poster and the old duration. "
              "The files of the old video stay in the folder. Re-import the video again to finish. (record)");
    video.metadataFailure = nullptr;
    video.fixedPosterFailure = failure("poster");
    EXPECT_EQ(replacementProblem(video),
              "The new video plays, but a site that uses the poster.jpg address of the video can still show the old "
              "poster. Re-import the video again to finish. (poster)");
    video.fixedPosterFailure = nullptr;
    EXPECT_EQ(replacementProblem(video),
              "The new video plays, but some files of the old video stay in the folder. A person who knows their "
              "addresses can still download them. Re-import the video again to remove them. (old)");

    AudioReplacement audio;
    EXPECT_EQ(replacementProblem(audio), std::nullopt);
    audio.oldFilesFailure = failure("old");
    EXPECT_EQ(replacementProblem(audio), "The new audio plays, but some files of the old audio stay in the folder. "
                                         "Re-import the audio again to remove them. (old)");
    audio.metadataFailure = failure("record");
    EXPECT_EQ(replacementProblem(audio), "The new audio plays, but the library can still show the old audio loudness. "
                                         "Re-import the audio again to finish. (record)");
}

TEST(BatchContext, KeysVideosByFolderKeyAndListsOnlyReadableRecordsForTheIndex) {
    VideoMetadata silent;
    silent.audio = VideoAudio::noTrack();
    std::vector<LibraryVideo> videos{
        LibraryVideo("a", "videos/a/", LibraryVideo::MetadataFile::missing(), false),
        LibraryVideo("b", "videos/b/", LibraryVideo::MetadataFile::valid(VideoMetadata()), true),
        LibraryVideo("c", "videos/c/", LibraryVideo::MetadataFile::valid(silent), false),
    };
    const auto context = makeBatchContext(Library(), boost::urls::url("https://w.test/"), videos, AudioLoudness::web);
    EXPECT_EQ(context.videos.size(), 3u);
    EXPECT_TRUE(context.videos.contains("videos/a"));
    const auto folders = bulkFolders(videos);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].folder, "videos/b");
    EXPECT_EQ(folders[0].audioLoudness, AudioLoudness::broadcast);
    EXPECT_TRUE(folders[0].hasManifest);
    EXPECT_EQ(folders[1].audioLoudness, std::nullopt);
    EXPECT_EQ(batchFolderKey("videos/", "sea-trip"), "videos/sea-trip");
    EXPECT_EQ(batchFolderKey("", "sea-trip"), "sea-trip");
}

class BulkSheetBatchTest : public ::testing::Test {
protected:
    BulkSheetBatchTest() {
        std::ofstream(work / "videos.csv") << "File\nclip.mp4\n";
        context.library.destination.prefix = "videos/";
    }
    BulkSheetBatch batch() { return BulkSheetBatch(BulkSheetFile(work / "videos.csv")); }
    BatchPreparedItem prepare(const BulkRow& row) {
        auto source = batch();
        return runBlocking([&]() -> Async<BatchPreparedItem> { co_return co_await source.prepare(row, false, {}); });
    }
    std::string failure(const BulkRow& row) {
        try {
            prepare(row);
        } catch (const BatchItemFailure& error) {
            return error.message();
        }
        return "no failure";
    }

    QuarloTest::TempDir work;
    BatchContext context;
};

TEST_F(BulkSheetBatchTest, ReservesTheRecordedFoldersOfUnfinishedRowsUnderThePrefix) {
    struct Case {
        std::optional<std::string> folder;
        bool done;
        std::optional<std::string> reserved;
    };
    const Case cases[] = {
        {"videos/sea-trip", false, "sea-trip"},   {"videos/sea-trip", true, std::nullopt},
        {"videos/Sea-Trip", false, std::nullopt}, {"other/sea-trip", false, std::nullopt},
        {"videos/a/b", false, std::nullopt},      {std::nullopt, false, std::nullopt},
    };
    std::vector<BulkRow> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        BulkRow row;
        row.index = static_cast<int>(i);
        row.folder = cases[i].folder;
        if (cases[i].done) row.pageURL = boost::urls::url("https://w.test/sea-trip");
        rows.push_back(row);
    }
    const auto reserved = batch().reservedFolders(rows, context);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto found = reserved.find(static_cast<int>(i));
        EXPECT_EQ(found == reserved.end() ? std::nullopt : std::optional(found->second), cases[i].reserved) << i;
    }
    context.library.destination.prefix = "";
    EXPECT_EQ(BulkSheetBatch::siteFolderName("sea-trip", ""), "sea-trip");
    EXPECT_EQ(BulkSheetBatch::siteFolderName("other/sea-trip", ""), std::nullopt);
}

TEST_F(BulkSheetBatchTest, PreparesARowsFileWithItsTitleDescriptionAndFolderName) {
    BulkRow row;
    EXPECT_EQ(failure(row), "The row has no file.");
    row.file = work.path();
    EXPECT_EQ(failure(row), "There is no file at \u201C" + work.path().string() + "\u201D.");
    row.file = work / "Sea Trip 1080p.mp4";
    EXPECT_EQ(failure(row), "There is no file at \u201C" + row.file->string() + "\u201D.");

    std::ofstream(*row.file) << "x";
    auto prepared = prepare(row);
    EXPECT_EQ(prepared.source, *row.file);
    EXPECT_EQ(prepared.name, "sea-trip");
    EXPECT_EQ(prepared.title, std::nullopt);
    EXPECT_EQ(prepared.description, std::nullopt);

    row.title = "Harbour Walk";
    row.description = "See https://example.test/more.";
    prepared = prepare(row);
    EXPECT_EQ(prepared.name, "harbour-walk");
    EXPECT_EQ(prepared.title, "Harbour Walk");
    EXPECT_EQ(prepared.description, "See [https://example.test/more](https://example.test/more).");
    EXPECT_EQ(prepared.visibility, VideoVisibility::public_);
    EXPECT_TRUE(prepared.subtitles.empty());
    EXPECT_FALSE(prepared.review);
    EXPECT_FALSE(prepared.created);
}

} // namespace
