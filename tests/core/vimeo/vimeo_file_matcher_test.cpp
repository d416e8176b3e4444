#include "support/temp_dir.h"
#include "vimeo/vimeo_file_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace QuarloCore;
using QuarloTest::TempDir;
using ::testing::ElementsAre;
using Difference = VimeoFileDifference;

namespace {

VimeoVideo video(std::string id, std::string title, std::optional<double> duration,
                 std::optional<std::string> folderName = std::nullopt) {
    VimeoVideo v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.duration = duration;
    v.folderName = std::move(folderName);
    return v;
}

VimeoLocalFile file(const std::string& path, std::optional<double> duration) { return {path, duration}; }

} // namespace

namespace QuarloCore {

void PrintTo(const VimeoLocalFile& file, std::ostream* out) {
    *out << file.url << " (" << (file.duration ? std::to_string(*file.duration) : "no duration") << ")";
}

void PrintTo(const VimeoFileMatch& match, std::ostream* out) {
    const auto files = [out](const std::vector<VimeoLocalFile>& list) {
        for (const auto& file : list) {
            *out << " ";
            PrintTo(file, out);
        }
    };
    if (const auto* matched = std::get_if<VimeoFileMatch::Matched>(&match.value)) {
        *out << "matched ";
        PrintTo(matched->file, out);
        for (auto difference : matched->differences) *out << (difference == Difference::name ? " +name" : " +duration");
    } else if (const auto* differs = std::get_if<VimeoFileMatch::DurationDiffers>(&match.value)) {
        *out << "durationDiffers";
        files(differs->files);
    } else if (const auto* shared = std::get_if<VimeoFileMatch::Shared>(&match.value)) {
        *out << "shared ";
        PrintTo(shared->file, out);
        for (const auto& id : shared->otherVideoIDs) *out << " " << id;
    } else if (const auto* several = std::get_if<VimeoFileMatch::Several>(&match.value)) {
        *out << "several";
        files(several->files);
    } else {
        *out << "noFile";
    }
}

} // namespace QuarloCore

TEST(VimeoFileMatcher, MakesNameCandidatesFromCopyNumbersAndVersions) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"intro_v3", {"intro_v3", "intro"}},
        {"my_video_v2 (1)", {"my_video_v2 (1)", "my_video_v2", "my_video"}},
        {"clip (final)", {"clip (final)", "clip"}},
        {"Intro (2)", {"Intro (2)", "Intro"}},
        {"Intro_v3", {"Intro_v3"}},
        {"My Clip (final)", {"My Clip (final)"}},
        {"clip_v2 (final)", {"clip_v2 (final)", "clip"}},
        {"a (1) (2)", {"a (1) (2)", "a (1)", "a"}},
        {"x (1080p)", {"x (1080p)", "x"}},
        {"intro_v2_v3", {"intro_v2_v3", "intro_v2"}},
        {"  padded  ", {"padded"}},
        {"clip (٣)", {"clip (٣)", "clip"}},
        {"plain", {"plain"}},
        {"", {""}},
    };
    for (const auto& [name, candidates] : cases) EXPECT_EQ(VimeoFileMatcher::nameCandidates(name), candidates) << name;
}

TEST(VimeoFileMatcher, FoldsNamesIntoMatchKeys) {
    EXPECT_EQ(VimeoFileMatcher::matchKey("My Vidéo – Final!"), VimeoFileMatcher::matchKey("my-video_final"));
    EXPECT_EQ(VimeoFileMatcher::matchKey("My Vidéo – Final!"), "myvideofinal");
    EXPECT_EQ(VimeoFileMatcher::matchKey("ＦＵＬＬ　ｗｉｄｔｈ１２"), "fullwidth12");
    EXPECT_EQ(VimeoFileMatcher::matchKey("Straße"), "strasse");
    EXPECT_EQ(VimeoFileMatcher::matchKey("東京 2024"), "東京2024");
    EXPECT_EQ(VimeoFileMatcher::matchKey(" -_!? "), "");
}

TEST(VimeoFileMatcher, ProbesOnlyFilesWhoseNamesCanFitATitle) {
    const std::vector<std::filesystem::path> files{"/m/intro_v3.mp4",
                                                   "/m/Intro_v3.mp4",
                                                   "/m/other.mp4",
                                                   "/m/A very long title ther.mov",
                                                   "/m/A very long title t.mov",
                                                   "/m/Intro (2).m4v"};
    const std::vector<VimeoVideo> videos{video("1", "Intro", 10), video("2", "A very long title there", 10)};
    EXPECT_THAT(VimeoFileMatcher::candidateFiles(files, videos),
                ElementsAre("/m/intro_v3.mp4", "/m/A very long title ther.mov", "/m/Intro (2).m4v"));
    EXPECT_TRUE(VimeoFileMatcher::candidateFiles(files, {video("1", " !! ", 10)}).empty());
}

TEST(VimeoFileMatcher, GivesEveryVerdict) {
    const std::string longTitle = "The Quarterly Review Meeting"; // key "thequarterlyreviewmeeting"
    const struct {
        const char* label;
        std::vector<VimeoVideo> videos;
        std::vector<VimeoLocalFile> files;
        std::map<std::string, VimeoFileMatch> verdicts;
    } cases[] = {
        {"no files", {video("1", "Intro", 10)}, {}, {{"1", VimeoFileMatch::noFile()}}},
        {"exact name from a version suffix",
         {video("1", "Intro", 10)},
         {file("/m/intro_v3.mp4", 10.2)},
         {{"1", VimeoFileMatch::matched(file("/m/intro_v3.mp4", 10.2))}}},
        {"exact name from a copy number",
         {video("1", "Intro", 10)},
         {file("/m/Intro (2).mp4", 9.6)},
         {{"1", VimeoFileMatch::matched(file("/m/Intro (2).mp4", 9.6))}}},
        {"two fitting files",
         {video("1", "Intro", 10)},
         {file("/m/intro_v3.mp4", 10), file("/m/Intro (2).mp4", 10.4)},
         // Hits under the title as written come before those under its lower-case form.
         {{"1", VimeoFileMatch::several({file("/m/Intro (2).mp4", 10.4), file("/m/intro_v3.mp4", 10)})}}},
        {"by match key only",
         {video("1", "My Video", 5)},
         {file("/m/my-video!.mp4", 5)},
         {{"1", VimeoFileMatch::matched(file("/m/my-video!.mp4", 5), {Difference::name})}}},
        {"exact hits come before key hits",
         {video("1", "My Video", 5)},
         {file("/m/my-video!.mp4", 5), file("/m/my_video.mp4", 5)},
         {{"1", VimeoFileMatch::matched(file("/m/my_video.mp4", 5))}}},
        {"durations round apart",
         {video("1", "Clip", 600.6)},
         {file("/m/Clip.mp4", 600.4)},
         {{"1", VimeoFileMatch::matched(file("/m/Clip.mp4", 600.4), {Difference::duration})}}},
        {"durations round together",
         {video("1", "Clip", 601.4)},
         {file("/m/Clip.mp4", 600.5)},
         {{"1", VimeoFileMatch::matched(file("/m/Clip.mp4", 600.5))}}},
        {"a second apart is too much",
         {video("1", "Clip", 601.0)},
         {file("/m/Clip.mp4", 600.0)},
         {{"1", VimeoFileMatch::durationDiffers({file("/m/Clip.mp4", 600.0)})}}},
        {"no video duration",
         {video("1", "Clip", std::nullopt)},
         {file("/m/Clip.mp4", 12)},
         {{"1", VimeoFileMatch::durationDiffers({file("/m/Clip.mp4", 12)})}}},
        {"no file duration",
         {video("1", "Clip", 12)},
         {file("/m/Clip.mp4", std::nullopt)},
         {{"1", VimeoFileMatch::durationDiffers({file("/m/Clip.mp4", std::nullopt)})}}},
        {"a long beginning of the title",
         {video("1", longTitle, 30)},
         {file("/m/the quarterly revi.mp4", 30.4)}, // 16 characters of the key
         {{"1", VimeoFileMatch::matched(file("/m/the quarterly revi.mp4", 30.4), {Difference::name})}}},
        {"a beginning one character short",
         {video("1", longTitle, 30)},
         {file("/m/the quarterly rev.mp4", 30)},
         {{"1", VimeoFileMatch::noFile()}}},
        {"a long beginning needs the duration",
         {video("1", longTitle, 30)},
         {file("/m/the quarterly revi.mp4", 40)},
         {{"1", VimeoFileMatch::noFile()}}},
        {"a file taken by name is no prefix hit",
         {video("1", "The quarterly revi", 10), video("2", longTitle, 30)},
         {file("/m/the quarterly revi.mp4", 30)},
         {{"1", VimeoFileMatch::durationDiffers({file("/m/the quarterly revi.mp4", 30)})},
          {"2", VimeoFileMatch::noFile()}}},
        {"one file for two videos",
         {video("1", "Intro", 10), video("2", "Intro", 10), video("3", "intro", 10.3)},
         {file("/m/Intro.mp4", 10)},
         {{"1", VimeoFileMatch::shared(file("/m/Intro.mp4", 10), {"2", "3"})},
          {"2", VimeoFileMatch::shared(file("/m/Intro.mp4", 10), {"1", "3"})},
          {"3", VimeoFileMatch::shared(file("/m/Intro.mp4", 10), {"1", "2"})}}},
        {"the Vimeo folder picks one of several",
         {video("1", "Intro", 10, "Final Cuts")},
         {file("/m/drafts/Intro.mp4", 10), file("/m/final-cuts/intro_v2.mp4", 10)},
         {{"1", VimeoFileMatch::matched(file("/m/final-cuts/intro_v2.mp4", 10))}}},
        {"a Vimeo folder that holds none of them",
         {video("1", "Intro", 10, "Elsewhere")},
         {file("/m/drafts/Intro.mp4", 10), file("/m/final/intro_v2.mp4", 10)},
         {{"1", VimeoFileMatch::several({file("/m/drafts/Intro.mp4", 10), file("/m/final/intro_v2.mp4", 10)})}}},
        {"an empty title",
         {video("1", " \n", 10), video("2", "", 10)},
         {file("/m/_.mp4", 10)},
         {{"1", VimeoFileMatch::noFile()}, {"2", VimeoFileMatch::noFile()}}},
        {"the same id twice",
         {video("1", "Intro", 10), video("1", "Intro", 10)},
         {file("/m/Intro.mp4", 10)},
         {{"1", VimeoFileMatch::matched(file("/m/Intro.mp4", 10))}}},
    };
    for (const auto& c : cases) {
        const auto verdicts = VimeoFileMatcher::assign(c.videos, c.files);
        EXPECT_EQ(verdicts, c.verdicts) << c.label;
    }
    EXPECT_EQ(VimeoFileMatch::matched(file("/a.mp4", 1)).matchedFile(), file("/a.mp4", 1));
    EXPECT_EQ(VimeoFileMatch::several({file("/a.mp4", 1)}).matchedFile(), std::nullopt);
}

TEST(VimeoFileMatcher, ListsTheVideoFilesOfAFolderTree) {
    const TempDir temp;
    const auto make = [&](const std::filesystem::path& relative) {
        std::filesystem::create_directories((temp / relative).parent_path());
        std::ofstream(temp / relative) << "x";
    };
    for (const char* name :
         {"CLIP.MOV", "b.m4v", "a/b/c/deep.mp4", "clip.mkv", ".hidden.mp4", ".cache/inside.mp4", "notes.txt", "z.mp4"})
        make(name);
    std::filesystem::create_directories(temp / "folder.mp4");
    std::filesystem::create_symlink(temp / "z.mp4", temp / "link.mp4");
    const auto files = VimeoFileMatcher::videoFiles(temp.path());
    EXPECT_THAT(files, ElementsAre(temp / "CLIP.MOV", temp / "a/b/c/deep.mp4", temp / "b.m4v", temp / "z.mp4"));
    EXPECT_THROW(VimeoFileMatcher::videoFiles(temp / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(VimeoFileMatcher::videoFiles(temp / "z.mp4"), std::filesystem::filesystem_error);

    const VimeoLocalFile local{temp / "a/b/c/deep.mp4", 3};
    EXPECT_EQ(local.baseName(), "deep");
    EXPECT_EQ(local.parentFolderName(), "c");
}
