#include "recording_library_service.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using Change = LibraryModel::Change;
using BulkChange = LibraryModel::BulkChange;
using Strings = std::vector<std::string>;

namespace {

FakeLibraryService::Folder unlistedFolder(const std::string& name) {
    auto folder = videoFolder(name);
    auto record = *folder.metadataFile.record();
    record.details = VideoDetails::make(record.details.title(), std::nullopt, std::nullopt, Visibility::unlisted);
    folder.metadataFile = LibraryEntry::MetadataFile::valid(record);
    return folder;
}

class LibraryBulk : public LibraryOperationsTest {
protected:
    void SetUp() override {
        configuration.dailyTokenCanPurge = true;
        configuration.newLinkPart = "x1y2";
        for (const auto* name : {"a", "b", "broken"}) state.folders[name] = videoFolder(name);
        state.folders["u"] = unlistedFolder("u");
    }
    std::vector<LibraryEntry> listedEntries(const Strings& folders) const {
        std::vector<LibraryEntry> entries;
        for (const auto& folder : folders) entries.push_back(listed(folder));
        return entries;
    }
    void recordBulkChanges() {
        QObject::connect(model.get(), &LibraryModel::bulkChangeChanged,
                         [this] { seenBulkChanges.push_back(model->bulkChange()); });
    }
    std::vector<std::optional<BulkChange>> seenBulkChanges;
};

} // namespace

TEST_F(LibraryBulk, PublicVideosMadeUnlistedMoveOneAfterAnotherAndAFailureIsReported) {
    makeShown();
    recordBulkChanges();
    const auto selected = model->listing()->entries; // a, b, broken, u
    runAndWait([&](auto done) {
        model->setVisibility(Visibility::unlisted, selected, done);
        // Only the candidates wait; the unlisted video is left out.
        EXPECT_EQ(model->changes(), (std::map<std::string, Change>{{"videos/a/", Change::movingToNewLink},
                                                                   {"videos/b/", Change::waiting},
                                                                   {"videos/broken/", Change::waiting}}));
    });
    const auto action = BulkChange::Action::setVisibility(Visibility::unlisted);
    EXPECT_EQ(seenBulkChanges, (std::vector<std::optional<BulkChange>>{
                                   BulkChange{action, 3, 0}, BulkChange{action, 3, 1}, BulkChange{action, 3, 2},
                                   BulkChange{action, 3, 3}, std::nullopt}));
    EXPECT_EQ(recorder->calls(), (Strings{"readEntry a", "moveToNewLink a", "readEntry b", "moveToNewLink b",
                                          "readEntry broken", "moveToNewLink broken"}));
    EXPECT_EQ(shownFolders(), (Strings{"broken", "u", "video-a-x1y2", "video-b-x1y2"}));
    EXPECT_EQ(purgedFolders(), (Strings{"videos/a/", "videos/b/"}));
    EXPECT_TRUE(model->changes().empty());
    EXPECT_EQ(videosChanged, 2);
    EXPECT_EQ(problemTitle(), "Cannot Change 1 of 3 Videos");
    EXPECT_EQ(problemMessage(), "Quarlo could not change this video:\n“Video broken”: Storage refused the change to "
                                "“broken”. This failure is simulated.");
}

TEST_F(LibraryBulk, VisibilityWrittenInPlaceFollowsTheVideoAsItIsNow) {
    state.folders["bare"] = {"bare", LibraryEntry::MetadataFile::missing(), true, {}, {}};
    state.folders["elsewhere"] = unlistedFolder("elsewhere");
    makeShown();
    // Another computer made "elsewhere" public since the list was read.
    service->withState([](auto& s) { s.folders["elsewhere"] = videoFolder("elsewhere"); });
    runAndWait([&](auto done) { model->setVisibility(Visibility::public_, listedEntries({"u", "elsewhere"}), done); });
    EXPECT_EQ(recorder->calls(), (Strings{"readEntry u", "updateVideo u", "readEntry elsewhere"}));
    EXPECT_EQ(videosChanged, 1);
    EXPECT_EQ(listed("u").metadataFile.record()->details.visibility(), Visibility::public_);
    EXPECT_EQ(listed("elsewhere").metadataFile.record()->details.visibility(), Visibility::public_);
    EXPECT_EQ(model->problem(), std::nullopt);

    // A complete folder without video.json moves with its folder name as the title.
    recorder->clear();
    runAndWait([&](auto done) { model->setVisibility(Visibility::unlisted, listedEntries({"bare"}), done); });
    EXPECT_EQ(recorder->calls(), (Strings{"readEntry bare", "moveToNewLink bare"}));
    const auto moved = listed("bare-x1y2");
    EXPECT_EQ(moved.metadataFile.record()->details,
              VideoDetails::make("bare", std::nullopt, std::nullopt, Visibility::unlisted));
}

TEST_F(LibraryBulk, OldFoldersThatRemainAreReportedAndShownAgain) {
    state.failsOldFolderDelete = true;
    makeShown();
    const int readsBefore = accessReads;
    runAndWait([&](auto done) { model->setVisibility(Visibility::unlisted, listedEntries({"a", "b"}), done); });
    EXPECT_EQ(problemTitle(), "2 Videos Have New Links, but Their Old Folders Remain");
    EXPECT_EQ(problemMessage(),
              "These videos have new links, but Quarlo could not delete all of their old folders. Delete the old "
              "folders in the library, so that the old links cannot work:\n"
              "“Video a”: a (Storage did not delete master.m3u8. This failure is simulated.)\n"
              "“Video b”: b (Storage did not delete master.m3u8. This failure is simulated.)");
    EXPECT_TRUE(processUntil(
        [&] { return accessReads > readsBefore && !model->refreshProgress() && shownFolders().size() == 6; }));
}

TEST_F(LibraryBulk, OneRunAtATimeAndOnlyWithCandidates) {
    makeShown();
    model->beginEditing(listed("b"));
    runAndWait([&](auto done) { model->setVisibility(Visibility::unlisted, listedEntries({"u", "b"}), done); });
    EXPECT_EQ(model->bulkChange(), std::nullopt);
    EXPECT_TRUE(recorder->calls().empty());

    waits.hold();
    bool firstEnded = false, secondEnded = false;
    model->deleteVideos(listedEntries({"a"}), [&] { firstEnded = true; });
    model->setVisibility(Visibility::unlisted, listedEntries({"broken"}), [&] { secondEnded = true; });
    model->deleteVideos(listedEntries({"u"}), [&] { secondEnded = true; });
    EXPECT_TRUE(secondEnded);
    for (std::size_t n = 1; n <= 6; ++n) waits.open(n + 1);
    ASSERT_TRUE(processUntil([&] { return firstEnded; }));
    EXPECT_EQ(recorder->calls(), Strings{"deleteVideo a"});
}

TEST_F(LibraryBulk, DeletionsShareOneTokenAndFailuresReadTheLibraryAgain) {
    configuration.dailyTokenCanPurge = false;
    tokens->saveToken(SetupToken{"account-token"});
    state.folders["half"] = {"half", LibraryEntry::MetadataFile::missing(), false, {}, {}};
    makeShown();
    const int readsBefore = accessReads;
    runAndWait([&](auto done) { model->deleteVideos(listedEntries({"a", "broken", "half", "u"}), done); });
    EXPECT_EQ(recorder->calls(), (Strings{"deleteVideo a", "deleteVideo broken", "deleteVideo half", "deleteVideo u"}));
    EXPECT_EQ(tokens->state().reads.size(), 1u);
    EXPECT_EQ(purgedFolders(), (Strings{"videos/a/", "videos/u/"}));
    EXPECT_EQ(problemTitle(), "Cannot Delete 1 of 4 Videos");
    EXPECT_EQ(problemMessage(), "Quarlo could not delete this video:\n“Video broken”: Storage refused the change to "
                                "“broken”. This failure is simulated.");
    EXPECT_TRUE(processUntil([&] { return accessReads > readsBefore && !model->refreshProgress(); }));
    EXPECT_EQ(shownFolders(), (Strings{"b", "broken"}));

    runAndWait([&](auto done) { model->deleteVideos(listedEntries({"broken"}), done); });
    EXPECT_EQ(problemTitle(), "Cannot Delete “Video broken”");
    EXPECT_TRUE(processUntil([&] { return accessReads > readsBefore + 1 && !model->refreshProgress(); }));
}
