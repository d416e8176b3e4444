#include "vimeo/vimeo_texts.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;

namespace {

class VimeoTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

VimeoPlanEntry entry(std::string id, VimeoPlanDecision decision, VimeoSourceFile file = VimeoSourceFile::original()) {
    VimeoPlanEntry made;
    made.id = id;
    made.title = "Video " + id;
    made.privacy = "anybody";
    made.decision = std::move(decision);
    made.vimeoFile = std::move(file);
    made.duration = 62;
    return made;
}

VimeoLocalFile local(std::string path, std::optional<double> duration = 62.2) {
    return VimeoLocalFile{std::filesystem::path(std::move(path)), duration};
}

const auto available = VimeoPlanDecision::available(Visibility::public_);

TEST_F(VimeoTexts, SubtitleAndReadLines) {
    VimeoPlan plan{"1", "Sample Studio", std::nullopt, {}, {}};
    EXPECT_EQ(vimeoSyncSubtitle(nullptr), "");
    EXPECT_EQ(vimeoSyncSubtitle(&plan), "Sample Studio");
    plan.accountPlan = "plus";
    EXPECT_EQ(vimeoSyncSubtitle(&plan), "Sample Studio \u00B7 Plus");
    plan.accountPlan = "PRO unlimited";
    EXPECT_EQ(vimeoSyncSubtitle(&plan), "Sample Studio \u00B7 Pro Unlimited");
    plan.accountPlan = "";
    EXPECT_EQ(vimeoSyncSubtitle(&plan), "Sample Studio \u00B7 ");

    const std::pair<VimeoReadProgress, std::string> progress[] = {
        {{0, std::nullopt}, "Read 0 videos"},        {{1, std::nullopt}, "Read 1 video"},
        {{1234, std::nullopt}, "Read 1,234 videos"}, {{1, 1}, "Read 1 of 1 videos"},
        {{250, 1300}, "Read 250 of 1,300 videos"},
    };
    for (const auto& [read, text] : progress) EXPECT_EQ(vimeoReadProgressText(read), text);

    const auto now = std::chrono::sys_days{std::chrono::March / 3 / 2026} + 10h;
    EXPECT_EQ(vimeoReadNote(now - 59s, now), "Videos read from Vimeo just now.");
    EXPECT_EQ(vimeoReadNote(now + 5min, now), "Videos read from Vimeo just now.");
    EXPECT_EQ(vimeoReadNote(now - 60s, now), "Videos read from Vimeo 1 minute ago.");
    EXPECT_EQ(vimeoReadNote(now - 3h, now), "Videos read from Vimeo 3 hours ago.");
    EXPECT_EQ(vimeoReadNote(now - 26h, now), "Videos read from Vimeo yesterday.");

    using Status = VimeoSubtitleReadStatus;
    const std::tuple<Status, std::int64_t, std::string> notes[] = {
        {Status::idle(), 12, "Quarlo saves your selection on this computer."},
        {Status::reading(), 0, "Quarlo saves your selection on this computer."},
        {Status::failed("x"), 0, "Quarlo saves your selection on this computer."},
        {Status::reading(), 1, "Reading the subtitles of 1 video\u2026"},
        {Status::reading(), 1200, "Reading the subtitles of 1,200 videos\u2026"},
        {Status::failed("x"), 1, "Quarlo could not read the subtitles of 1 video."},
        {Status::failed("x"), 3, "Quarlo could not read the subtitles of 3 videos."},
    };
    for (const auto& [status, count, text] : notes) EXPECT_EQ(vimeoSubtitleNote(status, count), text) << count;

    EXPECT_EQ(vimeoImportOptionsHelp(false, false), "");
    EXPECT_EQ(vimeoImportOptionsHelp(true, false),
              "Skip the videos that an earlier sync imported, or give them new files. Choose them with the Imported "
              "filter.");
    EXPECT_EQ(vimeoImportOptionsHelp(true, true),
              "Skip the videos that an earlier sync imported, or give them new files. Choose them with the Imported "
              "filter. Vimeo makes some subtitles from the sound of a video, so they often have errors. You can "
              "remove a track later, when you edit the video in the Library.");
}

TEST_F(VimeoTexts, MatchExplanations) {
    const VimeoPlanEntry video = entry("1", available, VimeoSourceFile::none());
    EXPECT_EQ(vimeoDurationText(std::nullopt), "of an unknown length");
    EXPECT_EQ(vimeoDurationText(62), "62 seconds");
    EXPECT_EQ(vimeoDurationText(62.25), "62.3 seconds");
    EXPECT_EQ(vimeoDurationText(3725.04), "3,725 seconds");

    EXPECT_EQ(
        vimeoDifferencesNote({VimeoFileDifference::name, VimeoFileDifference::duration}, local("/d/a.mp4", 30), video),
        "The file name is not the same as the title. The file is 30 seconds, and the video on Vimeo is 62 "
        "seconds. Check that this is the file of the video.");
    EXPECT_EQ(vimeoDifferencesNote({VimeoFileDifference::name}, local("/d/a.mp4"), video),
              "The file name is not the same as the title. Check that this is the file of the video.");

    const std::vector<VimeoLocalFile> twins{local("/A/clip.mov"), local("/B/clip.mov"), local("/C/other.mov")};
    const std::tuple<VimeoFileMatch, std::optional<std::string>, std::optional<std::string>, std::size_t> matches[] = {
        {{VimeoFileMatch::Matched{local("/d/a.mp4"), {}}}, std::nullopt, std::nullopt, 0},
        {{VimeoFileMatch::Matched{local("/d/a.mp4"), {VimeoFileDifference::name}}}, std::nullopt, std::nullopt, 1},
        {VimeoFileMatch::noFile(), std::nullopt, std::nullopt, 0},
        {{VimeoFileMatch::DurationDiffers{{local("/d/Video 1.mp4", std::nullopt)}}},
         "Quarlo cannot read the duration of \u201CVideo 1.mp4\u201D. Choose the file of this video.",
         "Other duration",
         1},
        {{VimeoFileMatch::DurationDiffers{{local("/d/Video 1.mp4", 31)}}},
         "\u201CVideo 1.mp4\u201D has the title, but it is 31 seconds, and the video on Vimeo is 62 seconds. Choose the "
         "file of this video.",
         "Other duration",
         1},
        {{VimeoFileMatch::DurationDiffers{{local("/d/a.mp4", 1), local("/d/b.mp4", 2)}}},
         "2 files have the title, but none has the duration of the video on Vimeo, 62 seconds. Choose the file of "
         "this video.",
         "Other duration",
         2},
        {{VimeoFileMatch::Shared{local("/d/Intro.mp4"), 1}},
         "\u201CIntro.mp4\u201D has the title and the duration of 2 videos. Choose the file of each video, or import "
         "only one of them.",
         "Fits 2 videos",
         1},
        {{VimeoFileMatch::Several{twins}},
         "These files have the title and the duration of the video: A/clip.mov, B/clip.mov, other.mov. Choose the "
         "file of this video.",
         "3 files fit",
         3},
    };
    for (const auto& [match, note, shortTitle, candidates] : matches) {
        EXPECT_EQ(vimeoMatchNote(match, video), note);
        EXPECT_EQ(vimeoMatchShortTitle(match), shortTitle);
        EXPECT_EQ(vimeoMatchCandidates(match).size(), candidates);
    }
    EXPECT_EQ(vimeoCandidateLabel("/C/other.mov", twins), "other.mov");
    EXPECT_EQ(vimeoCandidateLabel("/A/clip.mov", twins), "A/clip.mov");

    EXPECT_EQ(vimeoSourceFileTitle(VimeoSourceFile::transcode(std::nullopt)), "Vimeo file");
    EXPECT_EQ(vimeoSourceFileTitle(VimeoSourceFile::transcode("HD 1080p")), "Vimeo HD 1080p");
    EXPECT_EQ(vimeoSourceFileTitle(VimeoSourceFile::original()), "Original");
    EXPECT_EQ(vimeoSourceFileTitle(VimeoSourceFile::none()), "None");
}

TEST_F(VimeoTexts, FileCellAndMenuFollowTheChosenFileTheMatchAndTheDecision) {
    using Style = VimeoFileCellContent::Style;
    using Kind = VimeoFileMenuItem::Kind;
    const auto kinds = [](const std::vector<VimeoFileMenuItem>& items) {
        std::vector<Kind> found;
        for (const auto& item : items) found.push_back(item.kind);
        return found;
    };

    // An unclear match without a Vimeo file: the warning label, its explanation and "Choose".
    VimeoPlanEntry unclear = entry("1", available, VimeoSourceFile::none());
    unclear.fileMatch = {VimeoFileMatch::Several{{local("/A/clip.mov"), local("/B/clip.mov")}}};
    VimeoSelection selection;
    auto cell = vimeoFileCell(unclear, selection);
    EXPECT_EQ(cell.style, Style::unclear);
    EXPECT_EQ(cell.text, "2 files fit");
    EXPECT_TRUE(cell.showsChooseButton);
    EXPECT_TRUE(cell.hasMenu);
    EXPECT_EQ(kinds(vimeoFileMenu(unclear, selection)), (std::vector{Kind::use, Kind::use, Kind::chooseFile}));
    EXPECT_EQ(vimeoFileMenu(unclear, selection)[0].title, "Use \u201CA/clip.mov\u201D");

    // The user chose one of the candidates: it is no longer offered, and can be forgotten.
    selection.files["1"] = "/A/clip.mov";
    cell = vimeoFileCell(unclear, selection);
    EXPECT_EQ(cell.style, Style::chosen);
    EXPECT_EQ(cell.text, "clip.mov");
    EXPECT_EQ(cell.help, "You chose this file: /A/clip.mov");
    EXPECT_FALSE(cell.showsChooseButton);
    const auto chosenMenu = vimeoFileMenu(unclear, selection);
    EXPECT_EQ(kinds(chosenMenu),
              (std::vector{Kind::use, Kind::chooseFile, Kind::showFile, Kind::divider, Kind::forget}));
    EXPECT_EQ(chosenMenu[0].file, std::filesystem::path("/B/clip.mov"));
    EXPECT_EQ(chosenMenu[2].file, std::filesystem::path("/A/clip.mov"));

    // A match without differences offers no candidate; with differences it warns.
    VimeoPlanEntry matched = entry("2", available);
    matched.fileMatch = {VimeoFileMatch::Matched{local("/d/Video 2.mp4"), {}}};
    EXPECT_EQ(kinds(vimeoFileMenu(matched, {})), (std::vector{Kind::chooseFile, Kind::showFile}));
    EXPECT_FALSE(vimeoFileCell(matched, {}).warning);
    matched.fileMatch = {VimeoFileMatch::Matched{local("/d/v2.mp4"), {VimeoFileDifference::name}}};
    EXPECT_EQ(vimeoFileCell(matched, {}).warning,
              "The file name is not the same as the title. Check that this is the file of the video.");

    // An unclear match while Vimeo offers a file shows the Vimeo file, without "Choose".
    VimeoPlanEntry offered = entry("3", available, VimeoSourceFile::transcode("HD"));
    offered.fileMatch = unclear.fileMatch;
    cell = vimeoFileCell(offered, {});
    EXPECT_EQ(cell.style, Style::vimeo);
    EXPECT_EQ(cell.text, "Vimeo HD");
    EXPECT_FALSE(cell.showsChooseButton);
    EXPECT_TRUE(cell.hasMenu);

    // Imported while re-import is off, and not ready: no menu, and no help for the missing file.
    for (const auto& decision : {VimeoPlanDecision::imported("old"), VimeoPlanDecision::notReady()}) {
        const auto idle = vimeoFileCell(entry("4", decision, VimeoSourceFile::none()), {});
        EXPECT_EQ(idle.style, Style::vimeoNone);
        EXPECT_EQ(idle.help, "");
        EXPECT_FALSE(idle.hasMenu);
    }
    VimeoSelection reimporting;
    reimporting.reimport = ReimportMode::audioOnly;
    EXPECT_TRUE(
        vimeoFileCell(entry("4", VimeoPlanDecision::imported("old"), VimeoSourceFile::none()), reimporting).hasMenu);
    EXPECT_TRUE(isMissingFile(entry("4", VimeoPlanDecision::imported("old"), VimeoSourceFile::none()), reimporting));
    EXPECT_FALSE(isMissingFile(entry("4", VimeoPlanDecision::imported("old"), VimeoSourceFile::none()), {}));
}

TEST_F(VimeoTexts, FolderBarByStatusAndFiles) {
    using Icon = VimeoFolderBarContent::Icon;
    VimeoPlan plan{"1", "Studio", std::nullopt, {}, {}};
    plan.entries = {entry("1", available), entry("2", available), entry("3", VimeoPlanDecision::imported("x"))};
    VimeoSelection selection;
    const auto bar = [&](const VimeoFolderStatus& status) {
        return vimeoFolderBar(plan, selection, status, "vimeo.com");
    };

    EXPECT_EQ(bar(VimeoFolderStatus::notChosen()),
              (VimeoFolderBarContent{Icon::cloud, "Quarlo downloads each file from Vimeo",
                                     "To use video files that you downloaded, choose their folder."}));
    plan.entries[0].vimeoFile = VimeoSourceFile::none();
    EXPECT_EQ(bar(VimeoFolderStatus::notChosen()).title, "Vimeo gives no file of 1 new video");
    EXPECT_EQ(bar(VimeoFolderStatus::notChosen()).detail,
              "Quarlo downloads the other files from Vimeo. For these videos, download the files from vimeo.com into "
              "one folder or its subfolders, then choose the folder.");
    plan.entries[1].vimeoFile = VimeoSourceFile::none();
    EXPECT_EQ(bar(VimeoFolderStatus::notChosen()).title, "Vimeo gives no files of the 2 new videos");
    EXPECT_EQ(bar(VimeoFolderStatus::notChosen()).icon, Icon::warning);
    EXPECT_TRUE(bar(VimeoFolderStatus::notChosen()).detail.starts_with("On some plans, Vimeo does not let apps"));

    selection.folder = "/home/someone/Downloads";
    EXPECT_EQ(bar(VimeoFolderStatus::reading()),
              (VimeoFolderBarContent{Icon::progress, "Reading the files in \u201CDownloads\u201D\u2026",
                                     "Quarlo matches each file to its video by the name and the duration."}));
    EXPECT_EQ(bar(VimeoFolderStatus::failed("The folder is gone.")),
              (VimeoFolderBarContent{Icon::warning, "Quarlo cannot read the folder \u201CDownloads\u201D",
                                     "The folder is gone."}));
    EXPECT_EQ(bar(VimeoFolderStatus::read()),
              (VimeoFolderBarContent{Icon::folder, "Files from \u201CDownloads\u201D", "0 videos have a file"}));
    plan.entries[0].fileMatch = {VimeoFileMatch::Matched{local("/d/1.mp4"), {VimeoFileDifference::duration}}};
    EXPECT_EQ(bar(VimeoFolderStatus::read()).detail, "1 video has a file \u00B7 1 to check");
    plan.entries[1].fileMatch = {VimeoFileMatch::Shared{local("/d/2.mp4"), 2}};
    selection.files["1"] = "/d/mine.mp4";
    EXPECT_EQ(bar(VimeoFolderStatus::read()).detail, "1 video has a file \u00B7 1 to check");
}

TEST_F(VimeoTexts, SelectMenuGroupsByPrivacyAndFolder) {
    std::vector<VimeoPlanEntry> entries;
    const auto add = [&](std::string id, std::string privacy, std::optional<std::string> folder,
                         VimeoPlanDecision decision = VimeoPlanDecision::available(Visibility::public_)) {
        auto made = entry(std::move(id), std::move(decision));
        made.privacy = privacy;
        made.limitsViewers = VimeoPlanEntry::privacyLimitsViewers(privacy);
        made.folder = std::move(folder);
        entries.push_back(made);
    };
    add("1", "password", "Clip 10");
    add("2", "anybody", "clip 9");
    add("3", "stock", std::nullopt);
    add("4", "anybody", std::nullopt);
    add("5", "anybody", std::nullopt, VimeoPlanDecision::notReady());
    add("6", "unlisted", "Talks", VimeoPlanDecision::imported("old"));

    const VimeoSelectMenuContent content(entries, VimeoSelection{});
    EXPECT_TRUE(content.canSelect);
    using Group = VimeoSelectMenuContent::Group;
    using Key = Group::Key;
    EXPECT_EQ(content.privacyGroups, (std::vector<Group>{{Key::privacy("anybody"), "Anyone", 2, true},
                                                         {Key::privacy("password"), "Password", 1, false},
                                                         {Key::privacy("stock"), "stock", 1, false}}));
    EXPECT_EQ(content.folderGroups, (std::vector<Group>{{Key::folder("clip 9"), "clip 9", 1, true},
                                                        {Key::folder("Clip 10"), "Clip 10", 1, false},
                                                        {Key::folder(std::nullopt), "No Folder", 2, false}}));

    // With re-imports on, the imported video joins its groups, chosen only when marked.
    VimeoSelection reimporting;
    reimporting.reimport = ReimportMode::videoAndAudio;
    reimporting.choices["1"] = true;
    reimporting.choices["3"] = true;
    const VimeoSelectMenuContent withImported(entries, reimporting);
    EXPECT_EQ(withImported.privacyGroups[1], (Group{Key::privacy("unlisted"), "Unlisted", 1, false}));
    EXPECT_EQ(withImported.privacyGroups[2], (Group{Key::privacy("password"), "Password", 1, true}));
    EXPECT_EQ(withImported.folderGroups.size(), 4u);

    // Nothing in a folder: no folder groups at all; nothing choosable: nothing to select.
    const std::vector<VimeoPlanEntry> loose{entries[2], entries[3]};
    EXPECT_TRUE(VimeoSelectMenuContent(loose, {}).folderGroups.empty());
    EXPECT_FALSE(VimeoSelectMenuContent(loose, {}).privacyGroups.empty());
    const VimeoSelectMenuContent none({entries[4], entries[5]}, {});
    EXPECT_EQ(none, VimeoSelectMenuContent());
}

TEST_F(VimeoTexts, PlanCountsButtonAndNotices) {
    VimeoPlan plan{"1", "Studio", std::nullopt, {}, {}};
    VimeoSelection selection;
    EXPECT_EQ(vimeoPlanCountsLine(plan, selection, 0), "No new videos");

    plan.entries = {entry("1", available, VimeoSourceFile::none()), entry("2", available, VimeoSourceFile::none())};
    EXPECT_EQ(vimeoPlanCountsLine(plan, selection, 0), "No videos with a file \u00B7 2 without a file");
    plan.entries.push_back(entry("3", available));
    plan.entries.push_back(entry("4", VimeoPlanDecision::imported("x")));
    plan.entries.push_back(entry("5", VimeoPlanDecision::notReady()));
    EXPECT_EQ(vimeoPlanCountsLine(plan, selection, 1),
              "1 of 1 selected \u00B7 2 without a file \u00B7 1 imported \u00B7 1 not ready");
    selection.reimport = ReimportMode::audioOnly;
    EXPECT_EQ(vimeoPlanCountsLine(plan, selection, 2),
              "2 of 2 selected \u00B7 2 without a file \u00B7 1 imported \u00B7 1 not ready");
    VimeoPlan onlyImported{"1", "Studio", std::nullopt, {entry("4", VimeoPlanDecision::imported("x"))}, {}};
    EXPECT_EQ(vimeoPlanCountsLine(onlyImported, {}, 0), "No new videos \u00B7 1 imported");

    const auto newVideo = entry("n", available);
    const auto reimport = entry("r", VimeoPlanDecision::imported("x"));
    const std::pair<std::vector<VimeoPlanEntry>, std::string> titles[] = {
        {{}, "Import 0 Videos"},
        {{newVideo}, "Import 1 Video"},
        {{newVideo, newVideo}, "Import 2 Videos"},
        {{reimport}, "Re-import 1 Video"},
        {{reimport, reimport, reimport}, "Re-import 3 Videos"},
        {{newVideo, reimport, reimport}, "Import 1 and Re-import 2"},
    };
    for (const auto& [chosen, title] : titles) EXPECT_EQ(vimeoImportButtonTitle(chosen), title);

    // The viewer limit counts new imports only; the re-import notice needs a mode.
    auto locked = entry("l", available);
    locked.limitsViewers = true;
    auto lockedImported = entry("li", VimeoPlanDecision::imported("x"));
    lockedImported.limitsViewers = true;
    EXPECT_TRUE(vimeoPlanNotices(std::nullopt, {lockedImported, newVideo}, ReimportMode::skip).empty());
    const auto notices =
        vimeoPlanNotices("A bulk upload is running.", {locked, locked, lockedImported}, ReimportMode::audioOnly);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], (VimeoNotice{"A bulk upload is running.", "exclamationmark.circle"}));
    EXPECT_EQ(notices[1].text, "2 selected videos have a limit on Vimeo, for example a password. In the site, anyone "
                               "with the link can watch them.");
    EXPECT_EQ(notices[1].symbol, "lock.open");
    EXPECT_TRUE(
        notices[2].text.starts_with("Quarlo finds each imported video by its reference, vimeo: and the Vimeo ID."));
    EXPECT_TRUE(notices[2].text.ends_with(" " + explanation(ReimportMode::audioOnly)));
    EXPECT_EQ(vimeoPlanNotices(std::nullopt, {locked}, ReimportMode::skip)[0].text,
              "1 selected video has a limit on Vimeo, for example a password. In the site, anyone with the link can "
              "watch it.");
}

TEST_F(VimeoTexts, RunAndEndLines) {
    EXPECT_EQ(vimeoCountsParts(std::nullopt, false), (std::vector<BatchCountsPart>{{" ", false}}));
    EXPECT_EQ(vimeoCountsParts(BulkCounts{3, 0, 0, 0, 0, 0}, true),
              (std::vector<BatchCountsPart>{{"Nothing to do", false}}));
    EXPECT_EQ(vimeoCountsParts(BulkCounts{3, 2, 1, 1, 1, 4}, false),
              (std::vector<BatchCountsPart>{{"2 imported", false},
                                            {"1 re-imported", false},
                                            {"1 skipped", false},
                                            {"1 failed", true},
                                            {"4 left", false}}));
    EXPECT_EQ(vimeoCountsParts(BulkCounts{0, 0, 0, 0, 0, 4}, true).back().text, "4 not finished");

    VimeoRunState state;
    EXPECT_EQ(vimeoRunTimeLeft(state), " ");
    EXPECT_EQ(vimeoRunNote(state), "Starting\u2026");
    state.progress = VimeoRunProgress{};
    EXPECT_EQ(vimeoRunTimeLeft(state), "Time left not known yet");
    EXPECT_EQ(vimeoRunNote(state), "The time left does not count the downloads from Vimeo.");
    state.progress->counts.alreadyDone = 1;
    EXPECT_EQ(vimeoRunNote(state),
              "1 video was imported earlier. The time left does not count the downloads from Vimeo.");
    state.progress->counts.alreadyDone = 4;
    EXPECT_EQ(vimeoRunNote(state),
              "4 videos were imported earlier. The time left does not count the downloads from Vimeo.");
    state.isStopping = true;
    EXPECT_EQ(vimeoRunTimeLeft(state), " ");
    EXPECT_EQ(vimeoRunNote(state), "Stopping. The videos in progress delete their uploaded files\u2026");

    using Phase = VimeoItemActivity::Phase;
    const auto job = [](JobProgress::Stage stage, double fraction) {
        JobProgress progress;
        progress.stage = stage;
        progress.stageFraction = fraction;
        return progress;
    };
    const std::pair<VimeoItemActivity, std::string> activities[] = {
        {{0, Phase::preparing}, "Preparing\u2026"},
        {{0, Phase::downloading}, "Downloading\u2026"},
        {{0, Phase::downloading, std::nullopt, false, 0.4}, "Downloading 40%"},
        {{0, Phase::building}, "Encoding\u2026"},
        {{0, Phase::building, "f", false, std::nullopt, job(JobProgress::Stage::encoding, 0.256)}, "Encoding 26%"},
        {{0, Phase::building, "f", false, std::nullopt, job(JobProgress::Stage::packaging, 0)}, "Packaging\u2026"},
        {{0, Phase::building, "f", false, std::nullopt, job(JobProgress::Stage::reviewingPoster, 0)},
         "Making the poster\u2026"},
        {{0, Phase::building, "f", false, std::nullopt, job(JobProgress::Stage::uploading, 0.5)}, "Encoding\u2026"},
        {{0, Phase::waitingForUpload}, "Waiting to upload"},
        {{0, Phase::uploading}, "Uploading "},
        {{0, Phase::uploading, "f", false, std::nullopt, job(JobProgress::Stage::uploading, 1.7)}, "Uploading 100%"},
    };
    for (const auto& [activity, text] : activities) EXPECT_EQ(vimeoActivityText(activity), text);

    VimeoEndState end;
    end.ending = VimeoEndState::Ending::stopped;
    end.progress.counts.failed = 3;
    EXPECT_EQ(vimeoEndMessage(end), "To import the videos that are left, go back to the videos.");
    end.ending = VimeoEndState::Ending::completed;
    EXPECT_EQ(vimeoEndMessage(end), "3 videos failed. To try them again, go back to the videos.");
    end.progress.counts.failed = 1;
    EXPECT_EQ(vimeoEndMessage(end), "1 video failed. To try it again, go back to the videos.");
    end.progress.counts.failed = 0;
    end.progress.subtitleProblems = {{"a", "x"}, {"b", "y"}};
    EXPECT_EQ(vimeoEndMessage(end), "Later, go back to the videos to import new ones. 2 videos imported without some "
                                    "of their subtitles. The table marks them.");
    end.progress.subtitleProblems = {{"a", "x"}};
    EXPECT_EQ(vimeoEndMessage(end), "Later, go back to the videos to import new ones. 1 video imported without some of "
                                    "its subtitles. The table marks it.");
}

} // namespace
