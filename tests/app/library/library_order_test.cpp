#include "library/library_order.h"
#include "library/library_selection.h"
#include "library_entries.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

// The folders in `order`, sorted by the comparison and by the list's sort of places, which
// must agree, over every entry and over every other one.
std::vector<std::string> sortedFolders(LibraryOrder order, std::vector<LibraryEntry> entries) {
    for (const std::size_t step : {1u, 2u}) {
        std::vector<std::size_t> places;
        for (std::size_t place = 0; place < entries.size(); place += step) places.push_back(place);
        std::vector<std::string> byPlaces;
        for (const std::size_t place : sortedPlaces(order, entries, places)) byPlaces.push_back(entries[place].folder);
        std::vector<LibraryEntry> some;
        for (const std::size_t place : places) some.push_back(entries[place]);
        std::sort(some.begin(), some.end(),
                  [order](const LibraryEntry& a, const LibraryEntry& b) { return areInIncreasingOrder(order, a, b); });
        std::vector<std::string> byComparison;
        for (const auto& entry : some) byComparison.push_back(entry.folder);
        EXPECT_EQ(byPlaces, byComparison) << "every " << step;
    }
    std::sort(entries.begin(), entries.end(),
              [order](const LibraryEntry& a, const LibraryEntry& b) { return areInIncreasingOrder(order, a, b); });
    std::vector<std::string> folders;
    for (const auto& entry : entries) folders.push_back(entry.folder);
    return folders;
}

using LibraryOrderTest = EnglishLocaleTest;

} // namespace

TEST_F(LibraryOrderTest, RawValuesAndTitles) {
    const std::pair<std::string, std::optional<LibraryOrder>> cases[] = {
        {"newest", LibraryOrder::newest}, {"oldest", LibraryOrder::oldest}, {"title", LibraryOrder::title},
        {"Newest", std::nullopt},         {"Title", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& [text, order] : cases) EXPECT_EQ(parseLibraryOrder(text), order) << text;
    for (const auto order : allLibraryOrders) EXPECT_EQ(parseLibraryOrder(toString(order)), order);
    EXPECT_EQ(title(LibraryOrder::newest), "Newest First");
    EXPECT_EQ(title(LibraryOrder::oldest), "Oldest First");
    EXPECT_EQ(title(LibraryOrder::title), "Title");
}

TEST_F(LibraryOrderTest, DateOrdersPutUndatedEntriesLastAndBreakTiesByFolder) {
    const std::vector entries{
        validEntry("b-same", videoRecord("B", Visibility::public_, "2025-02-01T00:00:00Z")),
        libraryEntry("a-unreadable", Metadata::unreadable("bad json")),
        validEntry("early", videoRecord("E", Visibility::public_, "2024-01-01T00:00:00Z")),
        libraryEntry("0-missing", Metadata::missing()),
        validEntry("a-same", videoRecord("A", Visibility::public_, "2025-02-01T00:00:00Z")),
        validEntry("late", videoRecord("L", Visibility::public_, "2026-01-01T00:00:00Z")),
    };
    EXPECT_EQ(sortedFolders(LibraryOrder::newest, entries),
              (std::vector<std::string>{"late", "a-same", "b-same", "early", "0-missing", "a-unreadable"}));
    EXPECT_EQ(sortedFolders(LibraryOrder::oldest, entries),
              (std::vector<std::string>{"early", "a-same", "b-same", "late", "0-missing", "a-unreadable"}));
    for (const auto order : allLibraryOrders)
        for (const auto& entry : entries) EXPECT_FALSE(areInIncreasingOrder(order, entry, entry)) << entry.folder;
    EXPECT_EQ(compare(LibraryOrder::newest, entries[1], entries[3]), std::weak_ordering::equivalent);
}

TEST_F(LibraryOrderTest, TitleOrderIgnoresCaseComparesNumbersByValueAndFallsBackToTheFolder) {
    const std::vector entries{
        validEntry("v10", videoRecord("Video 10")),  validEntry("v2", videoRecord("Video 2")),
        validEntry("lower", videoRecord("apple")),   validEntry("upper", videoRecord("Apple")),
        validEntry("banana", videoRecord("")), // sorts by its folder name
        validEntry("cherry", videoRecord("Cherry")),
    };
    EXPECT_EQ(sortedFolders(LibraryOrder::title, entries),
              (std::vector<std::string>{"lower", "upper", "banana", "cherry", "v2", "v10"}));
    EXPECT_EQ(compare(LibraryOrder::title, entries[2], entries[3]), std::weak_ordering::equivalent);
}

TEST_F(LibraryOrderTest, NewestCompleteEntry) {
    EXPECT_FALSE(newestCompleteEntry({}));
    EXPECT_FALSE(newestCompleteEntry({validEntry("half", videoRecord("H"), false)}));
    EXPECT_EQ(
        newestCompleteEntry({libraryEntry("b", Metadata::missing()), libraryEntry("a", Metadata::unreadable("?"))})
            ->folder,
        "a");
    const std::vector entries{
        libraryEntry("0-missing", Metadata::missing()),
        validEntry("newer-but-incomplete", videoRecord("N", Visibility::public_, "2027-01-01T00:00:00Z"), false),
        validEntry("old", videoRecord("O", Visibility::public_, "2024-01-01T00:00:00Z")),
        validEntry("new", videoRecord("N", Visibility::public_, "2026-01-01T00:00:00Z")),
    };
    EXPECT_EQ(newestCompleteEntry(entries)->folder, "new");
}

TEST(LibrarySelection, ExtendAddsTheRangeFromTheAnchorOrStartsOver) {
    const std::vector<std::string> shown{"a/", "b/", "c/", "d/", "e/", "f/", "g/"};
    LibrarySelection selection{{"f/", "x/"}, "f/"};
    selection.extend("c/", shown);
    EXPECT_EQ(selection, (LibrarySelection{{"c/", "d/", "e/", "f/", "x/"}, "f/"}));
    selection.extend("g/", shown);
    EXPECT_EQ(selection, (LibrarySelection{{"c/", "d/", "e/", "f/", "g/", "x/"}, "f/"}));

    const struct {
        LibrarySelection before;
        std::vector<std::string> shown;
    } startsOver[] = {
        {{{"a/"}, std::nullopt}, shown}, // no anchor
        {{{"a/", "z/"}, "z/"}, shown},   // the anchor is filtered out
        {{{"a/"}, "a/"}, {}},            // nothing shown
        {{{"a/"}, "a/"}, {"a/", "b/"}},  // the id is not shown
    };
    for (const auto& [before, list] : startsOver) {
        auto after = before;
        after.extend("c/", list);
        EXPECT_EQ(after, (LibrarySelection{{"c/"}, "c/"}));
    }
}

TEST(LibrarySelection, EqualityComparesTheAnchor) {
    EXPECT_EQ((LibrarySelection{{"a/", "b/"}, std::nullopt}), (LibrarySelection{{"b/", "a/"}, std::nullopt}));
    EXPECT_NE((LibrarySelection{{"a/"}, std::nullopt}), (LibrarySelection{{"a/"}, "a/"}));
}
