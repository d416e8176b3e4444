// The rows of a sheet as a run starts with them, held as the text of their cells in one block:
// a row is made from it when it is asked for, so that the rows of a sheet of many short rows
// take a few times the sheet, where a row made of each at once took a hundred.
#pragma once

#include "batch/bulk_sheet.h"
#include "platform/ordinal_iterator.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class BulkRowList {
public:
    BulkRowList() = default;
    explicit BulkRowList(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // The cells of one row, trimmed, in the order of BulkRow's fields: file, title, reference,
    // description, folder, page URL, status, existing folder (an empty text for none).
    static constexpr std::size_t cellCount = 8;
    // Appends a row; `oversizedColumn` names the column of its first cell that was too large.
    void add(int index, const std::array<std::string_view, cellCount>& cells,
             std::optional<std::string_view> oversizedColumn);

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // The row as BulkSheet::rows makes it: relative file paths against the list's folder.
    BulkRow operator[](std::size_t ordinal) const;
    // Whether the row records a page URL, without making it.
    bool isDone(std::size_t ordinal) const;

    using const_iterator = OrdinalIterator<BulkRowList, BulkRow>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const BulkRowList&) const = default;

private:
    // The cells of a row, read from its place in the block.
    std::array<std::string_view, cellCount> cells(std::size_t ordinal, int& index,
                                                  std::optional<std::string_view>& oversized) const;

    std::filesystem::path directory_;
    std::string block_;                  // each row: its index, its oversized column, then its cells
    std::vector<std::uint64_t> starts_;  // of each row in the block
    std::vector<std::string> oversized_; // the names of oversized columns, each once
};

// The rows read at the start of a run, shared by every report of it.
using BulkRows = std::shared_ptr<const BulkRowList>;

// The rows a run works, by their places among the rows of the run, each made as it is asked for.
struct BulkRunItems {
    BulkRows rows = std::make_shared<const BulkRowList>();
    std::shared_ptr<const std::vector<std::uint32_t>> places = std::make_shared<const std::vector<std::uint32_t>>();

    std::size_t size() const { return places->size(); }
    BulkRow operator[](std::size_t ordinal) const { return (*rows)[(*places)[ordinal]]; }
    using const_iterator = OrdinalIterator<BulkRunItems, BulkRow>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
};

} // namespace QuarloCore
