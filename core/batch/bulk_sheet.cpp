#include "batch/bulk_sheet.h"

#include "batch/bulk_row_list.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/naming.h"
#include "platform/files.h"
#include "platform/unicode.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <unordered_map>

namespace QuarloCore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view folderColumnName = "Quarlo folder";
constexpr std::string_view pageURLColumnName = "Quarlo page URL";
constexpr std::string_view statusColumnName = "Quarlo status";

// A path with "." and ".." segments resolved and repeated "/" collapsed, as a file (no final
// "/"); ".." at the root stays at the root.
fs::path standardized(std::string_view path) {
    if (path.empty() || path.front() != '/') return fs::path(path).lexically_normal();
    std::string out;
    out.reserve(path.size());
    std::vector<std::size_t> segmentStarts;
    for (std::size_t i = 0; i < path.size();) {
        while (i < path.size() && path[i] == '/') ++i;
        if (i == path.size()) break;
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view segment = path.substr(i, end - i);
        if (segment == "..") {
            if (!segmentStarts.empty()) {
                out.resize(segmentStarts.back());
                segmentStarts.pop_back();
            }
        } else if (segment != ".") {
            segmentStarts.push_back(out.size());
            out += '/';
            out += segment;
        }
        i = end;
    }
    if (out.empty()) out = "/";
    return fs::path(std::move(out));
}

bool startsWithFileScheme(std::string_view text) {
    if (text.size() < 5) return false;
    return asciiLowercased(text.substr(0, 5)) == "file:";
}

// A file URL's path with "." and ".." resolved; none for text that is not one.
std::optional<fs::path> pathOfFileURL(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::file) return std::nullopt;
    const std::string path = parsed->path();
    if (path.empty() || path.front() != '/') return std::nullopt;
    return standardized(path);
}

// "~" or "~name" at the start, expanded; none when the home folder is unknown.
std::optional<std::string> expandingTilde(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string_view user = text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const auto home = user.empty() ? std::optional<fs::path>(homeDirectory()) : homeDirectoryOfUser(user);
    if (!home) return std::nullopt;
    std::string expanded = home->string();
    if (slash != std::string_view::npos) {
        while (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
        expanded += text.substr(slash);
    }
    return expanded;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

std::string_view toString(BulkAddedColumn column) {
    switch (column) {
    case BulkAddedColumn::folder: return folderColumnName;
    case BulkAddedColumn::pageURL: return pageURLColumnName;
    case BulkAddedColumn::status: return statusColumnName;
    }
    return {};
}

std::optional<BulkAddedColumn> parseBulkAddedColumn(std::string_view name) {
    for (const auto column : allBulkAddedColumns)
        if (toString(column) == name) return column;
    return std::nullopt;
}

std::string BulkRowStatus::text() const {
    return std::visit(
        [](const auto& status) -> std::string {
            using T = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<T, Publishing>)
                return "Publishing";
            else if constexpr (std::is_same_v<T, Published>)
                return "Published";
            else if constexpr (std::is_same_v<T, Skipped>)
                return "Skipped: already in the bucket (" + status.location.folder + ")";
            else if constexpr (std::is_same_v<T, ReimportRequested>)
                return "To re-import";
            else if constexpr (std::is_same_v<T, Replacing>)
                return "Re-importing";
            else if constexpr (std::is_same_v<T, Replaced>)
                return status.note ? "Re-imported: " + BulkSheet::singleLine(*status.note) : "Re-imported";
            else
                return "Failed: " + BulkSheet::singleLine(status.message);
        },
        value);
}

std::string BulkNameSource::canonicalName() const {
    if (const auto* title = std::get_if<Title>(&value)) return Naming::folderNameForTitle(title->text);
    return Naming::folderNameForFile(std::get<FileName>(value).text);
}

std::optional<BulkNameSource> BulkRow::nameSource() const {
    if (title) return BulkNameSource::title(*title);
    if (file) return BulkNameSource::fileName(file->filename().string());
    return std::nullopt;
}

bool BulkSheet::namesMatch(std::string_view a, std::string_view b) {
    const std::string_view left = trimWhitespaceAndNewlines(a);
    const std::string_view right = trimWhitespaceAndNewlines(b);
    // No case mapping makes a text empty: a blank cell (the most common) matches only another.
    if (left.empty() || right.empty()) return left.empty() && right.empty();
    return left == right || lowercased(left) == lowercased(right);
}

bool BulkSheet::isBlank(std::string_view cell) { return trimWhitespaceAndNewlines(cell).empty(); }

BulkSheet::BulkSheet(DelimitedText table) : table_(std::move(table)) {
    if (table_.rows.empty()) throw QuarloError::source("The spreadsheet is empty.");
    // The header grows where it lies; it is not copied.
    DelimitedText::Record& header = table_.rows.front();
    if (std::all_of(header.begin(), header.end(), [](std::string_view cell) { return isBlank(cell); }))
        throw QuarloError::source(
            "The first row of the spreadsheet is empty. It must be a header with the column names.");

    // Every header cell is matched against the three names in one pass.
    std::array<std::optional<int>, allBulkAddedColumns.size()> found;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (isBlank(header[i])) continue;
        for (std::size_t c = 0; c < found.size(); ++c)
            if (!found[c] && namesMatch(header[i], toString(allBulkAddedColumns[c]))) found[c] = static_cast<int>(i);
    }
    isOutputCopy_ = std::all_of(found.begin(), found.end(), [](const auto& position) { return position.has_value(); });
    if (!isOutputCopy_) {
        std::size_t widest = 0;
        for (const auto& row : table_.rows) widest = std::max(widest, row.size());
        header.resize(widest);
    }
    const auto place = [&](BulkAddedColumn column) {
        const auto slot =
            std::find(allBulkAddedColumns.begin(), allBulkAddedColumns.end(), column) - allBulkAddedColumns.begin();
        if (const auto position = found[static_cast<std::size_t>(slot)]) return *position;
        header.push_back(toString(column));
        return static_cast<int>(header.size()) - 1;
    };
    added_.folder = place(BulkAddedColumn::folder);
    added_.pageURL = place(BulkAddedColumn::pageURL);
    added_.status = place(BulkAddedColumn::status);
}

bool BulkSheet::isAddedPosition(std::size_t position) const {
    const auto p = static_cast<int>(position);
    return p == added_.folder || p == added_.pageURL || p == added_.status;
}

BulkSheetColumns::BulkSheetColumns(const BulkSheet& sheet)
    : sheet_(&sheet), added_{static_cast<std::size_t>(sheet.addedColumns().folder),
                             static_cast<std::size_t>(sheet.addedColumns().pageURL),
                             static_cast<std::size_t>(sheet.addedColumns().status)} {
    std::sort(added_.begin(), added_.end());
}

std::size_t BulkSheetColumns::size() const { return sheet_->header().size() - added_.size(); }

std::size_t BulkSheetColumns::position(std::size_t ordinal) const {
    std::size_t position = ordinal;
    for (const std::size_t added : added_)
        if (added <= position) ++position;
    return position;
}

std::string_view BulkSheetColumns::name(std::size_t ordinal) const { return sheet_->header()[position(ordinal)]; }

BulkSheetColumn BulkSheetColumns::operator[](std::size_t ordinal) const {
    const std::size_t at = position(ordinal);
    return {static_cast<int>(at), std::string(sheet_->header()[at])};
}

std::size_t BulkSheetColumns::significantCount() const {
    std::size_t count = size();
    while (count > 0 && BulkSheet::isBlank(name(count - 1))) --count;
    return count;
}

bool BulkSheetColumns::operator==(const std::vector<BulkSheetColumn>& columns) const {
    if (columns.size() != size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (static_cast<std::size_t>(columns[i].index) != position(i) || columns[i].name != name(i)) return false;
    return true;
}

std::optional<BulkSheetColumn> BulkSheet::column(std::string_view name) const {
    const auto columns = inputColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (namesMatch(columns.name(i), name)) return columns[i];
    return std::nullopt;
}

bool BulkSheet::hasSameInputColumns(const BulkSheet& other) const {
    const auto mine = inputColumns();
    const auto theirs = other.inputColumns();
    const std::size_t count = mine.significantCount();
    if (count != theirs.significantCount()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!namesMatch(mine.name(i), theirs.name(i))) return false;
    return true;
}

void BulkSheet::validateColumn(const BulkSheetColumn& column, std::string_view role) const {
    const auto& cells = header();
    if (column.index >= 0 && static_cast<std::size_t>(column.index) < cells.size() &&
        namesMatch(cells[static_cast<std::size_t>(column.index)], column.name)) {
        if (!isAddedPosition(static_cast<std::size_t>(column.index))) return;
        throw QuarloError::config("The " + std::string(role) + " cannot come from the column “" + column.name +
                                  "”, because Quarlo writes to that column.");
    }
    throw QuarloError::config("The spreadsheet has no column “" + column.name + "” for the " + std::string(role) + ".");
}

void BulkSheet::validateMapping(const BulkColumnMapping& mapping) const {
    validateColumn(mapping.file, "file");
    if (mapping.title) validateColumn(*mapping.title, "title");
    if (mapping.reference) validateColumn(*mapping.reference, "reference");
    if (mapping.description) validateColumn(*mapping.description, "description");
    if (mapping.existingFolder) validateColumn(*mapping.existingFolder, "existing folder");
}

bool BulkSheet::isBlankRow(const DelimitedText::Record& row) const {
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!isAddedPosition(i) && !isBlank(row[i])) return false;
    return true;
}

BulkRowList BulkSheet::rowList(const BulkColumnMapping& mapping, const fs::path& directory) const {
    validateMapping(mapping);
    BulkRowList list(directory);
    for (std::size_t r = 1; r < table_.rows.size(); ++r) {
        const auto& cells = table_.rows[r];
        if (isBlankRow(cells)) continue;
        std::optional<std::string_view> oversized;
        // A cell's trimmed text; empty for a blank or an oversized one, whose column the row keeps.
        const auto cell = [&](int index, std::string_view column) -> std::string_view {
            if (index < 0 || static_cast<std::size_t>(index) >= cells.size()) return {};
            const std::string_view text = trimWhitespaceAndNewlines(cells[static_cast<std::size_t>(index)]);
            if (text.size() > maxCellBytes) {
                if (!oversized) oversized = column;
                return {};
            }
            return text;
        };
        const auto mapped = [&](const std::optional<BulkSheetColumn>& column) {
            return column ? cell(column->index, column->name) : std::string_view();
        };
        // In the order of the row's fields, which is the order in which an oversized cell is found.
        list.add(static_cast<int>(r - 1),
                 {cell(mapping.file.index, mapping.file.name), mapped(mapping.title), mapped(mapping.reference),
                  mapped(mapping.description), cell(added_.folder, folderColumnName),
                  cell(added_.pageURL, pageURLColumnName), cell(added_.status, statusColumnName),
                  mapped(mapping.existingFolder)},
                 oversized);
    }
    return list;
}

std::vector<BulkRow> BulkSheet::rows(const BulkColumnMapping& mapping, const fs::path& directory) const {
    const BulkRowList list = rowList(mapping, directory);
    return {list.begin(), list.end()};
}

std::optional<fs::path> BulkSheet::fileOfCell(std::string_view cell, const fs::path& directory) {
    const std::string_view text = trimWhitespaceAndNewlines(cell);
    if (text.empty()) return std::nullopt;
    if (startsWithFileScheme(text))
        if (auto path = pathOfFileURL(text)) return path;
    if (text.front() == '~')
        if (const auto expanded = expandingTilde(text); expanded && expanded->starts_with('/'))
            return standardized(*expanded);
    if (text.front() != '/') return standardized(directory.string() + "/" + std::string(text));
    return standardized(text);
}

std::optional<std::string> BulkSheet::folderNameOfCell(std::string_view cell) {
    std::string_view text = cell.substr(0, std::min(cell.find_first_of("?#"), cell.size()));
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return std::string(last);
}

std::string BulkSheet::singleLine(std::string_view text) {
    std::string result;
    const std::u32string scalars = unicodeScalars(text);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= scalars.size(); ++i) {
        if (i < scalars.size() && !isLineBreak(scalars[i])) continue;
        const std::string piece = utf8FromScalars(std::u32string_view(scalars).substr(start, i - start));
        const std::string_view trimmed = trimBlanks(piece);
        if (!trimmed.empty()) {
            if (!result.empty()) result += ' ';
            result += trimmed;
        }
        start = i + 1;
    }
    return result;
}

void BulkSheet::record(const BulkRowStatus& status, const BulkRow& row) {
    if (row.index < 0 || row.index >= rowCount()) return;
    auto& record = table_.rows[static_cast<std::size_t>(row.index) + 1];
    // The new texts of the folder and page cells; none keeps the cell as it is.
    std::optional<std::string> folder;
    std::optional<std::string> page;
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BulkRowStatus::Publishing> || std::is_same_v<T, BulkRowStatus::Replacing>) {
                folder = value.folder;
                page.emplace();
            } else if constexpr (std::is_same_v<T, BulkRowStatus::ReimportRequested> ||
                                 std::is_same_v<T, BulkRowStatus::Failed>) {
                page.emplace();
            } else {
                folder = value.location.folder;
                page = std::string(value.location.pageURL.buffer());
            }
        },
        status.value);
    // The row's other cells stay where they lie; a short row grows to the added cells.
    const int width = std::max({added_.folder, added_.pageURL, added_.status}) + 1;
    if (record.size() < static_cast<std::size_t>(width)) record.resize(static_cast<std::size_t>(width));
    if (folder) record.set(static_cast<std::size_t>(added_.folder), *folder);
    if (page) record.set(static_cast<std::size_t>(added_.pageURL), *page);
    record.set(static_cast<std::size_t>(added_.status), status.text());
}

std::size_t BulkSheet::RowKeyHash::operator()(const RowKey& key) const noexcept {
    const std::hash<std::optional<std::string>> hash;
    return hash(key.filePath) * 31 + hash(key.reference);
}

BulkSheet::RowKey BulkSheet::RowKeyReader::key(const BulkSheet& sheet, const DelimitedText::Record& row) const {
    RowKey key;
    const auto columns = sheet.inputColumns();
    if (const auto position = columns.position(fileOrdinal); position < row.size())
        if (const auto file = fileOfCell(row[position], directory)) key.filePath = file->string();
    if (referenceOrdinal)
        if (const auto position = columns.position(*referenceOrdinal); position < row.size()) {
            const std::string_view reference = trimWhitespaceAndNewlines(row[position]);
            if (!reference.empty()) key.reference = std::string(reference);
        }
    return key;
}

std::vector<std::string_view> BulkSheet::inputCells(const DelimitedText::Record& row) const {
    std::vector<std::string_view> cells;
    cells.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!isAddedPosition(i)) cells.push_back(row[i]);
    return cells;
}

std::vector<DelimitedText::Record> BulkSheet::missingRows(const BulkSheet& input, const BulkColumnMapping& mapping,
                                                          const fs::path& directory) const {
    if (!hasSameInputColumns(input)) return {};
    validateMapping(mapping);
    const auto columns = inputColumns();
    const auto ordinalOf = [&](const BulkSheetColumn& column) {
        std::size_t ordinal = 0;
        while (ordinal < columns.size() && columns.position(ordinal) != static_cast<std::size_t>(column.index))
            ++ordinal;
        return ordinal;
    };
    RowKeyReader reader{ordinalOf(mapping.file), std::nullopt, directory};
    if (mapping.reference) reader.referenceOrdinal = ordinalOf(*mapping.reference);

    std::unordered_map<RowKey, int, RowKeyHash> held;
    held.reserve(table_.rows.size());
    for (std::size_t r = 1; r < table_.rows.size(); ++r)
        if (!isBlankRow(table_.rows[r])) ++held[reader.key(*this, table_.rows[r])];

    const std::size_t width = header().size();
    std::vector<DelimitedText::Record> appended;
    for (std::size_t r = 1; r < input.table_.rows.size(); ++r) {
        const auto& row = input.table_.rows[r];
        if (input.isBlankRow(row)) continue;
        const auto found = held.find(reader.key(input, row));
        if (found != held.end() && found->second > 0) {
            --found->second;
            continue;
        }
        auto cells = input.inputCells(row);
        while (!cells.empty() && cells.back().empty()) cells.pop_back();
        std::vector<std::string_view> added(width);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k < columns.size())
                added[columns.position(k)] = cells[k];
            else
                added.push_back(cells[k]);
        }
        appended.emplace_back(added);
    }
    return appended;
}

int BulkSheet::appendMissingRows(const BulkSheet& input, const BulkColumnMapping& mapping, const fs::path& directory) {
    auto appended = missingRows(input, mapping, directory);
    for (auto& row : appended) table_.rows.push_back(std::move(row));
    return static_cast<int>(appended.size());
}

int BulkSheet::missingRowCount(const BulkSheet& input, const BulkColumnMapping& mapping,
                               const fs::path& directory) const {
    return static_cast<int>(missingRows(input, mapping, directory).size());
}

} // namespace QuarloCore
