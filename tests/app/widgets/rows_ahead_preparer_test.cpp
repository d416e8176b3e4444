// A table's rows near the screen prepared between frames: which rows, and when the rows on
// screen are all there.
#include "support/app/event_loop.h"
#include "widgets/prepared_cells.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <set>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

TEST(RowsAheadPreparer, TellsWhenTheRowsOnScreenArePrepared) {
    QStandardItemModel model(300, 2);
    QTableView table;
    table.setModel(&model);
    table.resize(400, 300);
    std::set<int> prepared;
    auto* ahead = new RowsAheadPreparer(&table, [&](int row) { return prepared.insert(row).second; });
    const auto shownArePrepared = [&] {
        const auto shown = shownRows(&table);
        if (!shown) return false;
        for (int row = shown->first; row <= shown->second; ++row)
            if (!prepared.contains(row)) return false;
        return true;
    };

    // Turns that come before the table shows prepare nothing, and its screen is still to come.
    model.insertRows(0, 1);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(prepared.empty());
    EXPECT_TRUE(ahead->isPreparingShownRows());

    table.show();
    EXPECT_TRUE(ahead->isPreparingShownRows());
    ASSERT_TRUE(processUntil([&] { return !ahead->isPreparingShownRows(); }));
    EXPECT_TRUE(shownArePrepared());
    // A turn prepares at most a few rows: the screen took several.
    EXPECT_GT(shownRows(&table)->second - shownRows(&table)->first + 1, RowsAheadPreparer::rowsPerTurn);

    // A scroll leaves the new screen to prepare, over the next turns.
    table.verticalScrollBar()->setValue(150);
    EXPECT_TRUE(ahead->isPreparingShownRows());
    EXPECT_FALSE(shownArePrepared());
    ASSERT_TRUE(processUntil([&] { return !ahead->isPreparingShownRows(); }));
    EXPECT_TRUE(shownArePrepared());

    // A table without rows has none to prepare.
    model.removeRows(0, model.rowCount());
    EXPECT_TRUE(ahead->isPreparingShownRows());
    ASSERT_TRUE(processUntil([&] { return !ahead->isPreparingShownRows(); }));
}

} // namespace
