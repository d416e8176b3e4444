#include "library/library_order.h"

#include "common/text.h"
#include "platform/unicode.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace Quarlo {

namespace {

std::optional<std::chrono::system_clock::time_point> createdDate(const LibraryEntry& entry) {
    const auto* record = entry.metadataFile.record();
    if (!record) return std::nullopt;
    return record->created;
}

} // namespace

std::string_view toString(LibraryOrder order) {
    switch (order) {
    case LibraryOrder::newest: return "newest";
    case LibraryOrder::oldest: return "oldest";
    case LibraryOrder::title: return "title";
    }
    return "newest";
}

std::optional<LibraryOrder> parseLibraryOrder(std::string_view text) {
    for (const auto order : allLibraryOrders)
        if (toString(order) == text) return order;
    return std::nullopt;
}

std::string title(LibraryOrder order) {
    const char* text = "Newest First";
    if (order == LibraryOrder::oldest) text = "Oldest First";
    if (order == LibraryOrder::title) text = "Title";
    return modelText(text);
}

namespace {

// What an order reads of an entry: its title for the title order, else its date.
struct OrderKey {
    std::optional<std::chrono::system_clock::time_point> date;
    std::string title;
};

OrderKey orderKey(LibraryOrder order, const LibraryEntry& entry) {
    if (order == LibraryOrder::title) return {std::nullopt, entry.displayTitle()};
    return {createdDate(entry), {}};
}

// The locale whose collation orders titles; only the title order needs it.
std::string collationLocale(LibraryOrder order) {
    return order == LibraryOrder::title ? QLocale().name().toStdString() : std::string();
}

std::weak_ordering compareKeys(LibraryOrder order, const OrderKey& left, const OrderKey& right,
                               const std::string& locale) {
    if (order == LibraryOrder::title) {
        const int result = QuarloCore::localizedStandardCompare(left.title, right.title, locale);
        return result < 0   ? std::weak_ordering::less
               : result > 0 ? std::weak_ordering::greater
                            : std::weak_ordering::equivalent;
    }
    if (left.date && right.date)
        return order == LibraryOrder::oldest ? std::weak_order(*left.date, *right.date)
                                             : std::weak_order(*right.date, *left.date);
    if (left.date) return std::weak_ordering::less;
    if (right.date) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

} // namespace

std::weak_ordering compare(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right) {
    return compareKeys(order, orderKey(order, left), orderKey(order, right), collationLocale(order));
}

bool areInIncreasingOrder(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right) {
    const auto result = compare(order, left, right);
    if (result != 0) return result < 0;
    return QuarloCore::canonicallyLess(left.folder, right.folder);
}

std::vector<std::size_t> sortedPlaces(LibraryOrder order, const std::vector<LibraryEntry>& entries,
                                      std::vector<std::size_t> places) {
    const std::string locale = collationLocale(order);
    std::vector<OrderKey> keys(entries.size());
    for (const std::size_t place : places) keys[place] = orderKey(order, entries[place]);
    std::stable_sort(places.begin(), places.end(), [&](std::size_t left, std::size_t right) {
        const auto result = compareKeys(order, keys[left], keys[right], locale);
        if (result != 0) return result < 0;
        return QuarloCore::canonicallyLess(entries[left].folder, entries[right].folder);
    });
    return places;
}

std::optional<LibraryEntry> newestCompleteEntry(const std::vector<LibraryEntry>& entries) {
    std::optional<LibraryEntry> newest;
    for (const auto& entry : entries)
        if (entry.isComplete && (!newest || areInIncreasingOrder(LibraryOrder::newest, entry, *newest))) newest = entry;
    return newest;
}

} // namespace Quarlo
