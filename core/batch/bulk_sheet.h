// A spreadsheet prepared for a bulk upload: a header of column names, the user's columns
// mapped to roles, and the three columns that Quarlo adds and writes itself.
#pragma once

#include "batch/delimited_text.h"
#include "platform/ordinal_iterator.h"

#include <boost/url/url.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

enum class BulkAddedColumn { folder, pageURL, status };

inline constexpr std::array allBulkAddedColumns = {BulkAddedColumn::folder, BulkAddedColumn::pageURL,
                                                   BulkAddedColumn::status};

// The column name: "Quarlo folder", "Quarlo page URL" or "Quarlo status".
std::string_view toString(BulkAddedColumn column);
// Exactly one of the three names (case and spaces count).
std::optional<BulkAddedColumn> parseBulkAddedColumn(std::string_view name);

struct BulkSheetColumn {
    int index = 0;    // position in the header, from 0
    std::string name; // the header cell as written
    bool operator==(const BulkSheetColumn&) const = default;
};

// The user's columns for each role; the role names appear in messages.
struct BulkColumnMapping {
    BulkSheetColumn file;                          // "file"
    std::optional<BulkSheetColumn> title;          // "title"
    std::optional<BulkSheetColumn> reference;      // "reference"
    std::optional<BulkSheetColumn> description;    // "description"
    std::optional<BulkSheetColumn> existingFolder; // "existing folder"
    bool operator==(const BulkColumnMapping&) const = default;
};

struct BulkPublishedLocation {
    std::string folder; // the folder key: destination prefix + folder name, no final "/"
    boost::urls::url pageURL;
    bool operator==(const BulkPublishedLocation&) const = default;
};

// A row's progress or result as the status columns show it.
struct BulkRowStatus {
    struct Publishing {
        std::string folder;
        bool operator==(const Publishing&) const = default;
    };
    struct Published {
        BulkPublishedLocation location;
        bool operator==(const Published&) const = default;
    };
    struct Skipped {
        BulkPublishedLocation location; // the video is already in the bucket there
        bool operator==(const Skipped&) const = default;
    };
    struct ReimportRequested {
        bool operator==(const ReimportRequested&) const = default;
    };
    struct Replacing {
        std::string folder;
        bool operator==(const Replacing&) const = default;
    };
    struct Replaced {
        BulkPublishedLocation location;
        std::optional<std::string> note; // what was not replaced
        bool operator==(const Replaced&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Publishing, Published, Skipped, ReimportRequested, Replacing, Replaced, Failed> value;

    static BulkRowStatus publishing(std::string folder) { return {Publishing{std::move(folder)}}; }
    static BulkRowStatus published(BulkPublishedLocation location) { return {Published{std::move(location)}}; }
    static BulkRowStatus skipped(BulkPublishedLocation location) { return {Skipped{std::move(location)}}; }
    static BulkRowStatus reimportRequested() { return {ReimportRequested{}}; }
    static BulkRowStatus replacing(std::string folder) { return {Replacing{std::move(folder)}}; }
    static BulkRowStatus replaced(BulkPublishedLocation location, std::optional<std::string> note) {
        return {Replaced{std::move(location), std::move(note)}};
    }
    static BulkRowStatus failed(std::string message) { return {Failed{std::move(message)}}; }

    // The text of the status cell.
    std::string text() const;

    bool operator==(const BulkRowStatus&) const = default;
};

// Where a new video folder takes its name from.
struct BulkNameSource {
    struct Title {
        std::string text;
        bool operator==(const Title&) const = default;
    };
    struct FileName {
        std::string text;
        bool operator==(const FileName&) const = default;
    };
    std::variant<Title, FileName> value;

    static BulkNameSource title(std::string text) { return {Title{std::move(text)}}; }
    static BulkNameSource fileName(std::string text) { return {FileName{std::move(text)}}; }

    // The folder name made from the title or the file name.
    std::string canonicalName() const;

    bool operator==(const BulkNameSource&) const = default;
};

// One data row as read for a mapping; every text trimmed, a blank one absent. An item of a
// batch run, by its index and reference.
struct BulkRow {
    int index = 0; // among the data rows, 0 under the header; blank rows count
    std::optional<std::filesystem::path> file;
    std::optional<std::string> title;
    std::optional<std::string> reference;
    std::optional<std::string> description;
    std::optional<std::string> folder; // the "Quarlo folder" cell
    std::optional<boost::urls::url> pageURL;
    std::optional<std::string> statusText;
    std::optional<std::string> existingFolder; // a folder name
    // The column of the first cell larger than BulkSheet::maxCellBytes; that cell's field is
    // left absent, and the run refuses the row.
    std::optional<std::string> oversizedColumn;

    bool operator==(const BulkRow&) const = default;

    // The row records a page URL.
    bool isDone() const { return pageURL.has_value(); }
    // The folder of a row that has one and no page URL.
    std::optional<std::string> unfinishedFolder() const { return pageURL ? std::nullopt : folder; }
    // The title, else the file's last path component, else none.
    std::optional<BulkNameSource> nameSource() const;
    // The row's number in the spreadsheet, the header being row 1.
    int rowNumber() const { return index + 2; }
};

class BulkSheet;
class BulkRowList;

// The input columns of a sheet, every header column but the added ones in header order, read
// from the header as they are asked for, so that a header of many cells holds no object per
// column. A view of the sheet: it reads the header as it stands.
class BulkSheetColumns {
public:
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The input column of this ordinal (from 0).
    BulkSheetColumn operator[](std::size_t ordinal) const;
    // Its position in the header, and its name as written.
    std::size_t position(std::size_t ordinal) const;
    std::string_view name(std::size_t ordinal) const;
    // The columns without the blank-named ones at the end.
    std::size_t significantCount() const;

    using const_iterator = OrdinalIterator<BulkSheetColumns, BulkSheetColumn>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const std::vector<BulkSheetColumn>& columns) const;

private:
    friend class BulkSheet;
    explicit BulkSheetColumns(const BulkSheet& sheet);
    const BulkSheet* sheet_;
    std::array<std::size_t, 3> added_; // the added columns' positions, in order
};

class BulkSheet {
public:
    // The largest cell a row takes. A video's page is made from its record by the site's Worker
    // on every view, within a few milliseconds of processor time, and the catalogue carries the
    // titles and descriptions of every video: no field of the site's files holds more.
    static constexpr std::size_t maxCellBytes = 1024 * 1024;

    struct AddedColumnPositions {
        int folder = 0;
        int pageURL = 0;
        int status = 0;
        bool operator==(const AddedColumnPositions&) const = default;
    };

    // Finds or adds the three added columns. Throws QuarloError::source for a table without
    // rows and for a header without a non-blank cell.
    explicit BulkSheet(DelimitedText table);

    const DelimitedText& table() const { return table_; }
    DelimitedText& table() { return table_; }
    // Whether the header held all three added columns when the sheet was opened.
    bool isOutputCopy() const { return isOutputCopy_; }
    const AddedColumnPositions& addedColumns() const { return added_; }

    const DelimitedText::Record& header() const { return table_.rows.front(); }
    // Rows after the header, blank ones included.
    int rowCount() const { return static_cast<int>(table_.rows.size()) - 1; }
    // Every header column but the added ones, in header order.
    BulkSheetColumns inputColumns() const { return BulkSheetColumns(*this); }
    // The first input column whose name matches.
    std::optional<BulkSheetColumn> column(std::string_view name) const;
    // The significant input columns (without trailing blank names) match pairwise.
    bool hasSameInputColumns(const BulkSheet& other) const;

    // Throws QuarloError::config when the header no longer has the column where the mapping
    // saw it, or when it is one of the added columns.
    void validateColumn(const BulkSheetColumn& column, std::string_view role) const;
    // Checks the mapping in the order file, title, reference, description, existing folder.
    void validateMapping(const BulkColumnMapping& mapping) const;

    // The data rows that are not blank; relative file paths resolve against `directory`. A cell
    // larger than maxCellBytes is not copied: the row names its column in `oversizedColumn`.
    std::vector<BulkRow> rows(const BulkColumnMapping& mapping, const std::filesystem::path& directory) const;
    // The same rows held compactly, each made when it is asked for.
    BulkRowList rowList(const BulkColumnMapping& mapping, const std::filesystem::path& directory) const;

    // Writes the status into the row's added cells; no other cell changes.
    void record(const BulkRowStatus& status, const BulkRow& row);

    // Appends the input's rows that this output copy does not hold yet (by resolved file path
    // and reference, counted as a multiset); the number appended. Needs an input with the
    // same input columns; with any other it appends nothing.
    int appendMissingRows(const BulkSheet& input, const BulkColumnMapping& mapping,
                          const std::filesystem::path& directory);
    // How many rows appendMissingRows would append; changes nothing.
    int missingRowCount(const BulkSheet& input, const BulkColumnMapping& mapping,
                        const std::filesystem::path& directory) const;

    bool operator==(const BulkSheet&) const = default;

    // Names match when equal after trimming white space and line breaks, ignoring case.
    static bool namesMatch(std::string_view a, std::string_view b);
    // Empty after the same trimming.
    static bool isBlank(std::string_view cell);
    // A cell's text as a file, relative paths against `directory`; none for a blank cell.
    static std::optional<std::filesystem::path> fileOfCell(std::string_view cell,
                                                           const std::filesystem::path& directory);
    // The folder name of an existing-folder cell: the last piece of its path.
    static std::optional<std::string> folderNameOfCell(std::string_view cell);
    // The text on one line: pieces between line breaks trimmed of blanks, empty ones dropped,
    // joined with one space.
    static std::string singleLine(std::string_view text);

private:
    struct RowKey {
        std::optional<std::string> filePath;
        std::optional<std::string> reference;
        bool operator==(const RowKey&) const = default;
    };
    struct RowKeyHash {
        std::size_t operator()(const RowKey& key) const noexcept;
    };
    // Reads a key from a row by the ordinals of its input cells (its cells outside the added
    // positions, in order).
    struct RowKeyReader {
        std::size_t fileOrdinal = 0;
        std::optional<std::size_t> referenceOrdinal;
        std::filesystem::path directory;
        RowKey key(const BulkSheet& sheet, const DelimitedText::Record& row) const;
    };

    bool isAddedPosition(std::size_t position) const;
    bool isBlankRow(const DelimitedText::Record& row) const;
    // A row's input cells, as views of it.
    std::vector<std::string_view> inputCells(const DelimitedText::Record& row) const;
    // The input's rows that this sheet lacks, laid out for this sheet.
    std::vector<DelimitedText::Record> missingRows(const BulkSheet& input, const BulkColumnMapping& mapping,
                                                   const std::filesystem::path& directory) const;

    DelimitedText table_;
    bool isOutputCopy_ = false;
    AddedColumnPositions added_;
};

} // namespace QuarloCore
