// The library window's view on a simulated library: its states, the list and the tiles, search,
// filter and order, the selection with its bar, the actions of a video, the publish bar and the
// CSV export's sheets.
#include "library/library_delegates.h"
#include "library/library_export_flow.h"
#include "library/library_list_model.h"
#include "library/library_publish_bar.h"
#include "library/library_refresh_views.h"
#include "library/library_selection_bar.h"
#include "library/library_view.h"
#include "library_model_fixture.h"
#include "support/app/workspace_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <set>

namespace Quarlo::Testing {
namespace {

using Folder = FakeLibraryService::Folder;

Folder folder(const std::string& name, const std::string& title, Visibility visibility, int day,
              bool isComplete = true) {
    VideoRecord record{VideoDetails::make(title, std::nullopt, std::nullopt, visibility),
                       std::nullopt,
                       30.0,
                       recordDate + std::chrono::hours(24 * day),
                       recordDate,
                       std::nullopt,
                       std::nullopt};
    return Folder{name, LibraryEntry::MetadataFile::valid(record), isComplete, {}, {}};
}

class LibraryViewTest : public LibraryModelTest {
protected:
    void SetUp() override {
        configuration.latency = 1ms;
        for (const auto& made : {folder("alpha", "Café Opening", Visibility::public_, 1),
                                 folder("bravo", "Harbour Walk", Visibility::unlisted, 2),
                                 folder("charlie", "Night Market", Visibility::public_, 3),
                                 folder("delta", "Rooftop Concert", Visibility::public_, 4, false)})
            state.folders[made.name] = made;
        state.folders["echo"] = Folder{"echo", LibraryEntry::MetadataFile::unreadable("Bad JSON at 3"), true, {}, {}};
        defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "defaults.ini");
    }

    LibraryViewEnvironment environment() {
        LibraryViewEnvironment made;
        made.library = model.get();
        made.flow = workspaces.make().flow();
        made.defaults = defaults;
        made.credentialsMissing = [this] { return credentialsMissing; };
        made.openEditor = [this](const LibraryEntry& entry) { edited.push_back(entry.prefix); };
        made.openUpload = [this] { ++uploadOpened; };
        made.openURL = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        made.revealFile = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        return made;
    }

    // Makes the model and the view, shows it, and waits for the first listing.
    void show(bool waitForListing = true) {
        make();
        view = std::make_unique<LibraryView>(environment());
        view->resize(1000, 720);
        view->show();
        if (waitForListing) ASSERT_TRUE(processUntil([&] { return model->listing() && !model->refreshProgress(); }));
    }

    std::vector<std::string> shownFolders() const { return folderNames(view->visibleEntries()); }
    LibraryEntry shown(const std::string& name) const {
        for (const auto& entry : view->visibleEntries())
            if (entry.folder == name) return entry;
        throw std::runtime_error("not shown: " + name);
    }
    void select(std::initializer_list<std::string> names) {
        LibrarySelection selection;
        for (const auto& name : names) selection.ids.insert(shown(name).prefix);
        view->setSelection(selection);
    }

    QTemporaryDir home;
    std::shared_ptr<UserDefaults> defaults;
    WorkspaceFixture workspaces;
    bool credentialsMissing = false;
    std::vector<std::string> edited;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    int uploadOpened = 0;
    std::unique_ptr<LibraryView> view;
};

TEST_F(LibraryViewTest, ReadsOnShowThenListsNewestFirstAndKeepsTheLayoutForEveryWindow) {
    waits.hold();
    show(false);
    ASSERT_TRUE(processUntil([&] { return waits.count() >= 1; }));
    EXPECT_EQ(view->state(), LibraryView::State::reading);
    ASSERT_TRUE(processUntil([&] { return view->readingView()->progressLabel()->text() == "Found 5 videos…"; }));
    EXPECT_FALSE(view->refreshControl()->action()->isEnabled());
    waits.release();
    ASSERT_TRUE(processUntil([&] { return model->listing().has_value(); }));
    EXPECT_EQ(view->state(), LibraryView::State::videos);
    EXPECT_TRUE(model->isVisible());
    // Newest first; the unreadable folder has no date and comes last.
    EXPECT_EQ(shownFolders(), (std::vector<std::string>{"delta", "charlie", "bravo", "alpha", "echo"}));
    EXPECT_EQ(view->list()->viewMode(), QListView::ListMode);

    LibraryView other(environment());
    view->setLayout(LibraryView::Layout::tiles);
    EXPECT_EQ(view->list()->viewMode(), QListView::IconMode);
    EXPECT_EQ(other.layout(), LibraryView::Layout::tiles);
    EXPECT_EQ(defaults->value(LibraryView::layoutKey).toString(), "tiles");
    view->setSortOrder(LibraryOrder::title);
    EXPECT_EQ(folderNames(other.visibleEntries()),
              (std::vector<std::string>{"alpha", "echo", "bravo", "charlie", "delta"}));
    EXPECT_EQ(defaults->value(LibraryView::orderKey).toString(), "title");
    // A value that is neither layout reads as the list.
    defaults->setValue(LibraryView::layoutKey, "grid");
    EXPECT_EQ(LibraryView(environment()).layout(), LibraryView::Layout::list);
}

TEST_F(LibraryViewTest, AWindowOpenedOverALongListingFillsAPartPerTurnInTheChosenOrder) {
    const int count = 3 * LibraryListModel::firstBatch;
    state.folders.clear();
    for (int index = 0; index < count; ++index) {
        const std::string digits = std::to_string(count - index);
        const std::string title = "Video " + std::string(4 - digits.size(), '0') + digits;
        state.folders["v" + std::to_string(index)] = folder("v" + std::to_string(index), title, Visibility::public_, 1);
    }
    make();
    refreshAndWait();
    ASSERT_TRUE(model->listing());
    defaults->setValue(LibraryView::orderKey, QString::fromUtf8(toString(LibraryOrder::title)));

    view = std::make_unique<LibraryView>(environment());
    // The first part is in the chosen order; the rest follows on later turns, not in the
    // window's first one.
    const LibraryListModel* rows = view->listModel();
    EXPECT_EQ(rows->rowCount(), LibraryListModel::firstBatch);
    EXPECT_TRUE(rows->isFilling());
    EXPECT_EQ(rows->entry(0).displayTitle(), "Video 0001");
    ASSERT_TRUE(processUntil([&] { return !rows->isFilling(); }));
    ASSERT_EQ(rows->rowCount(), count);
    EXPECT_EQ(rows->entry(count - 1).displayTitle(), "Video 0" + std::to_string(count));
    EXPECT_EQ(view->sortOrder(), LibraryOrder::title);
}

TEST_F(LibraryViewTest, ThumbnailsAreAskedForAtTheSizeInDevicePixelsOfTheRowsOrTilesShowingThem) {
    show();
    const qreal ratio = view->list()->devicePixelRatioF();
    const auto pixels = [&](QSizeF points) {
        return QSize(static_cast<int>(std::ceil(points.width() * ratio)),
                     static_cast<int>(std::ceil(points.height() * ratio)));
    };
    EXPECT_EQ(view->listModel()->thumbnailSize(),
              pixels(QSizeF(LibraryRowDelegate::posterWidth, LibraryRowDelegate::posterHeight)));
    // Tiles as wide as the grid makes them, for each width of the window.
    view->setLayout(LibraryView::Layout::tiles);
    std::set<int> widths;
    for (const int windowWidth : {1000, 1500, 700}) {
        view->resize(windowWidth, 720);
        processFor(20ms);
        const int tileWidth = view->list()->gridSize().width() - 24;
        widths.insert(tileWidth);
        EXPECT_EQ(view->listModel()->thumbnailSize(), pixels(LibraryTileDelegate::posterSize(tileWidth)))
            << windowWidth;
    }
    EXPECT_EQ(widths.size(), 3u);
    view->setLayout(LibraryView::Layout::list);
    EXPECT_EQ(view->listModel()->thumbnailSize(),
              pixels(QSizeF(LibraryRowDelegate::posterWidth, LibraryRowDelegate::posterHeight)));
}

TEST_F(LibraryViewTest, SearchAndFilterNarrowTheListAndTheNoMatchTextsSayWhy) {
    show();
    const struct {
        LibraryFilter filter;
        std::vector<std::string> folders;
        std::string label;
        std::string description;
    } cases[] = {
        {{"  cafe \n", {}, {}, {}}, {"alpha"}, "", ""},
        {{"", Visibility::unlisted, {}, {}}, {"bravo"}, "", ""},
        {{"cats", {}, {}, {}}, {}, "No Results for “cats”", "Check the spelling or try a new search."},
        {{"cats", Visibility::unlisted, {}, {}}, {}, "No Unlisted Videos", "No unlisted video matches “cats”."},
        {{"", Visibility::public_, {}, VideoResolution{2160}},
         {},
         "No Matching Videos",
         "No video matches the filter."},
        {{" cats ", {}, AudioLoudness::web, {}}, {}, "No Matching Videos", "No video matches “cats” and the filter."},
    };
    for (const auto& c : cases) {
        view->setFilter(c.filter);
        EXPECT_EQ(shownFolders(), c.folders) << c.filter.query;
        EXPECT_EQ(view->state(), c.folders.empty() ? LibraryView::State::noMatch : LibraryView::State::videos);
        EXPECT_EQ(view->filterButton()->isChecked(),
                  c.filter.visibility || c.filter.audioLoudness || c.filter.resolution);
        if (!c.folders.empty()) continue;
        EXPECT_EQ(view->placeholder()->label()->text().toStdString(), c.label);
        EXPECT_EQ(view->placeholder()->description()->text().toStdString(), c.description);
    }
    // "Show All Videos" clears the three choices and keeps the query.
    view->placeholder()->button()->click();
    EXPECT_EQ(view->filter(), (LibraryFilter{" cats ", {}, {}, {}}));
    view->setFilter({"cats", Visibility::unlisted, {}, {}});
    view->placeholder()->button()->click();
    EXPECT_EQ(view->filter(), (LibraryFilter{"cats", {}, {}, {}}));
    // Typing in the search field filters at once.
    view->searchField()->setText("REF");
    EXPECT_EQ(view->filter().query, "REF");
}

TEST_F(LibraryViewTest, StatesFollowTheCredentialsAndTheReadFailures) {
    state.failsListing = true;
    show(false);
    ASSERT_TRUE(processUntil([&] { return model->refreshFailure().has_value(); }));
    EXPECT_EQ(view->state(), LibraryView::State::failed);
    EXPECT_EQ(view->placeholder()->label()->text(), "Cannot Read the Library");
    EXPECT_EQ(view->placeholder()->description()->text().toStdString(), *model->refreshFailure());

    service->withState([](auto& s) { s.failsListing = false; });
    view->placeholder()->button()->click();
    ASSERT_TRUE(processUntil([&] { return model->listing().has_value(); }));
    EXPECT_EQ(view->state(), LibraryView::State::videos);
    EXPECT_TRUE(view->failureBanner()->isHidden());

    // A failed refresh over a listing keeps the list under the banner.
    service->withState([](auto& s) { s.failsListing = true; });
    refreshAndWait();
    EXPECT_EQ(view->state(), LibraryView::State::videos);
    EXPECT_FALSE(view->failureBanner()->isHidden());
    service->withState([](auto& s) { s.failsListing = false; });
    view->failureBanner()->retryButton()->click();
    ASSERT_TRUE(processUntil([&] { return !model->refreshFailure(); }));
    EXPECT_TRUE(view->failureBanner()->isHidden());

    credentialsMissing = true;
    view->credentialsChanged();
    EXPECT_EQ(view->state(), LibraryView::State::missingToken);
    EXPECT_TRUE(view->bottomBar()->isHidden());
    EXPECT_FALSE(view->refreshControl()->action()->isEnabled());
    credentialsMissing = false;
    view->credentialsChanged();
    EXPECT_EQ(view->state(), LibraryView::State::videos);
    EXPECT_TRUE(view->refreshControl()->action()->isEnabled());
}

TEST_F(LibraryViewTest, RefreshIsDisabledWhileARefreshRuns) {
    show();
    waits.hold();
    const auto before = waits.count();
    view->refreshControl()->action()->trigger();
    ASSERT_TRUE(processUntil([&] { return waits.count() > before; }));
    EXPECT_FALSE(view->refreshControl()->action()->isEnabled());
    view->refreshControl()->action()->trigger();
    processFor(30ms);
    EXPECT_EQ(waits.count(), before + 1);
    waits.release();
    ASSERT_TRUE(processUntil([&] { return view->refreshControl()->action()->isEnabled(); }));
}

TEST_F(LibraryViewTest, TileClicksSelectRangesAndAHidingSearchPrunesTheSelection) {
    defaults->setValue(LibraryView::layoutKey, "tiles");
    show();
    const auto id = [&](const char* name) { return shown(name).prefix; };
    view->clickTile(id("charlie"), Qt::NoModifier);
    view->clickTile(id("alpha"), Qt::ShiftModifier);
    EXPECT_EQ(view->selection().ids, (std::set<std::string>{id("charlie"), id("bravo"), id("alpha")}));
    EXPECT_EQ(view->selection().anchor, id("charlie"));
    EXPECT_TRUE(view->showsSelectionBar());
    view->clickTile(id("bravo"), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->selection().ids, (std::set<std::string>{id("charlie"), id("alpha")}));
    EXPECT_EQ(view->selection().anchor, id("bravo"));
    // The selection model follows, so the tiles paint their rings.
    EXPECT_EQ(view->list()->selectionModel()->selectedIndexes().size(), 2);

    view->setFilter({"market", {}, {}, {}});
    EXPECT_EQ(view->selection().ids, (std::set<std::string>{id("charlie")}));
    EXPECT_FALSE(view->selection().anchor);
    EXPECT_FALSE(view->showsSelectionBar());
    // Shift-click without a shown anchor selects the tile alone.
    view->clickTile(id("charlie"), Qt::ShiftModifier);
    EXPECT_EQ(view->selection().anchor, id("charlie"));
    view->clickTile(id("charlie"), Qt::ControlModifier);
    EXPECT_TRUE(view->selection().ids.empty());
    EXPECT_EQ(view->selection().anchor, id("charlie"));
}

TEST_F(LibraryViewTest, TheListShowsItsCurrentVideoOnFocusAndTheFirstDownSelectsIt) {
    show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    LibraryListView* list = view->list();
    view->searchField()->setFocus();
    // Tab from the search field reaches the list, which marks its first video as current.
    for (int step = 0; step < 20 && QApplication::focusWidget() != list; ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(view->selection().ids.empty());
    const QImage marked = list->viewport()->grab().toImage();
    view->searchField()->setFocus();
    EXPECT_NE(list->viewport()->grab().toImage(), marked);

    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->selection().ids, (std::set<std::string>{shown("delta").prefix}));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->selection().ids, (std::set<std::string>{shown("charlie").prefix}));
    // The current video keeps a mark on its selected row.
    const QImage selected = list->viewport()->grab().toImage();
    view->searchField()->setFocus();
    EXPECT_NE(list->viewport()->grab().toImage(), selected);
}

TEST_F(LibraryViewTest, TheListAndTilesButtonsAreOneTabStopWhoseArrowsSwitchTheLayout) {
    show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QToolButton* listButton = nullptr;
    QToolButton* tilesButton = nullptr;
    for (auto* button : view->findChildren<QToolButton*>()) {
        if (button->text() == "List") listButton = button;
        if (button->text() == "Tiles") tilesButton = button;
    }
    ASSERT_TRUE(listButton && tilesButton);
    ASSERT_EQ(view->layout(), LibraryView::Layout::list);
    // Tab reaches the chosen one only.
    view->searchField()->setFocus();
    std::set<QWidget*> reached;
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(listButton));
    EXPECT_FALSE(reached.contains(tilesButton));

    listButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(listButton, Qt::Key_Right);
    EXPECT_EQ(view->layout(), LibraryView::Layout::tiles);
    EXPECT_EQ(QApplication::focusWidget(), tilesButton);
    QTest::keyClick(tilesButton, Qt::Key_Left);
    EXPECT_EQ(view->layout(), LibraryView::Layout::list);
    EXPECT_EQ(QApplication::focusWidget(), listButton);
}

TEST_F(LibraryViewTest, DoubleClickAndDeleteActOnlyOnAVideoThatAllowsThem) {
    show();
    view->openIfEditable(shown("echo"));
    EXPECT_TRUE(edited.empty());
    view->openIfEditable(shown("alpha"));
    EXPECT_EQ(edited, (std::vector<std::string>{shown("alpha").prefix}));
    EXPECT_EQ(view->selection(), (LibrarySelection{{shown("alpha").prefix}, shown("alpha").prefix}));

    select({"alpha", "bravo"});
    view->deleteCommand();
    EXPECT_FALSE(view->deleteConfirmation());
    model->beginEditing(shown("bravo"));
    select({"bravo"});
    view->deleteCommand();
    EXPECT_FALSE(view->deleteConfirmation());
    model->endEditing(shown("bravo"));
    view->deleteCommand();
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_EQ(view->deleteConfirmation()->windowTitle().toStdString(), "Delete “Harbour Walk”?");
    for (QAbstractButton* button : view->deleteConfirmation()->buttons())
        if (button->text() == "Delete") button->click();
    ASSERT_TRUE(processUntil([&] { return shownFolders().size() == 4; }));
    EXPECT_FALSE(service->state().folders.contains("bravo"));
}

TEST_F(LibraryViewTest, TheActionsMenuEnablesEachItemByTheVideosState) {
    show();
    const auto enabled = [&](const LibraryEntry& entry) {
        std::unique_ptr<QMenu> menu(view->videoActions(entry));
        std::map<std::string, bool> items;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            items[action->text().toStdString()] = action->isEnabled();
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    items[inner->text().toStdString()] = inner->isEnabled();
        }
        return items;
    };
    using Items = std::map<std::string, bool>;
    EXPECT_EQ(enabled(shown("alpha")), (Items{{"Open Page", true},
                                              {"Copy Page URL", true},
                                              {"Copy Media URL", true},
                                              {"Copy Embed Code", true},
                                              {"Edit…", true},
                                              {"Change Poster", true},
                                              {"Choose Frame…", true},
                                              {"Use Image…", true},
                                              {"Replace Video…", true},
                                              {"Delete…", true}}));
    EXPECT_EQ(enabled(shown("echo")), (Items{{"Open Page", true},
                                             {"Copy Page URL", true},
                                             {"Copy Media URL", true},
                                             {"Copy Embed Code", true},
                                             {"Edit…", false},
                                             {"Change Poster", false},
                                             {"Choose Frame…", true},
                                             {"Use Image…", true},
                                             {"Replace Video…", false},
                                             {"Delete…", true}}));
    EXPECT_EQ(enabled(shown("delta")), (Items{{"Open Page", false},
                                              {"Copy Page URL", true},
                                              {"Copy Media URL", true},
                                              {"Copy Embed Code", false},
                                              {"Edit…", true},
                                              {"Change Poster", true},
                                              {"Choose Frame…", false},
                                              {"Use Image…", true},
                                              {"Replace Video…", false},
                                              {"Delete…", true}}));
    model->beginEditing(shown("alpha"));
    auto items = enabled(shown("alpha"));
    EXPECT_TRUE(items["Edit…"]);
    EXPECT_FALSE(items["Change Poster"]);
    EXPECT_FALSE(items["Replace Video…"]);
    EXPECT_FALSE(items["Delete…"]);
    model->endEditing(shown("alpha"));
    ASSERT_TRUE(model->beginReplacingVideo(shown("alpha")));
    items = enabled(shown("alpha"));
    EXPECT_FALSE(items["Edit…"]);
    EXPECT_TRUE(items["Copy Page URL"]);
    model->endReplacingVideo(shown("alpha"));

    // The copied addresses: the page ends with the last segment of the prefix, the media has the prefix.
    std::unique_ptr<QMenu> menu(view->videoActions(shown("alpha")));
    const auto links = model->links(shown("alpha"));
    for (QAction* action : menu->actions()) {
        if (action->text() == "Copy Page URL") {
            action->trigger();
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string(links->page.buffer()));
            EXPECT_TRUE(QApplication::clipboard()->text().endsWith("/alpha"));
        }
        if (action->text() == "Copy Media URL") {
            action->trigger();
            EXPECT_TRUE(QApplication::clipboard()->text().endsWith("/videos/alpha/"));
        }
        if (action->text() == "Open Page") action->trigger();
        if (action->text() == "Edit…") action->trigger();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(links->page.buffer())}));
    EXPECT_EQ(edited, (std::vector<std::string>{shown("alpha").prefix}));
}

TEST_F(LibraryViewTest, TheSelectionBarCountsConfirmsAndFollowsTheBulkChange) {
    show();
    select({"alpha", "bravo", "charlie"});
    ASSERT_TRUE(view->showsSelectionBar());
    LibrarySelectionBar* bar = view->selectionBar();
    EXPECT_EQ(bar->selectedLabel()->text(), "3 videos selected");
    EXPECT_TRUE(bar->blockedLabel()->isHidden());
    model->beginEditing(shown("bravo"));
    EXPECT_EQ(bar->blockedLabel()->text(), "1 cannot change now");
    EXPECT_FALSE(bar->blockedLabel()->isHidden());
    model->endEditing(shown("bravo"));
    // Public and unlisted: "Mixed", which cannot be picked.
    EXPECT_EQ(bar->visibilityPicker()->currentText(), "Mixed");
    auto* items = qobject_cast<QStandardItemModel*>(bar->visibilityPicker()->model());
    EXPECT_FALSE(items->item(0)->isEnabled());
    EXPECT_FALSE(bar->applyButton()->isEnabled());

    // Two complete public videos and one incomplete public one become unlisted after a confirmation.
    select({"alpha", "charlie", "delta"});
    EXPECT_EQ(bar->visibilityPicker()->currentText(), "Public");
    bar->pick(Visibility::public_);
    EXPECT_FALSE(bar->applyButton()->isEnabled());
    bar->pick(Visibility::unlisted);
    ASSERT_TRUE(bar->applyButton()->isEnabled());
    bar->applyButton()->click();
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->windowTitle(), "Make 3 Videos Unlisted?");
    EXPECT_TRUE(bar->confirmation()->informativeText().startsWith("2 of these videos are public. Each public video"));
    bar->confirmation()->reject();
    // A changed selection resets the pick.
    select({"alpha", "charlie"});
    EXPECT_EQ(bar->visibilityPicker()->currentText(), "Public");
    EXPECT_FALSE(bar->applyButton()->isEnabled());

    // Deleting: the deletable videos go to the model, the bar shows the progress and comes back.
    select({"alpha", "charlie", "echo"});
    model->beginEditing(shown("alpha"));
    waits.hold();
    bar->deleteButton()->click();
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->windowTitle(), "Delete 2 Videos?");
    for (QAbstractButton* button : bar->confirmation()->buttons())
        if (button->text() == "Delete") button->click();
    ASSERT_TRUE(model->bulkChange());
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_EQ(bar->actionLabel()->text(), "Deleting the videos…");
    EXPECT_EQ(bar->countLabel()->text(), "0 of 2");
    // The bar stays while the bulk change runs, even without a selection.
    view->clearSelection();
    EXPECT_TRUE(view->showsSelectionBar());
    waits.release();
    ASSERT_TRUE(processUntil([&] { return !model->bulkChange(); }));
    EXPECT_FALSE(view->showsSelectionBar());
    EXPECT_EQ(shownFolders(), (std::vector<std::string>{"delta", "bravo", "alpha"}));
}

TEST_F(LibraryViewTest, TheProblemAlertClearsTheProblemWhenItCloses) {
    show();
    model->setProblem(ModelProblem::make("Cannot Delete “Night Market”", "Storage refused it."));
    ASSERT_TRUE(view->problemAlert());
    EXPECT_EQ(view->problemAlert()->windowTitle(), "Cannot Delete “Night Market”");
    EXPECT_EQ(view->problemAlert()->informativeText(), "Storage refused it.");
    view->problemAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(model->problem());
}

TEST_F(LibraryViewTest, AnExportShowsItsSheetOnlyWhenItLastsAndEndsWithTheCompletion) {
    show();
    const auto file = std::filesystem::path(home.path().toStdString()) / "videos.csv";
    // A quick export shows no sheet and writes the file. A loaded machine may take longer than
    // half a second over the quickest read, which then rightly shows the sheet: here the sheet
    // is due only once the read has surely ended.
    view->exportFlow()->setProgressDelay(1h);
    model->beginExport();
    ASSERT_TRUE(processUntil([&] { return view->exportFlow()->savePanel() != nullptr; }));
    // The panel is a sheet of the window, so another export cannot start.
    ASSERT_TRUE(processUntil([&] { return model->windowHasSheet(); }));
    EXPECT_FALSE(model->canExport());
    model->exportFileChosen(file);
    ASSERT_TRUE(processUntil([&] { return !model->exportState(); }));
    EXPECT_FALSE(view->exportFlow()->progressSheet());
    EXPECT_TRUE(std::filesystem::exists(file));

    // A held one: after half a second the sheet with its progress, Cancel ends it.
    const auto delay = std::chrono::milliseconds(LibraryExportFlow::progressDelayMilliseconds);
    view->exportFlow()->setProgressDelay(delay);
    waits.hold();
    model->beginExport();
    ASSERT_TRUE(processUntil([&] { return view->exportFlow()->savePanel() != nullptr; }));
    QElapsedTimer sinceChosen;
    sinceChosen.start();
    model->exportFileChosen(file);
    processFor(200ms);
    const bool shown = view->exportFlow()->progressSheet() != nullptr;
    // Unless a loaded machine held the loop's last turn until the sheet was nearly due.
    if (sinceChosen.elapsed() < delay.count() * 3 / 4) EXPECT_FALSE(shown);
    ASSERT_TRUE(processUntil([&] { return view->exportFlow()->progressSheet() != nullptr; }));
    // The read's count comes from the core thread, and may come after the sheet.
    EXPECT_TRUE(processUntil([&] { return view->exportFlow()->progressText()->text() == "Found 5 videos…"; }))
        << view->exportFlow()->progressText()->text().toStdString();
    view->exportFlow()->cancelButton()->click();
    EXPECT_FALSE(model->exportState());
    ASSERT_TRUE(processUntil([&] { return view->exportFlow()->progressSheet() == nullptr; }));

    // One that shows the sheet ends with "Export Complete" and the file, which Show in Folder
    // shows; the sheet stays until Done, or Escape.
    for (const bool escape : {false, true}) {
        model->beginExport();
        ASSERT_TRUE(processUntil([&] { return view->exportFlow()->savePanel() != nullptr; }));
        model->exportFileChosen(file);
        ASSERT_TRUE(processUntil([&] { return view->exportFlow()->progressSheet() != nullptr; }));
        EXPECT_EQ(view->exportFlow()->title()->text(), "Exporting CSV");
        EXPECT_EQ(view->exportFlow()->progressSheet()->windowTitle(), "Exporting CSV");
        waits.release();
        ASSERT_TRUE(processUntil([&] { return model->exportState() == LibraryModel::Export::complete(); }));
        LibraryExportFlow& flow = *view->exportFlow();
        EXPECT_EQ(flow.title()->text(), "Export Complete");
        // The window manager's title bar says it too.
        EXPECT_EQ(flow.progressSheet()->windowTitle(), "Export Complete");
        EXPECT_EQ(flow.progressText()->text(), "videos.csv");
        EXPECT_FALSE(flow.cancelButton()->isVisible());
        ASSERT_TRUE(flow.showButton()->isVisible());
        ASSERT_TRUE(flow.doneButton()->isVisible());
        flow.showButton()->click();
        EXPECT_EQ(revealed, std::vector<std::filesystem::path>(escape ? 2 : 1, file));
        processFor(1500ms);
        EXPECT_TRUE(flow.progressSheet()) << "the sheet waits for Done";
        if (escape)
            QTest::keyClick(flow.progressSheet(), Qt::Key_Escape);
        else
            flow.doneButton()->click();
        ASSERT_TRUE(processUntil([&] { return !model->exportState(); }));
        ASSERT_TRUE(processUntil([&] { return view->exportFlow()->progressSheet() == nullptr; }));
        waits.hold();
    }
    waits.release();
}

TEST_F(LibraryViewTest, ThePublishBarReportsTheRefreshTheJobAndTheHint) {
    make();
    auto env = environment();
    {
        // Each workspace made below replaces the one before it: this bar goes first.
        LibraryPublishBar bar(env.flow, model.get(), env.openUpload);
        EXPECT_EQ(bar.statusText(), "Drag and drop a video into the window to publish it");
        // Without a listing, a running refresh leaves the hint.
        waits.hold();
        model->refresh();
        ASSERT_TRUE(processUntil([&] { return model->refreshProgress().has_value(); }));
        EXPECT_EQ(bar.statusText(), "Drag and drop a video into the window to publish it");
        waits.release();
        ASSERT_TRUE(processUntil([&] { return model->listing() && !model->refreshProgress(); }));
        waits.hold();
        model->refresh();
        ASSERT_TRUE(processUntil([&] { return bar.statusText() == "Found 5 videos…"; }));
        EXPECT_EQ(bar.button()->text(), "Upload…");
        bar.button()->click();
        EXPECT_EQ(uploadOpened, 1);
        waits.release();
    }

    PublishingState job{
        PublishRequest{.source = "/videos/harbour.mov",
                       .name = "harbour",
                       .details = VideoDetails::make("Harbour", std::nullopt, std::nullopt, Visibility::public_),
                       .access = BucketAccess{WorkspaceFixture::site(), WorkspaceFixture::credentials()}}};
    const struct {
        std::optional<JobProgress> progress;
        bool stopping;
        std::string status;
        std::optional<int> value;
    } cases[] = {
        {std::nullopt, false, "Starting harbour", std::nullopt},
        {JobProgress{.stage = JobProgress::Stage::encoding, .stageFraction = 1.4}, false, "Encoding harbour", 1000},
        {JobProgress{.stage = JobProgress::Stage::uploading, .stageFraction = -0.2}, false, "Uploading harbour", 0},
        {JobProgress{.stage = JobProgress::Stage::packaging, .stageFraction = 0.5}, false, "Packaging harbour",
         std::nullopt},
        {JobProgress{.stage = JobProgress::Stage::encoding, .stageFraction = 0.5}, true, "Stopping harbour",
         std::nullopt},
    };
    for (const auto& c : cases) {
        job.progress = c.progress;
        job.isStopping = c.stopping;
        SiteWorkspace& publishing = workspaces.make(Screen::publishing(job));
        LibraryPublishBar jobBar(publishing.flow(), model.get(), {});
        EXPECT_EQ(jobBar.statusText().toStdString(), c.status);
        EXPECT_EQ(jobBar.button()->text(), "Show");
        EXPECT_EQ(jobBar.progressBar()->maximum() == 0, !c.value.has_value()) << c.status;
        if (c.value) EXPECT_EQ(jobBar.progressBar()->value(), *c.value);
        EXPECT_EQ(jobBar.percentLabel()->isHidden(), !c.value.has_value());
    }

    // A publish is named until the library is edited after it; then "Upload…" starts afresh.
    SiteWorkspace& done = workspaces.make(
        Screen::published(PublishedState{.video = PublishedVideo{.folderPrefix = "media/harbour-walk/"}}));
    LibraryPublishBar doneBar(done.flow(), model.get(), env.openUpload);
    EXPECT_EQ(doneBar.statusText(), "Published to media/harbour-walk/");
    EXPECT_EQ(doneBar.button()->text(), "Show");
    waits.hold();
    model->deleteVideos({model->listing()->entries.front()});
    ASSERT_FALSE(model->changes().empty());
    // The bar says what it says without a job (here the refresh still running).
    EXPECT_FALSE(doneBar.statusText().startsWith("Published to")) << doneBar.statusText().toStdString();
    EXPECT_EQ(doneBar.button()->text(), "Upload…");
    waits.release();
    ASSERT_TRUE(processUntil([&] { return model->changes().empty(); }));
    EXPECT_EQ(doneBar.button()->text(), "Upload…");
    const int opened = uploadOpened;
    doneBar.button()->click();
    EXPECT_TRUE(done.flow()->screen().is<Screen::Start>());
    EXPECT_EQ(uploadOpened, opened + 1);
}

TEST(LibraryRow, TheDetailsLineNamesWhatTheRecordHolds) {
    VideoRecord record{VideoDetails::make("Clip", "ref-7", std::nullopt, Visibility::public_),
                       std::nullopt,
                       59.6,
                       recordDate,
                       recordDate,
                       VideoSize{3840, 2160},
                       std::nullopt};
    const auto pieces = LibraryRowDelegate::details(
        LibraryEntry::make("clip", "videos/clip/", LibraryEntry::MetadataFile::valid(record), true));
    std::vector<std::string> texts;
    for (const auto& piece : pieces)
        if (!piece.isSeparator) texts.push_back(piece.text.toStdString());
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "clip");
    EXPECT_EQ(texts[2], "1m 00s");
    EXPECT_EQ(texts[3], "3840 × 2160");
    EXPECT_EQ(pieces[6].help.toStdString(), "Size of the largest rendition (2160p)");
    EXPECT_EQ(texts[4], "# ref-7");
    for (const auto& metadata :
         {LibraryEntry::MetadataFile::missing(), LibraryEntry::MetadataFile::unreadable("bad")}) {
        const auto only = LibraryRowDelegate::details(LibraryEntry::make("clip", "videos/clip/", metadata, true));
        ASSERT_EQ(only.size(), 1u);
        EXPECT_EQ(only[0].text, "clip");
    }
}

TEST(LibraryBadgesOf, AnEntryShowsItsStateInOrder) {
    VideoRecord unlisted{VideoDetails::make("Clip", std::nullopt, std::nullopt, Visibility::unlisted)};
    VideoRecord listed{VideoDetails::make("Clip", std::nullopt, std::nullopt, Visibility::public_)};
    const struct {
        LibraryEntry::MetadataFile metadata;
        bool isComplete;
        std::vector<std::string> titles;
    } cases[] = {
        {LibraryEntry::MetadataFile::valid(unlisted), false, {"INCOMPLETE", ""}},
        {LibraryEntry::MetadataFile::missing(), false, {"INCOMPLETE", "NO DETAILS"}},
        {LibraryEntry::MetadataFile::unreadable("Bad JSON at 3"), true, {"UNREADABLE"}},
        {LibraryEntry::MetadataFile::valid(listed), true, {}},
    };
    for (const auto& c : cases) {
        const auto badges = LibraryBadges::of(LibraryEntry::make("f", "f/", c.metadata, c.isComplete));
        std::vector<std::string> titles;
        for (const auto& badge : badges) titles.push_back(badge.title.toStdString());
        EXPECT_EQ(titles, c.titles);
    }
    EXPECT_EQ(
        LibraryBadges::of(LibraryEntry::make("f", "f/", LibraryEntry::MetadataFile::unreadable("Bad JSON at 3"), true))
            .front()
            .help.toStdString(),
        "Bad JSON at 3");
}

} // namespace
} // namespace Quarlo::Testing
