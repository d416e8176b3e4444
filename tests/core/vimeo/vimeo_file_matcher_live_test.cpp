// Matching a folder of real media files, probed with ffprobe.
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "vimeo/vimeo_file_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace QuarloCore;
using QuarloTest::MediaFixtures;
using QuarloTest::TempDir;
namespace fs = std::filesystem;

namespace {

VimeoVideo video(std::string id, std::string title, double duration) {
    VimeoVideo v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.duration = duration;
    return v;
}

// The verdict's kind and its files by name, sorted: reads finish in any order.
std::string summary(const VimeoFileMatch& match, const fs::path& root) {
    const auto name = [&](const VimeoLocalFile& file) {
        return fs::relative(file.url, root).string() + (file.duration ? "" : " (no duration)");
    };
    const auto names = [&](const std::vector<VimeoLocalFile>& files) {
        std::vector<std::string> list;
        for (const auto& file : files) list.push_back(name(file));
        std::sort(list.begin(), list.end());
        std::string text;
        for (const auto& item : list) text += " " + item;
        return text;
    };
    if (const auto* matched = std::get_if<VimeoFileMatch::Matched>(&match.value)) {
        std::string text = "matched " + name(matched->file);
        for (auto difference : matched->differences)
            text += difference == VimeoFileDifference::name ? " +name" : " +duration";
        return text;
    }
    if (const auto* differs = std::get_if<VimeoFileMatch::DurationDiffers>(&match.value))
        return "durationDiffers" + names(differs->files);
    if (const auto* shared = std::get_if<VimeoFileMatch::Shared>(&match.value)) {
        std::string text = "shared " + name(shared->file) + " with";
        for (const auto& id : shared->otherVideoIDs) text += " " + id;
        return text;
    }
    if (const auto* several = std::get_if<VimeoFileMatch::Several>(&match.value))
        return "several" + names(several->files);
    return "noFile";
}

class VimeoFolderMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures = new TempDir;
        for (int seconds : {2, 4, 6}) {
            QuarloTest::VideoOptions options;
            options.seconds = seconds;
            options.width = 96;
            options.height = 64;
            options.fps = 10;
            options.withAudio = false;
            MediaFixtures::makeVideo(*fixtures / (std::to_string(seconds) + ".mp4"), options);
        }
    }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }

    static inline TempDir* fixtures = nullptr;
    TempDir folder;
    Tools tools{MediaFixtures::ffmpeg(), MediaFixtures::ffprobe(), {}};

    // A copy of the fixture of that many seconds.
    void place(const fs::path& relative, int seconds) {
        fs::create_directories((folder / relative).parent_path());
        fs::copy_file(*fixtures / (std::to_string(seconds) + ".mp4"), folder / relative);
    }
};

} // namespace

TEST_F(VimeoFolderMatch, GivesEveryVerdictForAFolderOfFiles) {
    place("intro_v3.mp4", 2);
    place("my-video!.mov", 4);
    place("Clip.mp4", 6);
    place("team_meeting.mp4", 2);
    place("Launch.mp4", 2);
    place("sub/dir/deep/launch (1).m4v", 2);
    place("the quarterly revi.MP4", 6);
    place("nothing.mkv", 2);
    place(".hidden/Nothing.mp4", 2);
    place(".Nothing.mp4", 2);
    place("unrelated.mp4", 2);
    std::ofstream(folder / "Broken.mp4") << "not a video";

    const std::vector<VimeoVideo> videos{
        video("1", "Intro", 2),        video("2", "My Video", 4),     video("3", "Clip", 2),
        video("4", "Team Meeting", 2), video("5", "Team Meeting", 2), video("6", "Launch", 2),
        video("7", "Broken", 2),       video("8", "Nothing", 2),      video("9", "The Quarterly Review Meeting", 6),
    };
    const auto verdicts = runBlocking(VimeoFileMatcher::match(videos, folder.path(), tools));
    const std::map<std::string, std::string> expected{
        {"1", "matched intro_v3.mp4"},
        {"2", "matched my-video!.mov +name"},
        {"3", "durationDiffers Clip.mp4"},
        {"4", "shared team_meeting.mp4 with 5"},
        {"5", "shared team_meeting.mp4 with 4"},
        {"6", "several Launch.mp4 sub/dir/deep/launch (1).m4v"},
        {"7", "durationDiffers Broken.mp4 (no duration)"},
        {"8", "noFile"},
        {"9", "matched the quarterly revi.MP4 +name"},
    };
    std::map<std::string, std::string> got;
    for (const auto& [id, match] : verdicts) got[id] = summary(match, folder.path());
    EXPECT_EQ(got, expected);
}

TEST_F(VimeoFolderMatch, AFolderWithoutVideoFilesGivesNoFileForEveryVideo) {
    std::ofstream(folder / "notes.txt") << "x";
    const auto verdicts =
        runBlocking(VimeoFileMatcher::match({video("1", "Notes", 2), video("2", "Intro", 2)}, folder.path(), tools));
    ASSERT_EQ(verdicts.size(), 2u);
    for (const auto& [id, match] : verdicts) EXPECT_EQ(match, VimeoFileMatch::noFile()) << id;
}

TEST_F(VimeoFolderMatch, AFolderThatCannotBeReadGivesNoVerdicts) {
    try {
        runBlocking(VimeoFileMatcher::match({video("1", "Intro", 2)}, folder / "missing", tools));
        ADD_FAILURE() << "the match succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(VimeoFolderMatch, CancellingStopsTheProbesAndGivesNoVerdicts) {
    for (int i = 1; i <= 24; ++i) place("clip (" + std::to_string(i) + ").mp4", 2);
    std::promise<Outcome<VimeoFileMatcher::Verdicts>> ended;
    const TaskHandle task = spawn<VimeoFileMatcher::Verdicts>(
        VimeoFileMatcher::match({video("1", "Clip", 2)}, folder.path(), tools),
        [&](Outcome<VimeoFileMatcher::Verdicts> outcome) { ended.set_value(std::move(outcome)); });
    task.cancel();
    auto done = ended.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(done.get().cancelled());
}
