#include "library/library_export.h"
#include "library_model_fixture.h"
#include "support/temp_dir.h"
#include "workspace/site_workspace.h"

#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Export = LibraryModel::Export;

namespace {

class LibraryExport : public LibraryModelTest {
protected:
    void SetUp() override {
        state.folders["a"] = videoFolder("a");
        state.folders["half"] = {"half", LibraryEntry::MetadataFile::missing(), false, {}, {}};
        make();
    }
    // Starts an export to `file` the way the export flow does.
    void chooseFile(const std::filesystem::path& file) {
        model->beginExport();
        ASSERT_EQ(model->exportState(), Export::choosingFile());
        model->exportFileChosen(file);
        ASSERT_EQ(model->exportState(), Export::reading(file));
    }
    // A fresh model, its export reading to `file` and held in the read's first wait; `ended` is
    // set when the run ends.
    std::shared_ptr<LibraryModel::ExportRun> startHeldRun(bool& ended) {
        waits = HeldWaits();
        make();
        waits.hold();
        chooseFile(file);
        auto run = model->runExport([&ended] { ended = true; });
        EXPECT_TRUE(processUntil([&] { return waits.count() == 1; }));
        return run;
    }
    bool runAndWait() {
        bool ended = false;
        model->runExport([&] { ended = true; });
        return processUntil([&] { return ended; });
    }
    std::string fileText(const std::filesystem::path& file) const {
        const auto bytes = QuarloCore::readFile(file);
        return std::string(bytes.begin(), bytes.end());
    }
    QuarloTest::TempDir folder;
    const std::filesystem::path file = folder / "videos.csv";
};

} // namespace

TEST_F(LibraryExport, ReadsTheBucketAgainAndWritesTheCompleteVideos) {
    // The list on screen is not what is written.
    refreshAndWait();
    service->withState([](auto& s) { s.folders["b"] = videoFolder("b"); });
    std::ofstream(file) << "an older file that is replaced whole";
    chooseFile(file);
    EXPECT_FALSE(model->canExport());

    std::vector<std::optional<LibraryReadProgress>> seen;
    QObject::connect(model.get(), &LibraryModel::exportProgressChanged,
                     [&] { seen.push_back(model->exportProgress()); });
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(seen, (std::vector<std::optional<LibraryReadProgress>>{LibraryReadProgress::listing(0),
                                                                     LibraryReadProgress::listing(3), std::nullopt}));
    EXPECT_EQ(model->exportState(), Export::complete());
    const std::vector entries{entryOf("a"), entryOf("b"), entryOf("half")};
    const auto expected = libraryExportFile(entries, access.site);
    EXPECT_EQ(QuarloCore::readFile(file), expected);
    EXPECT_EQ(fileText(file).find("videos/half"), std::string::npos);
    EXPECT_NE(fileText(file).find("videos/b,Video b,"), std::string::npos);

    model->dismissCompletedExport();
    EXPECT_EQ(model->exportState(), std::nullopt);
    EXPECT_TRUE(model->canExport());
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(LibraryExport, TheSavePanelAndTheSheetGuardTheStart) {
    model->setWindowHasSheet(true);
    model->beginExport();
    EXPECT_EQ(model->exportState(), std::nullopt);
    model->setWindowHasSheet(false);

    model->beginExport();
    model->exportFileChosen(std::nullopt); // the panel was cancelled
    EXPECT_EQ(model->exportState(), std::nullopt);
    model->exportFileChosen(file); // an answer that belongs to no export
    EXPECT_EQ(model->exportState(), std::nullopt);
    ASSERT_TRUE(runAndWait()); // nothing to run
    EXPECT_EQ(accessReads, 0);

    chooseFile(file);
    model->beginExport(); // a second command while one runs
    EXPECT_EQ(model->exportState(), Export::reading(file));
    model->dismissCompletedExport();
    EXPECT_EQ(model->exportState(), Export::reading(file));
}

TEST_F(LibraryExport, ACancelledExportWritesNothingAndSaysNothing) {
    struct Case {
        const char* name;
        bool byRun; // the flow cancels the run's task; else Cancel sets the export to nil
    };
    for (const auto& c : {Case{"cancel", false}, Case{"task", true}}) {
        SCOPED_TRACE(c.name);
        bool ended = false;
        auto run = startHeldRun(ended);
        if (c.byRun)
            run->cancel();
        else
            model->cancelExport();
        waits.open(1);
        ASSERT_TRUE(processUntil([&] { return ended; }));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(model->problem(), std::nullopt);
        EXPECT_EQ(model->exportProgress(), std::nullopt);
        if (c.byRun)
            EXPECT_EQ(model->exportState(), Export::reading(file));
        else
            EXPECT_EQ(model->exportState(), std::nullopt);
    }
}

TEST_F(LibraryExport, ARunCancelledBeforeTheNextExportToTheSameFileLeavesThatExportAlone) {
    for (const bool byRun : {true, false}) { // as the flow cancels, or the export set to nil only
        SCOPED_TRACE(byRun ? "run" : "export");
        bool cancelledEnded = false;
        auto cancelled = startHeldRun(cancelledEnded);
        if (byRun) cancelled->cancel();
        model->cancelExport();
        chooseFile(file);
        bool ended = false;
        model->runExport([&] { ended = true; });
        ASSERT_TRUE(processUntil(
            [&] { return waits.count() == 2 && model->exportProgress() == LibraryReadProgress::listing(2); }));
        // The cancelled read ends first: it neither writes nor ends the progress of the next.
        waits.open(1);
        ASSERT_TRUE(processUntil([&] { return cancelledEnded; }));
        EXPECT_EQ(model->exportProgress(), LibraryReadProgress::listing(2));
        EXPECT_EQ(model->exportState(), Export::reading(file));
        EXPECT_FALSE(std::filesystem::exists(file));
        waits.open(2);
        ASSERT_TRUE(processUntil([&] { return ended; }));
        EXPECT_EQ(model->exportState(), Export::complete());
        EXPECT_EQ(model->exportProgress(), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
    }
}

TEST_F(LibraryExport, FailuresAreOneNotice) {
    enum class Fault { access, read, write };
    struct Case {
        Fault fault;
        std::filesystem::path target;
        std::string message;
    };
    const Case cases[] = {
        {Fault::access, file,
         "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again."},
        {Fault::read, file, "The storage is busy. Try again later. This failure is simulated."},
        {Fault::write, folder / "missing" / "videos.csv", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        make();
        accessError = c.fault == Fault::access ? std::make_exception_ptr(SettingsError::missingToken()) : nullptr;
        service->withState([&](auto& s) { s.failsListing = c.fault == Fault::read; });
        chooseFile(c.target);
        ASSERT_TRUE(runAndWait());
        EXPECT_EQ(model->exportState(), std::nullopt);
        EXPECT_EQ(model->exportProgress(), std::nullopt);
        ASSERT_TRUE(model->problem());
        EXPECT_EQ(model->problem()->title, "Cannot Export the Videos");
        if (!c.message.empty())
            EXPECT_EQ(model->problem()->message, c.message);
        else
            EXPECT_FALSE(model->problem()->message.empty());
        EXPECT_FALSE(std::filesystem::exists(c.target));
    }
}
