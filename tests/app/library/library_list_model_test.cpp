#include "common/keyed_row_model.h"
#include "library/library_list_model.h"
#include "library_model_fixture.h"

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPersistentModelIndex>

#include <sstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
using MetadataFile = LibraryEntry::MetadataFile;
using Strings = std::vector<std::string>;

namespace {

// The row signals of a model, in the order they came: "inserted 0-2", "removed 1-1",
// "changed 3-4" (with " [decoration]" when only that role changed), "layout", "moved",
// "reset". A dataChanged that does not span every column is a failure.
class SignalLog {
public:
    explicit SignalLog(QAbstractItemModel& model) {
        const auto rows = [](const char* what, int first, int last) {
            return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last);
        };
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &context_,
            [=, this](const QModelIndex&, int first, int last) { log_.push_back(rows("inserted", first, last)); });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &context_,
            [=, this](const QModelIndex&, int first, int last) { log_.push_back(rows("removed", first, last)); });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &context_,
            [=, &model, this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                EXPECT_EQ(topLeft.column(), 0);
                EXPECT_EQ(bottomRight.column(), model.columnCount() - 1);
                auto entry = rows("changed", topLeft.row(), bottomRight.row());
                if (roles == QList<int>{Qt::DecorationRole})
                    entry += " [decoration]";
                else
                    EXPECT_TRUE(roles.isEmpty());
                log_.push_back(entry);
            });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_, [this] { log_.push_back("layout"); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context_, [this] { log_.push_back("moved"); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, [this] { log_.push_back("reset"); });
    }
    // What came since the last call.
    Strings take() { return std::exchange(log_, {}); }

private:
    QObject context_;
    Strings log_;
};

// Collects the warnings of QAbstractItemModelTester while it lives; other messages pass on.
class ContractWarnings {
public:
    ContractWarnings() {
        messages().clear();
        previous_ = qInstallMessageHandler(&record);
    }
    ~ContractWarnings() { qInstallMessageHandler(previous_); }
    static Strings& messages() {
        static Strings collected;
        return collected;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && std::string_view(context.category).starts_with("qt.modeltest"))
            messages().push_back(message.toStdString());
        else if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

// --- The keyed rows ---

struct Item {
    std::string key;
    int value = 0;
    bool operator==(const Item&) const = default;
};

// "a1 b2": the item a with value 1, then b with 2.
std::vector<Item> items(const std::string& text) {
    std::vector<Item> made;
    std::istringstream words(text);
    for (std::string word; words >> word;) made.push_back({word.substr(0, 1), std::stoi(word.substr(1))});
    return made;
}

std::string text(const std::vector<Item>& rows) {
    std::string made;
    for (const auto& row : rows) made += (made.empty() ? "" : " ") + row.key + std::to_string(row.value);
    return made;
}

// A table of two columns: the key and the value.
class ItemTable : public KeyedRowModel<Item, std::string, QAbstractTableModel> {
public:
    ItemTable() : KeyedRowModel([](const Item& item) { return item.key; }) {}
    using KeyedRowModel::setRow;
    using KeyedRowModel::setRows;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
        const auto& item = at(index.row());
        return index.column() == 0 ? QVariant(QString::fromStdString(item.key)) : QVariant(item.value);
    }
};

class KeyedRows : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(ContractWarnings::messages(), Strings{}); }
    // Whether every row is found by its key, and no other key is.
    void expectIndexed() {
        for (int row = 0; row < table.size(); ++row) EXPECT_EQ(table.indexOf(table.at(row).key), row);
        EXPECT_EQ(table.indexOf("?"), std::nullopt);
    }

    ContractWarnings warnings;
    ItemTable table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Warning};
    SignalLog log{table};
};

TEST_F(KeyedRows, AppliesEachChangeWithTheFewestRowSignals) {
    struct Case {
        std::string from, to;
        Strings signals;
        std::string rows; // the rows after, when not `to`
    };
    const Case cases[] = {
        {"a1 b1 c1", "a1 b1 c1", {}},
        {"b1 c1", "a1 b1 c1", {"inserted 0-0"}},
        {"a1 d1", "a1 b1 c1 d1", {"inserted 1-2"}},
        {"a1", "a1 b1 c1", {"inserted 1-2"}},
        {"", "a1 b1", {"inserted 0-1"}},
        {"b1 d1", "a1 b1 c1 d1 e1", {"inserted 0-0", "inserted 2-2", "inserted 4-4"}},
        {"a1 b1 c1 d1 e1 f1", "a1 d1", {"removed 1-2", "removed 2-3"}},
        {"a1 b1", "", {"removed 0-1"}},
        {"a1 b1", "c1 d1", {"removed 0-1", "inserted 0-1"}},
        {"a1 b1 c1 d1", "a2 b2 c1 d2", {"changed 0-1", "changed 3-3"}},
        {"a1 b1 c1", "a2 x1 b2 c1", {"changed 0-0", "inserted 1-1", "changed 2-2"}},
        {"a1 b1 c1", "c1 a1 b1", {"layout"}},
        {"a1 b1 c1", "c2 b1 a1", {"layout", "changed 0-0"}},
        {"a1 b1 c1 d1", "d1 x1 b2", {"removed 0-0", "removed 1-1", "layout", "inserted 1-1", "changed 2-2"}},
        // A key given twice keeps its first row.
        {"a1", "b1 a2 b2 c1 a3", {"inserted 0-0", "changed 1-1", "inserted 2-2"}, "b1 a2 c1"},
        {"", "a1 a2", {"inserted 0-0"}, "a1"},
    };
    for (const auto& c : cases) {
        table.setRows(items(c.from));
        log.take();
        table.setRows(items(c.to));
        EXPECT_EQ(log.take(), c.signals) << c.from << " -> " << c.to;
        EXPECT_EQ(text(table.rows()), c.rows.empty() ? c.to : c.rows) << c.from << " -> " << c.to;
        expectIndexed();
    }
}

TEST_F(KeyedRows, AReorderCarriesPersistentIndexesToTheirRows) {
    table.setRows(items("a1 b1 c1 d1"));
    const QPersistentModelIndex c(table.index(2, 1));
    const QPersistentModelIndex a(table.index(0, 0));
    log.take();
    table.setRows(items("c1 x1 d1 a1")); // b removed, x inserted, the rest reordered
    EXPECT_EQ(log.take(), (Strings{"removed 1-1", "layout", "inserted 1-1"}));
    EXPECT_EQ(c.row(), 0);
    EXPECT_EQ(c.column(), 1);
    EXPECT_EQ(a.row(), 3);
    EXPECT_EQ(a.data().toString(), "a");
}

namespace {

// A row that holds a token, so that a test counts the rows still alive.
struct HeldRow {
    std::string key;
    std::shared_ptr<int> token;
    bool operator==(const HeldRow&) const = default;
};

class HeldRows : public KeyedRowModel<HeldRow, std::string> {
public:
    HeldRows() : KeyedRowModel([](const HeldRow& row) { return row.key; }) {}
    ~HeldRows() override { releaseRowsGradually(100); }
    using KeyedRowModel::appendRows;
    using KeyedRowModel::setRows;
    QVariant data(const QModelIndex&, int) const override { return {}; }
};

} // namespace

TEST(KeyedRowRelease, ADestroyedModelFreesItsRowsAPartPerTurnAndAllOfThem) {
    const auto token = std::make_shared<int>(0);
    auto model = std::make_unique<HeldRows>();
    std::vector<HeldRow> rows;
    for (int i = 0; i < 1'000; ++i) rows.push_back({"r" + std::to_string(i), token});
    model->setRows(std::vector<HeldRow>(rows.begin(), rows.begin() + 600));
    model->appendRows(std::vector<HeldRow>(rows.begin() + 600, rows.end()));
    rows.clear();
    ASSERT_EQ(token.use_count(), 1'001);

    model.reset();
    EXPECT_EQ(token.use_count(), 1'001) << "nothing is freed in the destructor's own turn";
    // Each turn of the event loop frees one part at most, until every row is gone.
    QElapsedTimer clock;
    clock.start();
    int turnsThatFreed = 0;
    while (token.use_count() > 1 && clock.elapsed() < 20'000) {
        const auto before = token.use_count();
        QCoreApplication::processEvents();
        EXPECT_LE(before - token.use_count(), 100);
        if (token.use_count() < before) ++turnsThatFreed;
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(turnsThatFreed, 10);
}

TEST_F(KeyedRows, SettingOneRowChangesItOrReplacesItsKey) {
    table.setRows(items("a1 b1 c1"));
    log.take();
    table.setRow(1, {"b", 2});
    table.setRow(1, {"b", 2});
    EXPECT_EQ(log.take(), (Strings{"changed 1-1"}));
    table.setRow(1, {"z", 1});
    EXPECT_EQ(log.take(), (Strings{"removed 1-1", "inserted 1-1"}));
    table.setRow(1, {"a", 5}); // a duplicate of the first row: dropped
    EXPECT_EQ(log.take(), (Strings{"removed 1-1"}));
    EXPECT_EQ(text(table.rows()), "a1 c1");
    expectIndexed();
}

// --- The library's list model ---

class LibraryList : public LibraryModelTest {
protected:
    void SetUp() override {
        state.folders["a"] = videoFolder("a", "poster-a.jpg");
        state.folders["b"] = videoFolder("b");
        state.folders["c"] = videoFolder("c", "poster-c.jpg");
        make();
        list = std::make_unique<LibraryListModel>(model.get());
        tester = std::make_unique<QAbstractItemModelTester>(list.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        log = std::make_unique<SignalLog>(*list);
    }
    void TearDown() override { EXPECT_EQ(ContractWarnings::messages(), Strings{}); }

    Strings titles() const {
        Strings shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown.push_back(list->data(list->index(row), Qt::DisplayRole).toString().toStdString());
        return shown;
    }
    QVariant decoration(const std::string& folder) const {
        const auto row = list->row(entryOf(folder));
        EXPECT_TRUE(row) << folder;
        return row ? list->data(list->index(*row), Qt::DecorationRole) : QVariant();
    }
    void retitle(const std::string& folder, const std::string& title) {
        service->withState([&](auto& s) {
            auto record = *s.folders.at(folder).metadataFile.record();
            record.details = VideoDetails::make(title, std::nullopt, std::nullopt, Visibility::public_);
            s.folders.at(folder).metadataFile = MetadataFile::valid(record);
        });
    }
    std::int64_t posterReads() const { return service->state().posterReads; }

    ContractWarnings warnings;
    std::unique_ptr<LibraryListModel> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<SignalLog> log;
};

TEST_F(LibraryList, RowsFollowTheListingInPlace) {
    EXPECT_EQ(list->rowCount(), 0);
    refreshAndWait();
    EXPECT_EQ(log->take(), (Strings{"inserted 0-2"}));
    EXPECT_EQ(titles(), (Strings{"Video a", "Video b", "Video c"}));
    const auto* second = list->data(list->index(1), LibraryListModel::EntryRole).value<const LibraryEntry*>();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, entryOf("b"));
    EXPECT_EQ(list->entry(2), entryOf("c"));

    retitle("b", "Renamed");
    refreshAndWait();
    EXPECT_EQ(log->take(), (Strings{"changed 1-1"}));
    EXPECT_EQ(titles(), (Strings{"Video a", "Renamed", "Video c"}));

    service->withState([](auto& s) {
        s.folders.erase("a");
        s.folders["d"] = videoFolder("d");
    });
    refreshAndWait();
    EXPECT_EQ(log->take(), (Strings{"removed 0-0", "inserted 2-2"}));
    EXPECT_EQ(titles(), (Strings{"Renamed", "Video c", "Video d"}));

    model->reload(); // the listing is gone until the read ends
    EXPECT_EQ(log->take(), (Strings{"removed 0-2"}));
}

TEST_F(LibraryList, OrderAndFilterApplyInPlace) {
    retitle("a", "Zebra");
    refreshAndWait();
    log->take();
    list->setOrder(LibraryOrder::title);
    EXPECT_EQ(log->take(), (Strings{"layout"}));
    EXPECT_EQ(titles(), (Strings{"Video b", "Video c", "Zebra"}));

    list->setFilter(LibraryFilter{.query = " video "});
    EXPECT_EQ(log->take(), (Strings{"removed 2-2"}));
    list->setFilter(LibraryFilter{.query = " video "});
    list->setOrder(LibraryOrder::title);
    EXPECT_EQ(log->take(), Strings{});

    list->setOrder(std::nullopt);
    list->setFilter({});
    EXPECT_EQ(log->take(), (Strings{"inserted 0-0"}));
    EXPECT_EQ(titles(), (Strings{"Zebra", "Video b", "Video c"}));
}

TEST_F(LibraryList, AThumbnailAskedForArrivesAsADecorationChangeOfItsRowWhereverItMoved) {
    refreshAndWait();
    log->take();
    waits.hold();
    const auto waited = waits.count();
    EXPECT_FALSE(decoration("c").isValid());
    EXPECT_FALSE(decoration("c").isValid());            // already loading
    list->setFilter(LibraryFilter{.query = "Video c"}); // c moves up to the first row
    EXPECT_EQ(log->take(), (Strings{"removed 0-1"}));
    openWait(waited + 1);
    Strings arrived;
    ASSERT_TRUE(processUntil([&] {
        arrived = log->take();
        return !arrived.empty();
    }));
    EXPECT_EQ(arrived, (Strings{"changed 0-0 [decoration]"}));
    const auto image = decoration("c");
    ASSERT_EQ(image.typeId(), QMetaType::QImage);
    EXPECT_EQ(image.value<QImage>().size(), QSize(560, 315));
    EXPECT_EQ(posterReads(), 1);
}

TEST_F(LibraryList, ARowThatLeftTheScreenDropsItsLoadAndAsksAgainWhenItComesBack) {
    refreshAndWait();
    log->take();
    waits.hold();
    const auto waited = waits.count();
    EXPECT_FALSE(decoration("a").isValid());
    ASSERT_TRUE(processUntil([&] { return waits.count() == waited + 1; }));
    const int row = *list->row(entryOf("a"));
    list->setRowsOnScreen(row + 1, row + 2);
    EXPECT_FALSE(list->isLoadingThumbnails());
    // The dropped load's wait ends with its cancellation, which reaches it on the core pool.
    ASSERT_TRUE(processUntil([&] { return waits.pending() == 0; }));
    waits.release();
    processFor(50ms);
    EXPECT_EQ(posterReads(), 0);
    EXPECT_EQ(log->take(), Strings{});

    list->setRowsOnScreen(row, row + 2);
    EXPECT_FALSE(decoration("a").isValid());
    ASSERT_TRUE(processUntil([&] { return decoration("a").isValid(); }));
    EXPECT_EQ(posterReads(), 1);
}

TEST_F(LibraryList, AnEntryWithoutAPosterShowsNoneAndLoadsNothing) {
    refreshAndWait();
    log->take();
    EXPECT_FALSE(decoration("b").isValid());
    processFor(100ms);
    EXPECT_EQ(posterReads(), 0);
    EXPECT_EQ(log->take(), Strings{});
}

TEST_F(LibraryList, AFailedLoadIsTriedAgainOnlyAfterTheListingChanges) {
    refreshAndWait();
    log->take();
    service->withState([](auto& s) { s.folders["a"].posterFiles.clear(); });
    EXPECT_FALSE(decoration("a").isValid());
    // A second caller shares the load and is answered after the list model.
    bool answered = false;
    model->thumbnail(entryOf("a"), [&](auto) { answered = true; });
    ASSERT_TRUE(processUntil([&] { return answered; }));
    EXPECT_FALSE(decoration("a").isValid());
    processFor(50ms);
    EXPECT_EQ(posterReads(), 1);
    EXPECT_EQ(log->take(), Strings{});

    service->withState([](auto& s) { s.folders["a"].posterFiles["poster-a.jpg"] = placeholderPosterJPEG(0.2); });
    retitle("b", "Renamed");
    refreshAndWait();
    EXPECT_EQ(log->take(), (Strings{"changed 1-1"}));
    EXPECT_FALSE(decoration("a").isValid());
    ASSERT_TRUE(processUntil([&] { return decoration("a").isValid(); }));
    EXPECT_EQ(log->take(), (Strings{"changed 0-0 [decoration]"}));
    EXPECT_EQ(posterReads(), 2);
}

TEST_F(LibraryList, ALongListFillsAnEmptyModelAPartPerTurnAndAChangeMeanwhileAppliesWhole) {
    const int count = 2 * LibraryListModel::insertionBatch + LibraryListModel::insertionBatch / 2;
    const auto name = [](int index) {
        std::string digits = std::to_string(index);
        return "v" + std::string(4 - digits.size(), '0') + digits;
    };
    configuration.latency = 0ms;
    state.folders.clear();
    for (int index = 0; index < count; ++index) state.folders[name(index)] = videoFolder(name(index));
    for (const bool changeMeanwhile : {false, true}) {
        SCOPED_TRACE(changeMeanwhile ? "filtered while filling" : "filled");
        make();
        list = std::make_unique<LibraryListModel>(model.get());
        tester = std::make_unique<QAbstractItemModelTester>(list.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        log = std::make_unique<SignalLog>(*list);
        list->setOrder(LibraryOrder::title);
        // What the model holds when the listing arrives, before the event loop turns again.
        const int first = LibraryListModel::firstBatch;
        std::optional<std::pair<int, bool>> atListing;
        QObject::connect(model.get(), &LibraryModel::listingChanged, list.get(), [&] {
            if (!model->listing() || atListing) return;
            atListing = std::pair(list->rowCount(), list->isFilling());
            if (changeMeanwhile) list->setFilter(LibraryFilter{.query = "Video v1"});
        });
        refreshAndWait();
        EXPECT_EQ(atListing, std::pair(first, true));
        if (changeMeanwhile) {
            // "Video v1" is v1000 to v1999.
            EXPECT_FALSE(list->isFilling());
            processFor(20ms);
            ASSERT_EQ(list->rowCount(), 1000);
            EXPECT_EQ(list->entry(0).folder, name(1000));
            EXPECT_EQ(list->entry(999).folder, name(1999));
            EXPECT_EQ(log->take(), (Strings{"inserted 0-199", "removed 0-199", "inserted 0-999"}));
            continue;
        }
        ASSERT_TRUE(processUntil([&] { return !list->isFilling(); }));
        EXPECT_EQ(log->take(),
                  (Strings{"inserted 0-199", "inserted 200-1199", "inserted 1200-2199", "inserted 2200-2499"}));
        ASSERT_EQ(list->rowCount(), count);
        for (int row = 0; row < count; ++row) {
            ASSERT_EQ(list->entry(row).folder, name(row)) << row;
            ASSERT_EQ(list->row(list->entry(row)), row);
        }
    }
}

} // namespace
