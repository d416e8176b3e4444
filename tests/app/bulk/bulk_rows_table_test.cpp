// The rows table of a bulk upload and its page buttons, offscreen: what each state cell says,
// how rows are drawn and kept in place, and what the buttons copy and open, clicked or chosen
// from the row's menu that the keyboard opens.
#include "app/bulk/bulk_test_support.h"
#include "bulk/bulk_rows_table.h"
#include "bulk/page_buttons.h"
#include "platform/tasks.h"
#include "simulation/stepped_clock.h"
#include "support/app/event_loop.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quarlo;
using namespace Quarlo::Testing;
using QuarloTest::location;
using QuarloTest::page;
using QuarloTest::sheetRow;

namespace {

JobProgress stage(JobProgress::Stage stage, double fraction, std::optional<double> rate = std::nullopt) {
    JobProgress progress;
    progress.stage = stage;
    progress.stageFraction = fraction;
    progress.uploadRate = rate;
    return progress;
}

using Tone = BulkRowStatusView::Tone;

// A clock whose sleeps end when the test steps it.
ModelClock steppedClock(const SteppedClock& clock) {
    return ModelClock{[] { return QuarloCore::ContinuousClock::now(); }, clock.sleep()};
}

QString clipboardText() { return QApplication::clipboard()->text(); }

// Shows a row whose video is published at https://www.example.com/a and one still uploading.
void showPublishedAndUploading(BulkRowsTable& table) {
    table.resize(900, 300);
    table.setRows({{sheetRow(0, "a.mov"), BulkRowState::published(location("a")), {}},
                   {sheetRow(1, "b.mov"), BulkRowState::uploading(std::nullopt), {}}});
    table.show();
}

} // namespace

TEST(BulkRowStatus, EachStateHasItsSymbolWordsBarAndHelp) {
    using Stage = JobProgress::Stage;
    struct Case {
        BulkRowState state;
        QString symbol;
        Tone symbolTone;
        QString words;
        Tone wordsTone;
        std::optional<double> bar;
        QString help;
        bool warning = false;
    };
    const QString harbour = "https://www.example.com/harbour";
    const Case cases[] = {
        {BulkRowState::waiting(), "clock", Tone::tertiary, "Waiting", Tone::secondary, {}, ""},
        {BulkRowState::preparing(), "", Tone::secondary, "Preparing", Tone::primary, {}, ""},
        {BulkRowState::waitingForReference(),
         "hourglass",
         Tone::secondary,
         "Waits for a row with the same reference",
         Tone::secondary,
         {},
         ""},
        {BulkRowState::building(std::nullopt), "film.stack", Tone::tint, "Encoding", Tone::primary, {}, ""},
        {BulkRowState::building(stage(Stage::encoding, 0.456)), "film.stack", Tone::tint, "Encoding 46%", Tone::primary,
         0.456, ""},
        {BulkRowState::building(stage(Stage::packaging, 0.2)),
         "film.stack",
         Tone::tint,
         "Packaging",
         Tone::primary,
         {},
         ""},
        {BulkRowState::waitingForUpload(),
         "tray.full",
         Tone::secondary,
         "Waiting for the upload",
         Tone::secondary,
         {},
         ""},
        {BulkRowState::uploading(std::nullopt), "arrow.up.circle", Tone::tint, "Uploading", Tone::primary, {}, ""},
        {BulkRowState::uploading(stage(Stage::uploading, 1.2)), "arrow.up.circle", Tone::tint, "Uploading 100%",
         Tone::primary, 1.0, ""},
        {BulkRowState::uploading(stage(Stage::uploading, 0.45, 1'500'000)), "arrow.up.circle", Tone::tint,
         "Uploading 45% \u00B7 12 Mbit/s", Tone::primary, 0.45, ""},
        {BulkRowState::uploading(stage(Stage::uploading, -0.5, 150'000'000)), "arrow.up.circle", Tone::tint,
         "Uploading 0% \u00B7 1.2 Gbit/s", Tone::primary, 0.0, ""},
        {BulkRowState::uploading(stage(Stage::reviewingPoster, 0.5)),
         "arrow.up.circle",
         Tone::tint,
         "Uploading 50%",
         Tone::primary,
         {},
         ""},
        {BulkRowState::published(location("harbour")),
         "checkmark.circle.fill",
         Tone::green,
         "Published",
         Tone::primary,
         {},
         harbour},
        {BulkRowState::replaced(location("harbour"), std::nullopt),
         "arrow.triangle.2.circlepath.circle.fill",
         Tone::green,
         "Re-imported",
         Tone::primary,
         {},
         harbour},
        {BulkRowState::replaced(location("harbour"), "The old poster stays."),
         "arrow.triangle.2.circlepath.circle.fill",
         Tone::green,
         "Re-imported",
         Tone::primary,
         {},
         "The old poster stays.",
         true},
        {BulkRowState::skipped(location("harbour")),
         "arrow.uturn.forward.circle",
         Tone::secondary,
         "Already in the bucket",
         Tone::secondary,
         {},
         harbour},
        {BulkRowState::failed("The file is gone."),
         "xmark.octagon.fill",
         Tone::red,
         "The file is gone.",
         Tone::red,
         {},
         "The file is gone."},
        {BulkRowState::doneEarlier(BulkEarlierResult{"harbour", page("harbour"), "Published"}),
         "checkmark.circle",
         Tone::secondary,
         "Done earlier",
         Tone::secondary,
         {},
         harbour},
        {BulkRowState::stopping(), "", Tone::secondary, "Stopping", Tone::primary, {}, ""},
        {BulkRowState::notFinished(), "minus.circle", Tone::tertiary, "Not finished", Tone::secondary, {}, ""},
    };
    for (const Case& expected : cases) {
        const BulkRowStatusView view(expected.state);
        SCOPED_TRACE(expected.words.toStdString());
        EXPECT_EQ(view.symbol, expected.symbol);
        if (!expected.symbol.isEmpty()) EXPECT_EQ(view.symbolTone, expected.symbolTone);
        EXPECT_EQ(view.words, expected.words);
        EXPECT_EQ(view.wordsTone, expected.wordsTone);
        ASSERT_EQ(view.bar.has_value(), expected.bar.has_value());
        if (expected.bar) EXPECT_DOUBLE_EQ(*view.bar, *expected.bar);
        EXPECT_EQ(view.help, expected.help);
        EXPECT_EQ(view.hasWarning, expected.warning);
        EXPECT_EQ(view.maximumLines, std::holds_alternative<BulkRowState::Failed>(expected.state.value) ? 2 : 1);
    }
}

TEST(BulkRowStatus, PercentsAndRatesAreWrittenAsTheUsersLocaleWritesThem) {
    using Stage = JobProgress::Stage;
    const QLocale before;
    const std::tuple<const char*, QString, QString> locales[] = {
        {"de_DE", "Encoding 46\u00A0%", "Uploading 45\u00A0% \u00B7 1,2 Gbit/s"},
        {"tr_TR", "Encoding %46", "Uploading %45 \u00B7 1,2 Gbit/s"},
    };
    for (const auto& [name, encoding, uploading] : locales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(BulkRowStatusView(BulkRowState::building(stage(Stage::encoding, 0.456))).words, encoding) << name;
        EXPECT_EQ(BulkRowStatusView(BulkRowState::uploading(stage(Stage::uploading, 0.45, 150'000'000))).words,
                  uploading)
            << name;
    }
    QLocale::setDefault(before);
}

TEST(BulkRowStatus, ALongFailureIsCutAtTwoLinesAndPaintsWithinItsCell) {
    const QString message = QString("The upload failed because storage answered 503. ").repeated(8);
    const BulkRowStatusView view(BulkRowState::failed(message.toStdString()));
    EXPECT_EQ(view.help, message) << "the whole message stays in the help text";
    QImage image(300, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(&painter, QRect(0, 0, 300, 40), QApplication::palette());
    painter.end();
    // The red words reach the right part of the cell: the text wrapped and was not drawn on
    // one line far past the cell.
    bool inkOnTheRight = false;
    for (int x = 200; x < 300; ++x)
        for (int y = 0; y < 40; ++y)
            if (image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 120) inkOnTheRight = true;
    EXPECT_TRUE(inkOnTheRight);
}

TEST(BulkRowStatus, AFailureWithAToolsLogStaysWithinItsTwoLines) {
    std::string message = "packager failed: exit status: 2\nFailed to close file 'a/packager-tempfile-1', possibly "
                          "file permission issue or running out of disk space.";
    for (int i = 0; i < 12; ++i) message += "\nE1230 02:03:50.167565   26845 demuxer.cc:371] Muxer failure.";
    const BulkRowStatusView view(BulkRowState::failed(message));
    EXPECT_EQ(view.help.toStdString(), message) << "the whole log stays in the help text";
    const auto layout = view.layOut(QApplication::font(), 300);
    EXPECT_EQ(layout.lines.size(), 2u);
    for (const auto& line : layout.lines) EXPECT_FALSE(line.text().contains(u'\n')) << line.text().toStdString();
    // Painted in a cell 40 pixels high, nothing is drawn below it.
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(&painter, QRect(0, 0, 300, 40), QApplication::palette());
    painter.end();
    int inkBelow = 0;
    for (int y = 44; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white)) ++inkBelow;
    EXPECT_EQ(inkBelow, 0);
}

TEST(BulkRowsModel, ShowsEachColumnOfARow) {
    BulkRowsModel model;
    auto withFile = sheetRow(0, "clips/harbour walk.mov");
    withFile.title = "Harbour Walk";
    withFile.reference = "HW-1";
    auto skipped = sheetRow(41, "clips/pier.mov");
    skipped.title = "Pier";
    const auto noFile = sheetRow(7, std::nullopt);
    struct RowCase {
        BulkTableRow row;
        QString number, file, fileHelp, title, duration, reference;
        bool dimmed;
        std::optional<QString> page;
    };
    const RowCase cases[] = {
        {{withFile, BulkRowState::waiting(), 59.6},
         "2",
         "harbour walk.mov",
         "/sheets/clips/harbour walk.mov",
         "Harbour Walk",
         "1m 00s",
         "HW-1",
         false,
         std::nullopt},
        {{skipped, BulkRowState::skipped(location("pier")), 44.4},
         "43",
         "pier.mov",
         "/sheets/clips/pier.mov",
         "Pier",
         "44s",
         "",
         true,
         "https://www.example.com/pier"},
        {{noFile, BulkRowState::failed("No file."), 4500}, "9", "No file", "", "", "75m 00s", "", false, std::nullopt},
        {{withFile, BulkRowState::doneEarlier(BulkEarlierResult{std::nullopt, page("old"), std::nullopt}),
          std::nullopt},
         "2",
         "harbour walk.mov",
         "/sheets/clips/harbour walk.mov",
         "Harbour Walk",
         "",
         "HW-1",
         true,
         "https://www.example.com/old"},
    };
    const QPalette palette = QApplication::palette();
    for (const RowCase& expected : cases) {
        SCOPED_TRACE(expected.file.toStdString() + " " + expected.number.toStdString());
        model.setRows({expected.row});
        const auto cell = [&](int column, int role = Qt::DisplayRole) { return model.index(0, column).data(role); };
        EXPECT_EQ(cell(BulkRowsModel::rowColumn).toString(), expected.number);
        EXPECT_EQ(cell(BulkRowsModel::fileColumn).toString(), expected.file);
        EXPECT_EQ(cell(BulkRowsModel::fileColumn, Qt::ToolTipRole).toString(), expected.fileHelp);
        EXPECT_EQ(cell(BulkRowsModel::titleColumn).toString(), expected.title);
        EXPECT_EQ(cell(BulkRowsModel::durationColumn).toString(), expected.duration);
        EXPECT_EQ(cell(BulkRowsModel::referenceColumn).toString(), expected.reference);
        const QColor fileColour = cell(BulkRowsModel::fileColumn, Qt::ForegroundRole).value<QColor>();
        const Tone fileTone = !expected.row.row.file ? Tone::tertiary
                              : expected.dimmed      ? Tone::secondary
                                                     : Tone::primary;
        EXPECT_EQ(fileColour, BulkRowStatusView::color(fileTone, palette));
        EXPECT_EQ(cell(BulkRowsModel::titleColumn, Qt::ForegroundRole).value<QColor>(),
                  BulkRowStatusView::color(expected.dimmed ? Tone::secondary : Tone::primary, palette));
        const QVariant address = cell(BulkRowsModel::pageColumn, BulkRowsModel::pageURLRole);
        EXPECT_EQ(address.isValid(), expected.page.has_value());
        if (expected.page) EXPECT_EQ(address.toUrl().toString(), *expected.page);
    }
    EXPECT_EQ(model.headerData(BulkRowsModel::pageColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(model.headerData(BulkRowsModel::statusColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Status");
}

TEST(BulkRowsModel, ProgressChangesRowsInPlace) {
    BulkRowsModel model;
    std::vector<BulkTableRow> rows;
    for (int index = 0; index < 5; ++index)
        rows.push_back({sheetRow(index, "v" + std::to_string(index) + ".mov"), BulkRowState::waiting(), {}});
    model.setRows(rows);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    rows[3].state = BulkRowState::uploading(stage(JobProgress::Stage::uploading, 0.3));
    model.setRows(rows);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(model.index(3, BulkRowsModel::statusColumn).data().toString(), "Uploading 30%");
}

TEST(PageButtons, OpenTheAddressAndCopyItsTextAlone) {
    std::vector<QUrl> opened;
    SteppedClock clock;
    const QUrl address("https://videos.example.com/harbour-walk/");
    PageButtons buttons(address, PageActions{[&](const QUrl& url) { opened.push_back(url); }, steppedClock(clock)});
    EXPECT_EQ(buttons.openButton()->toolTip(), "Open https://videos.example.com/harbour-walk/ in the default browser");
    EXPECT_EQ(buttons.copyButton()->toolTip(), "Copy the page URL");
    buttons.openButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{address});

    auto* mime = new QMimeData;
    mime->setHtml("<b>earlier</b>");
    mime->setText("earlier");
    QApplication::clipboard()->setMimeData(mime);
    CopyURLButton* copy = buttons.copyButton();
    EXPECT_EQ(copy->text(), "Copy Page URL");
    copy->click();
    EXPECT_EQ(clipboardText(), "https://videos.example.com/harbour-walk/");
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml()) << "nothing else stays on the clipboard";
    EXPECT_EQ(copy->text(), "Copied");

    // A second click 1 s later starts a wait of its own; the first one still ends the
    // confirmation 1.5 s after the first click.
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 1; }));
    QuarloCore::spawnTask(
        [sleep = clock.sleep()]() -> QuarloCore::Async<void> { co_await sleep(std::chrono::seconds(1)); });
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 2; }));
    clock.step();
    copy->click();
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 2; }));
    EXPECT_TRUE(copy->didCopy());
    clock.step();
    ASSERT_TRUE(processUntil([&] { return !copy->didCopy(); }));
    EXPECT_EQ(copy->text(), "Copy Page URL");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count(), 1500);
    EXPECT_EQ(clock.waiting(), 1u) << "the later wait is not cancelled";
}

TEST(BulkRowsTable, PageButtonsOfARowOpenAndCopyItsPage) {
    std::vector<QUrl> opened;
    SteppedClock clock;
    BulkRowsTable table(PageActions{[&](const QUrl& url) { opened.push_back(url); }, steppedClock(clock)});
    showPublishedAndUploading(table);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const auto click = [&](int row, QRect (*button)(const QRect&)) {
        const QRect cell = table.visualRect(table.rowsModel()->index(row, BulkRowsModel::pageColumn));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, button(cell).center());
    };
    click(0, &BulkRowsTable::openButtonRect);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://www.example.com/a")});
    click(1, &BulkRowsTable::openButtonRect);
    EXPECT_EQ(opened.size(), 1u) << "a row without a page has no buttons";
    QApplication::clipboard()->setText("earlier");
    click(0, &BulkRowsTable::copyButtonRect);
    EXPECT_EQ(clipboardText(), "https://www.example.com/a");
    EXPECT_TRUE(table.didCopy(0));
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 1; }));
    clock.step();
    EXPECT_TRUE(processUntil([&] { return !table.didCopy(0); }));
}

namespace {

// The menu open over the window, if one is.
QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QStringList itemTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    return texts;
}

} // namespace

TEST(BulkRowsTable, TheMenuKeyOnTheCurrentRowRunsWhatItsPageButtonsDo) {
    std::vector<QUrl> opened;
    SteppedClock clock;
    BulkRowsTable table(PageActions{[&](const QUrl& url) { opened.push_back(url); }, steppedClock(clock)});
    showPublishedAndUploading(table);
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    table.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(table.currentIndex().row(), 0);
    const QModelIndex pageCell = table.rowsModel()->index(0, BulkRowsModel::pageColumn);
    EXPECT_EQ(pageCell.data(Qt::AccessibleTextRole).toString(), "Open Page, Copy Page URL");
    const auto closeMenu = [] {
        if (QMenu* menu = openMenu()) QTest::keyClick(menu, Qt::Key_Escape);
        return QTest::qWaitFor([] { return openMenu() == nullptr; });
    };

    // Shift+F10 and the Menu key open the row's menu below its page cell, on its first item; the
    // Menu key as the window system may deliver it, a context menu event, opens no second one.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_F10, Qt::ShiftModifier},
                                                              {Qt::Key_Menu, Qt::NoModifier}};
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(&table, key, modifiers);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr) << key;
        EXPECT_EQ(itemTexts(menu), (QStringList{"Open Page", "Copy Page URL"}));
        EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
        EXPECT_EQ(menu->pos().y(), table.viewport()->mapToGlobal(table.visualRect(pageCell).bottomLeft()).y());
        QContextMenuEvent fromWindowSystem(QContextMenuEvent::Keyboard, QPoint(2, 2), table.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&table, &fromWindowSystem);
        EXPECT_EQ(openMenu(), menu);
        const auto menus = table.findChildren<QMenu*>();
        EXPECT_EQ(std::count_if(menus.begin(), menus.end(), [](const QMenu* shown) { return shown->isVisible(); }), 1);
        ASSERT_TRUE(closeMenu());
    }

    // Return on the first item opens the page; the second copies its address, as the button does.
    QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(openMenu(), nullptr);
    QTest::keyClick(openMenu(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() == nullptr; }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://www.example.com/a")});
    QApplication::clipboard()->setText("earlier");
    QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(openMenu(), nullptr);
    QTest::keyClick(openMenu(), Qt::Key_Down);
    QTest::keyClick(openMenu(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return openMenu() == nullptr; }));
    EXPECT_EQ(clipboardText(), "https://www.example.com/a");
    EXPECT_TRUE(table.didCopy(0));

    // A row without a page has no buttons, and no menu.
    QTest::keyClick(&table, Qt::Key_Down);
    ASSERT_EQ(table.currentIndex().row(), 1);
    EXPECT_FALSE(table.rowsModel()->index(1, BulkRowsModel::pageColumn).data(Qt::AccessibleTextRole).isValid());
    QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
    QTest::qWait(20);
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(opened.size(), 1u);
}

namespace {

std::vector<BulkTableRow> waitingRows(int count) {
    std::vector<BulkTableRow> rows;
    for (int index = 0; index < count; ++index)
        rows.push_back({sheetRow(index, "v" + std::to_string(index) + ".mov"), BulkRowState::waiting(), {}});
    return rows;
}

std::vector<std::pair<int, int>> changedRuns(const QSignalSpy& spy) {
    std::vector<std::pair<int, int>> runs;
    for (const auto& signal : spy) runs.emplace_back(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
    return runs;
}

} // namespace

TEST(BulkRowsModel, LooksOnlyAtTheChangedRowsItIsToldOfAndSignalsTheirRuns) {
    BulkRowsModel model;
    auto rows = waitingRows(8);
    model.setRows(rows, BulkRowsChange{0, 10, {}});
    rows[1].state = BulkRowState::preparing();
    rows[2].duration = 12;
    rows[5].state = BulkRowState::published(location("v5"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows(rows, BulkRowsChange{10, 11, {1, 2, 5}});
    EXPECT_EQ(changedRuns(changed), (std::vector<std::pair<int, int>>{{1, 2}, {5, 5}}));
    EXPECT_EQ(model.at(2).duration, 12);
    EXPECT_EQ(model.spinningRows(), 1);

    // A change from other rows than those shown is no guide: every row is compared.
    rows[7].state = BulkRowState::stopping();
    changed.clear();
    model.setRows(rows, BulkRowsChange{99, 12, {}});
    EXPECT_EQ(changedRuns(changed), (std::vector<std::pair<int, int>>{{7, 7}}));
    EXPECT_EQ(model.spinningRows(), 2);
}

TEST(BulkRowsModel, ALongListComesInBatchesReadAsTheyAreThen) {
    BulkRowsModel model;
    const int count = BulkRowsModel::fillBatch * 2 + 10;
    auto rows = waitingRows(count);
    model.setRowSource([&] { return &rows; });
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setRows(rows, BulkRowsChange{0, 1, {}});
    EXPECT_EQ(model.rowCount(), BulkRowsModel::fillBatch);
    EXPECT_EQ(model.pendingRows(), count - BulkRowsModel::fillBatch);

    // A change while the list comes: a shown row is brought up to date now, a later one comes as it is.
    rows[3].state = BulkRowState::preparing();
    rows[count - 1].state = BulkRowState::published(location("last"));
    model.setRows(rows, BulkRowsChange{1, 2, {3, static_cast<std::size_t>(count - 1)}});
    EXPECT_EQ(model.at(3).state, BulkRowState::preparing());
    ASSERT_TRUE(processUntil([&] { return model.pendingRows() == 0; }));
    EXPECT_EQ(model.rowCount(), count);
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(model.at(count - 1).state, BulkRowState::published(location("last")));
    for (int row = 0; row < count; ++row) ASSERT_EQ(model.at(row).id(), row);

    // Without a source, the list comes at once.
    BulkRowsModel whole;
    whole.setRows(rows);
    EXPECT_EQ(whole.rowCount(), count);
}

TEST(BulkRowsTable, ColumnsStartAtTheirIdealWidthsAndStayWithinTheirBounds) {
    SteppedClock clock;
    BulkRowsTable table(PageActions{[](const QUrl&) {}, steppedClock(clock)});
    table.resize(1100, 300);
    table.show();
    QHeaderView* header = table.horizontalHeader();
    EXPECT_EQ(header->sectionSize(BulkRowsModel::rowColumn), 36);
    EXPECT_EQ(header->sectionSize(BulkRowsModel::fileColumn), 190);
    EXPECT_EQ(header->sectionSize(BulkRowsModel::durationColumn), 70);
    EXPECT_EQ(header->sectionSize(BulkRowsModel::pageColumn), 48);
    // A drag past a bound stops at it; a column without a maximum grows as far as it is dragged.
    const std::tuple<int, int, int> drags[] = {
        {BulkRowsModel::rowColumn, 10, 32},      {BulkRowsModel::rowColumn, 100, 48},
        {BulkRowsModel::durationColumn, 20, 56}, {BulkRowsModel::durationColumn, 400, 90},
        {BulkRowsModel::fileColumn, 50, 120},    {BulkRowsModel::fileColumn, 600, 600},
        {BulkRowsModel::titleColumn, 40, 90},    {BulkRowsModel::referenceColumn, 69, 70},
    };
    for (const auto& [column, dragged, kept] : drags) {
        header->resizeSection(column, dragged);
        EXPECT_EQ(header->sectionSize(column), kept) << column << " dragged to " << dragged;
    }
    // The status column takes the room that is left, and no less than its minimum: wider columns
    // make the table scroll instead.
    const auto others = [&] {
        int width = 0;
        for (int column = 0; column < header->count(); ++column)
            if (column != BulkRowsModel::statusColumn) width += header->sectionSize(column);
        return width;
    };
    header->resizeSection(BulkRowsModel::fileColumn, 190);
    EXPECT_EQ(header->sectionSize(BulkRowsModel::statusColumn), header->width() - others());
    EXPECT_GT(header->sectionSize(BulkRowsModel::statusColumn), 270);
    header->resizeSection(BulkRowsModel::fileColumn, 900);
    EXPECT_EQ(header->sectionSize(BulkRowsModel::statusColumn), 200);
    header->resizeSection(BulkRowsModel::fileColumn, 190);
    table.resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(BulkRowsModel::statusColumn), 200) << "a narrow window keeps the minimum too";
    table.resize(1400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(BulkRowsModel::statusColumn), header->width() - others());
}

TEST(BulkRowsTable, PaintsWhatItsRowsPreparedAndPreparesARowAgainOnlyWhenItOrItsWidthChanges) {
    using Stage = JobProgress::Stage;
    const auto rowsWith = [](const std::vector<BulkRowState>& states) {
        std::vector<BulkTableRow> rows;
        for (std::size_t i = 0; i < states.size(); ++i) {
            const std::string name = "a-rather-long-name-of-the-clip-number-" + std::to_string(i) + ".mov";
            rows.push_back({sheetRow(static_cast<std::int64_t>(i), name), states[i], 61.0 + static_cast<double>(i)});
        }
        return rows;
    };
    const std::string failure(160, 'x');
    const std::vector<BulkRowState> before{
        BulkRowState::waiting(), BulkRowState::uploading(stage(Stage::uploading, 0.3)), BulkRowState::waiting(),
        BulkRowState::published(location("harbour")), BulkRowState::waiting()};
    std::vector<BulkRowState> after = before;
    after[1] = BulkRowState::uploading(stage(Stage::uploading, 0.8, 48'000'000));
    after[2] = BulkRowState::failed("The upload failed: " + failure);
    SteppedClock clock;
    const auto made = [&](const std::vector<BulkRowState>& states) {
        auto table = std::make_unique<BulkRowsTable>(PageActions{[](const QUrl&) {}, steppedClock(clock)});
        table->resize(900, 300);
        table->setRows(rowsWith(states));
        table->show();
        return table;
    };

    // A table whose rows and widths changed after it was drawn draws what a new one draws.
    const auto changed = made(before);
    changed->grab();
    changed->setRows(rowsWith(after));
    changed->horizontalHeader()->resizeSection(BulkRowsModel::fileColumn, 130);
    const auto fresh = made(after);
    fresh->horizontalHeader()->resizeSection(BulkRowsModel::fileColumn, 130);
    ASSERT_EQ(changed->horizontalHeader()->sectionSize(BulkRowsModel::statusColumn),
              fresh->horizontalHeader()->sectionSize(BulkRowsModel::statusColumn));
    EXPECT_EQ(changed->grab().toImage(), fresh->grab().toImage());
    EXPECT_NE(made(before)->grab().toImage(), fresh->grab().toImage()) << "the change shows";

    // Drawing again prepares nothing; a changed row prepares its own cells, and only those.
    const std::int64_t prepared = changed->preparedCells();
    changed->grab();
    EXPECT_EQ(changed->preparedCells(), prepared);
    after[4] = BulkRowState::notFinished();
    changed->setRows(rowsWith(after));
    changed->grab();
    EXPECT_EQ(changed->preparedCells(), prepared + BulkRowsModel::statusColumn + 1);
}
