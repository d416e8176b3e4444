#include "batch/bulk_row_list.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace QuarloCore {

namespace {

void appendNumber(std::string& block, std::uint64_t value) {
    do {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        block += static_cast<char>(value ? (low | 0x80) : low);
    } while (value);
}

std::uint64_t readNumber(std::string_view block, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(block[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// The page URL of a cell, none for a blank one or one that is no address.
std::optional<boost::urls::url> pageURLOf(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    const auto parsed = boost::urls::parse_uri(cell);
    if (!parsed) return std::nullopt;
    return boost::urls::url(*parsed);
}

std::optional<std::string> present(std::string_view cell) {
    if (cell.empty()) return std::nullopt;
    return std::string(cell);
}

} // namespace

void BulkRowList::add(int index, const std::array<std::string_view, cellCount>& cells,
                      std::optional<std::string_view> oversizedColumn) {
    starts_.push_back(block_.size());
    appendNumber(block_, static_cast<std::uint64_t>(index));
    std::size_t oversized = 0;
    if (oversizedColumn) {
        auto known = std::find(oversized_.begin(), oversized_.end(), *oversizedColumn);
        if (known == oversized_.end()) known = oversized_.emplace(oversized_.end(), *oversizedColumn);
        oversized = static_cast<std::size_t>(known - oversized_.begin()) + 1;
    }
    appendNumber(block_, oversized);
    for (const std::string_view cell : cells) {
        appendNumber(block_, cell.size());
        block_ += cell;
    }
}

std::array<std::string_view, BulkRowList::cellCount>
BulkRowList::cells(std::size_t ordinal, int& index, std::optional<std::string_view>& oversized) const {
    const std::string_view block = block_;
    std::size_t at = static_cast<std::size_t>(starts_[ordinal]);
    index = static_cast<int>(readNumber(block, at));
    const auto column = static_cast<std::size_t>(readNumber(block, at));
    if (column != 0) oversized = oversized_[column - 1];
    std::array<std::string_view, cellCount> cells;
    for (auto& cell : cells) {
        const auto length = static_cast<std::size_t>(readNumber(block, at));
        cell = block.substr(at, length);
        at += length;
    }
    return cells;
}

bool BulkRowList::isDone(std::size_t ordinal) const {
    int index = 0;
    std::optional<std::string_view> oversized;
    return pageURLOf(cells(ordinal, index, oversized)[5]).has_value();
}

BulkRow BulkRowList::operator[](std::size_t ordinal) const {
    BulkRow row;
    std::optional<std::string_view> oversized;
    const auto cell = cells(ordinal, row.index, oversized);
    if (oversized) row.oversizedColumn = std::string(*oversized);
    if (!cell[0].empty()) row.file = BulkSheet::fileOfCell(cell[0], directory_);
    row.title = present(cell[1]);
    row.reference = present(cell[2]);
    row.description = present(cell[3]);
    row.folder = present(cell[4]);
    row.pageURL = pageURLOf(cell[5]);
    row.statusText = present(cell[6]);
    if (!cell[7].empty()) row.existingFolder = BulkSheet::folderNameOfCell(cell[7]);
    return row;
}

} // namespace QuarloCore
