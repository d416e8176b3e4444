// The bulk upload window's root on a site over the simulation services, offscreen: the page of
// each phase, the drops and the chooser it takes, the watch on another computer's run and the
// window's title.
#include "bulk/bulk_end_view.h"
#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_pages.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "publish/start_view.h"
#include "simulation/fake_batch_run_service.h"
#include "simulation/fake_bulk_service.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"
#include "support/temp_dir.h"
#include "widgets/bouncing_symbol.h"
#include "windows/bulk_upload_window.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;
using Phase = BulkUploadModel::Phase;

namespace {

QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

FakeBulkService::Sheet talks() {
    FakeBulkService::Sheet sheet;
    sheet.header = {"File", "Title", "Reference"};
    sheet.rows = {{"a.mov", "Harbour", "T-1"}, {"b.mov", "Pier", "T-2"}, {"c.mov", "Tide", "T-3"}};
    return sheet;
}

class BulkWindow : public ::testing::Test, protected WorkspaceFixture {
protected:
    void open(std::optional<R2Credentials> stored = credentials()) {
        credentialStore->credentials_ = std::move(stored);
        FakeBulkService::Configuration configuration;
        configuration.tick = 1ms;
        configuration.latency = 1ms;
        configuration.buildSeconds = 2;
        configuration.rowBytes = 1'000;
        configuration.networkRate = 1'000;
        configuration.failureMarker = "fail";
        bulk = std::make_shared<FakeBulkService>(configuration, talks(), QuarloTest::gatedSleep(gate));
        batchRuns = std::make_shared<FakeBatchRunService>();
        SiteServices services;
        services.bulk = bulk;
        services.batchRuns = batchRuns;
        services.credentials = credentialStore;
        services.setupToken = setupTokens;
        QuarloTest::fillWithSimulation(services);
        site = std::make_unique<SiteWorkspace>(
            local, services, nullptr, SiteWorkspace::Host{.macSettings = [this] { return macSettings; }}, 5ms, 60s);
        PageEnvironment environment;
        environment.openWindow = [this](WindowID identifier) { opened.emplace_back(toString(identifier)); };
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new BulkUploadView(site.get(), environment);
        layout->addWidget(view);
        window->resize(920, 640);
        window->show();
    }

    BulkUploadModel* model() const { return site->bulkUpload(); }
    template <class Page>
    Page* page() const {
        return qobject_cast<Page*>(view->page());
    }
    template <class Page>
    Page* waitFor() {
        EXPECT_TRUE(processUntil([&] { return page<Page>() != nullptr; })) << Page::staticMetaObject.className();
        return page<Page>();
    }
    bool mapped() const {
        const auto* mapping = model()->phase().get<Phase::Mapping>();
        return mapping && !mapping->state.plan.isCounting();
    }

    std::shared_ptr<QuarloTest::SleepGate> gate = std::make_shared<QuarloTest::SleepGate>();
    std::shared_ptr<FakeBulkService> bulk;
    std::shared_ptr<FakeBatchRunService> batchRuns;
    std::unique_ptr<SiteWorkspace> site;
    std::unique_ptr<QWidget> window;
    BulkUploadView* view = nullptr;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(BulkWindow, ADropOpensTheFirstSpreadsheetItHolds) {
    open();
    struct Case {
        std::vector<QUrl> urls;
        std::optional<std::filesystem::path> opens;
    };
    const Case cases[] = {
        {{file("/home/me/Talks.CSV")}, "/home/me/Talks.CSV"},
        {{file("/home/me/talks.numbers")}, std::nullopt},
        {{file("/home/me/talks.xlsx"), file("/home/me/notes.pdf")}, std::nullopt},
        {{file("/home/me/list.txt"), file("/home/me/talks.csv")}, "/home/me/list.txt"},
        {{file("/home/me/talks.csv"), file("/home/me/list.txt")}, "/home/me/talks.csv"},
        {{QUrl("https://example.com/talks.csv"), file("/home/me/talks.tsv")}, "/home/me/talks.tsv"},
        {{}, std::nullopt},
    };
    for (const Case& expected : cases) {
        model()->setPhase(Phase::empty());
        EXPECT_EQ(view->drop(expected.urls), expected.opens.has_value());
        EXPECT_EQ(model()->input(), expected.opens);
    }
    // A drop on a page with a spreadsheet replaces it.
    EXPECT_TRUE(view->drop({file("/home/me/talks.csv")}));
    ASSERT_TRUE(processUntil([&] { return mapped(); }));
    EXPECT_TRUE(view->drop({file("/home/me/other.csv")}));
    EXPECT_EQ(model()->input(), std::filesystem::path("/home/me/other.csv"));
}

TEST_F(BulkWindow, ARunRefusesDropsAndDrawsNoOutlineUntilItEnds) {
    open();
    view->drop({file("/home/me/talks.csv")});
    ASSERT_TRUE(processUntil([&] { return mapped(); }));
    view->setDropTargeted(true);
    EXPECT_TRUE(view->showsDropOutline()) << "the mapping page gets the outline";
    view->setDropTargeted(false);
    gate->held = true;
    model()->start();
    ASSERT_TRUE(waitFor<BulkRunView>());
    view->setDropTargeted(true);
    EXPECT_FALSE(view->showsDropOutline());
    EXPECT_FALSE(view->drop({file("/home/me/other.csv")}));
    EXPECT_TRUE(model()->phase().isRunning());
    view->setDropTargeted(false);
    gate->held = false;
    ASSERT_TRUE(waitFor<BulkEndView>());
    view->setDropTargeted(true);
    EXPECT_TRUE(view->showsDropOutline());
    EXPECT_TRUE(view->drop({file("/home/me/other.csv")}));
}

TEST_F(BulkWindow, TheEmptyPageHighlightsItsDropZoneInstead) {
    open();
    auto* empty = waitFor<BulkEmptyView>();
    view->setDropTargeted(true);
    EXPECT_TRUE(empty->isDropTargeted());
    EXPECT_FALSE(view->showsDropOutline());
    empty->chooseButton()->click();
    EXPECT_TRUE(model()->isChoosingSheet());
}

TEST_F(BulkWindow, TheEmptyPagesSymbolBouncesEachTimeTheHighlightTurnsOnOrOff) {
    open();
    auto* empty = waitFor<BulkEmptyView>();
    BouncingSymbol* symbol = empty->symbol();
    const auto settle = [&] { symbol->animation()->setCurrentTime(BouncingSymbol::durationMilliseconds); };
    EXPECT_FALSE(symbol->isBouncing()) << "not when the page is first shown";
    struct Step {
        bool targeted;
        bool bounces;
    };
    // The same highlight again is no change.
    for (const Step step : {Step{true, true}, Step{true, false}, Step{false, true}, Step{false, false}}) {
        view->setDropTargeted(step.targeted);
        EXPECT_EQ(symbol->isBouncing(), step.bounces) << step.targeted;
        settle();
    }
    // A drag that comes and goes bounces it twice.
    QMimeData mime;
    mime.setUrls({file("/home/me/talks.csv")});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(symbol->isBouncing());
    settle();
    QDragLeaveEvent leave;
    QApplication::sendEvent(view, &leave);
    EXPECT_TRUE(symbol->isBouncing());
    EXPECT_FALSE(empty->isDropTargeted());
}

TEST_F(BulkWindow, WithoutTheTokenEveryPageIsTheMissingTokenPage) {
    open(std::nullopt);
    EXPECT_TRUE(page<MissingTokenView>());
    view->setDropTargeted(true);
    EXPECT_FALSE(view->showsDropOutline());
    EXPECT_FALSE(view->drop({file("/home/me/talks.csv")}));
    model()->chooseSheet();
    processFor(20ms);
    EXPECT_EQ(view->chooser(), nullptr);
    model()->setPhase(Phase::failed(BulkProblem{"/home/me/talks.csv", "Cannot Start the Bulk Upload", "No."}));
    EXPECT_TRUE(page<MissingTokenView>());
}

TEST_F(BulkWindow, EachPhaseHasItsPageTitleAndWatch) {
    open();
    EXPECT_TRUE(page<BulkEmptyView>());
    EXPECT_EQ(view->windowSubtitleText(), "");
    EXPECT_EQ(window->windowTitle(), "Bulk Upload \u2014 " + qText(local.settings.displayName()));
    gate->held = true;
    model()->open("/home/me/Spring talks.csv");
    ASSERT_TRUE(processUntil([&] { return gate->waits > 0; }));
    EXPECT_EQ(view->openingLabel(), "Opening \u201CSpring talks.csv\u201D\u2026");
    EXPECT_EQ(view->windowSubtitleText(), "Spring talks.csv");
    EXPECT_FALSE(view->isWatching());
    gate->held = false;
    auto* mapping = waitFor<BulkMappingView>();
    ASSERT_TRUE(mapping);
    EXPECT_TRUE(view->isWatching());

    // Another computer's run reaches the mapping page through the watch.
    const ActiveBatchRun other{ActiveBatchRun::Kind::vimeoSync, "Studio", 3};
    batchRuns->setRun(other);
    model()->setPhase(Phase::failed(BulkProblem{"/home/me/Spring talks.csv", "The Bulk Upload Did Not Start", "No."}));
    EXPECT_FALSE(view->isWatching());
    EXPECT_EQ(view->windowSubtitleText(), "Spring talks.csv");
    auto* problem = page<BulkProblemView>();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->title()->text(), "The Bulk Upload Did Not Start");
    problem->backButton()->click();
    mapping = waitFor<BulkMappingView>();
    ASSERT_TRUE(processUntil([&] { return mapping->status()->text() == qText(other.message()); }));
    EXPECT_FALSE(mapping->startButton()->isEnabled());
}

TEST_F(BulkWindow, BackToTheSpreadsheetReadsTheSameFileAgain) {
    open();
    model()->open("/home/me/talks.numbers");
    auto* problem = waitFor<BulkProblemView>();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->title()->text(), "Cannot Open the Spreadsheet");
    const int readsBefore = gate->waits;
    problem->backButton()->click();
    EXPECT_EQ(model()->phase(), Phase::opening("/home/me/talks.numbers"));
    ASSERT_TRUE(processUntil([&] { return model()->phase().get<Phase::Unreadable>() != nullptr; }));
    EXPECT_GT(gate->waits, readsBefore) << "read again";
    EXPECT_EQ(model()->input(), std::filesystem::path("/home/me/talks.numbers"));
}

TEST_F(BulkWindow, TheChooserOpensAFileOrChangesNothing) {
    open();
    model()->chooseSheet();
    ASSERT_TRUE(processUntil([&] { return view->chooser() != nullptr; }));
    EXPECT_EQ(view->chooser()->windowModality(), Qt::WindowModal);
    // As the window's text says: CSV or TSV, both in the filter the chooser starts with.
    EXPECT_EQ(view->chooser()->selectedNameFilter(), sheetChooserFilters().front());
    for (const char* pattern : {"*.csv", "*.tsv"})
        EXPECT_TRUE(view->chooser()->selectedNameFilter().contains(pattern)) << pattern;
    // Each filter but the last names only files of the kinds that open, none of plain text's
    // other names.
    const QStringList filters = view->chooser()->nameFilters();
    ASSERT_GE(filters.size(), 3);
    EXPECT_EQ(filters.back(), "All Files (*)");
    for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
        const QString& filter = filters[i];
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        ASSERT_GT(open, 0) << filter.toStdString();
        const QStringList named = filter.mid(open + 1).chopped(1).split(QLatin1Char(' '));
        for (const QString& pattern : named)
            EXPECT_TRUE(pattern == "*.csv" || pattern == "*.tsv" || pattern == "*.txt")
                << filter.toStdString() << ": " << pattern.toStdString();
    }
    view->chooser()->reject();
    ASSERT_TRUE(processUntil([&] { return !model()->isChoosingSheet(); }));
    EXPECT_EQ(model()->phase(), Phase::empty());

    model()->chooseSheet();
    ASSERT_TRUE(processUntil([&] { return view->chooser() != nullptr; }));
    QuarloTest::TempDir folder;
    const auto chosen = folder.path() / "talks.tsv";
    std::ofstream(chosen) << "File\ta.mov\n";
    view->chooser()->setDirectory(qText(folder.path().string()));
    view->chooser()->selectFile(qText(chosen.string()));
    QMetaObject::invokeMethod(view->chooser(), "accept");
    ASSERT_TRUE(processUntil([&] { return !model()->isChoosingSheet(); }));
    EXPECT_EQ(model()->input(), chosen);
}

TEST_F(BulkWindow, TheRunPageFollowsTheRunToItsEnd) {
    open();
    view->drop({file("/home/me/talks.csv")});
    ASSERT_TRUE(processUntil([&] { return mapped(); }));
    model()->start();
    auto* run = waitFor<BulkRunView>();
    ASSERT_TRUE(run);
    // The same page takes every report, its table kept in place.
    ASSERT_TRUE(processUntil([&] { return run->table()->rowsModel()->size() == 3 || !page<BulkRunView>(); }));
    if (page<BulkRunView>()) EXPECT_EQ(page<BulkRunView>(), run);
    auto* end = waitFor<BulkEndView>();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->titleLabel()->text(), "Bulk Upload Complete");
    EXPECT_EQ(end->countsLine()->text(), "3 published");
    EXPECT_EQ(end->table()->rowsModel()->size(), 3);
    EXPECT_EQ(end->table()->rowsModel()->index(0, BulkRowsModel::statusColumn).data().toString(), "Published");
}
