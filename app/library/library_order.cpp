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

std::weak_ordering compare(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right) {
    if (order == LibraryOrder::title) {
        const int result = QuarloCore::localizedStandardCompare(left.displayTitle(), right.displayTitle(),
                                                                QLocale().name().toStdString());
        return result < 0 ? std::weak_ordering::less
               : result > 0 ? std::weak_ordering::greater
                            : std::weak_ordering::equivalent;
    }
    const auto leftDate = createdDate(left);
    const auto rightDate = createdDate(right);
    if (leftDate && rightDate)
        return order == LibraryOrder::oldest ? std::weak_order(*leftDate, *rightDate)
                                             : std::weak_order(*rightDate, *leftDate);
    if (leftDate) return std::weak_ordering::less;
    if (rightDate) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

bool areInIncreasingOrder(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right) {
    const auto result = compare(order, left, right);
    if (result != 0) return result < 0;
    return QuarloCore::canonicallyLess(left.folder, right.folder);
}

std::vector<std::size_t> sortedPlaces(LibraryOrder order, const std::vector<LibraryEntry>& entries,
                                      std::vector<std::size_t> places) {
    const auto byFolder = [&entries](std::size_t left, std::size_t right) {
        return QuarloCore::canonicallyLess(entries[left].folder, entries[right].folder);
    };
    if (order == LibraryOrder::title) {
        const std::string locale = QLocale().name().toStdString();
        std::vector<std::string> titles(entries.size());
        for (const std::size_t place : places) titles[place] = entries[place].displayTitle();
        std::stable_sort(places.begin(), places.end(), [&](std::size_t left, std::size_t right) {
            const int result = QuarloCore::localizedStandardCompare(titles[left], titles[right], locale);
            return result != 0 ? result < 0 : byFolder(left, right);
        });
        return places;
    }
    std::vector<std::optional<std::chrono::system_clock::time_point>> dates(entries.size());
    for (const std::size_t place : places) dates[place] = createdDate(entries[place]);
    std::stable_sort(places.begin(), places.end(), [&](std::size_t left, std::size_t right) {
        const auto& leftDate = dates[left];
        const auto& rightDate = dates[right];
        if (leftDate && rightDate && *leftDate != *rightDate)
            return order == LibraryOrder::oldest ? *leftDate < *rightDate : *rightDate < *leftDate;
        if (leftDate && !rightDate) return true;
        if (!leftDate && rightDate) return false;
        return byFolder(left, right);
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
