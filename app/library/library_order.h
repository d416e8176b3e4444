// The orders of the library list, and the newest complete video of a list.
#pragma once

#include "services/library_values.h"

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

enum class LibraryOrder { newest, oldest, title };

inline constexpr std::array allLibraryOrders = {LibraryOrder::newest, LibraryOrder::oldest, LibraryOrder::title};

// "newest", "oldest", "title".
std::string_view toString(LibraryOrder order);
// None for any other text.
std::optional<LibraryOrder> parseLibraryOrder(std::string_view text);
// "Newest First", "Oldest First", "Title", localized.
std::string title(LibraryOrder order);

// Titles by the locale's collation (case ignored, digits by value), dates by `created`;
// entries without a readable video.json have no date and come after the others.
std::weak_ordering compare(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right);
// A strict weak ordering for sorting: ties of `compare` go by folder name.
bool areInIncreasingOrder(LibraryOrder order, const LibraryEntry& left, const LibraryEntry& right);

// `places` (indexes into `entries`) sorted as areInIncreasingOrder sorts their entries, ties
// kept in their order: each entry's date or title is read once, not at every comparison.
std::vector<std::size_t> sortedPlaces(LibraryOrder order, const std::vector<LibraryEntry>& entries,
                                      std::vector<std::size_t> places);

// The newest of the complete entries; none when no entry is complete.
std::optional<LibraryEntry> newestCompleteEntry(const std::vector<LibraryEntry>& entries);

} // namespace Quarlo
