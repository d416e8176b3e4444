// The spreadsheet of a bulk upload as opened: the file the user chose, the output copy beside
// it that every save rewrites, and the sheet that is read and written. The user may edit the
// output copy while a run writes it: a save first looks whether the file still holds what was
// last read or written, and when it does not, takes the file as it now is and writes the run's
// marks into it.
#pragma once

#include "batch/bulk_row_list.h"
#include "batch/bulk_sheet.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <variant>

namespace QuarloCore {

// Which file the sheet came from.
enum class BulkSheetSource { input, inputAsOutputCopy, outputCopy, outputCopyWithDifferentInputColumns };

class BulkSheetFile {
public:
    static constexpr std::string_view outputNameSuffix = " (published)";

    // Opens a spreadsheet by its path; reads the output copy instead when one exists beside
    // it. Throws the file system's errors and those of decoding, parsing and making the sheet.
    explicit BulkSheetFile(const std::filesystem::path& input);

    // The input's name with " (published)" before its extension, in the input's folder.
    static std::filesystem::path outputURL(const std::filesystem::path& input);

    const std::filesystem::path& input() const { return input_; }
    const std::filesystem::path& output() const { return output_; }
    const BulkSheet& sheet() const { return sheet_; }
    BulkSheet& sheet() { return sheet_; }
    BulkSheetSource source() const;
    // Whether an output copy (or a file that is one) was read.
    bool isResume() const { return source() != BulkSheetSource::input; }

    // The sheet's rows, relative file paths against the input's folder.
    std::vector<BulkRow> rows(const BulkColumnMapping& mapping) const;
    // The same rows held compactly, each made when it is asked for.
    BulkRowList rowList(const BulkColumnMapping& mapping) const;
    // How many of the input's rows addNewInputRows would add now.
    int newInputRowCount(const BulkColumnMapping& mapping) const;
    // Appends the input's rows that the output copy lacks; saves when there are any. A run
    // starts with it: the rows it records are found again by this mapping.
    int addNewInputRows(const BulkColumnMapping& mapping);
    // Marks every done row "To re-import" and saves once when there were any; keeps the
    // mapping as addNewInputRows does.
    int requestReimportOfDoneRows(const BulkColumnMapping& mapping);
    // Writes the status into the row (a row as `rows` gave it, wherever it now stands), then
    // saves. The change stays when the save fails.
    void record(const BulkRowStatus& status, const BulkRow& row);
    // Writes the whole sheet to the output copy, atomically. When the file changed since this
    // value last read or wrote it (its size, time or content), the sheet is first read again
    // from it and every status recorded so far is written into the row of the same file and
    // reference (the one at the row's place, else the only one); when a row cannot be found so,
    // the file no longer reads as this sheet or no mapping was given, nothing is written and QuarloError::source
    // says so, at this and every later save. Throws the file system's errors too.
    void save();

    // Writes bytes through a new temporary file ".quarlo-" + UUID + ".tmp" beside `file` and
    // renames it over `file`; the temporary file is removed after a failure. A symbolic link
    // stays: the file it leads to is written.
    static void writeOutput(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

private:
    struct OutputCopy {
        BulkSheet input; // the input as read, to find the rows it gained
    };
    struct Input {};
    struct InputAsOutputCopy {};
    struct OutputCopyWithDifferentInputColumns {};
    using Origin = std::variant<OutputCopy, Input, InputAsOutputCopy, OutputCopyWithDifferentInputColumns>;

    // A file's size, modification time and SHA-256 digest.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::array<std::uint8_t, 32> digest{};
        bool operator==(const FileStamp&) const = default;
    };
    // A status this run recorded, and the row it went into.
    struct Mark {
        BulkRow row;
        BulkRowStatus status;
    };

    BulkSheetFile(std::filesystem::path input, std::filesystem::path output, BulkSheet sheet, Origin origin);
    static BulkSheetFile opening(const std::filesystem::path& input);
    std::filesystem::path inputFolder() const;
    // None for no file.
    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);
    // The sheet as the output copy now holds it, with the marks written in.
    void adoptOutput();
    // Where the row of the run stands among the rows: at its index when that row has the same
    // file and reference, else the only row that has them; throws the stop's error.
    int placeOf(const BulkRow& row, const std::vector<BulkRow>& rows) const;
    std::string stoppedMessage(std::string_view reason) const;

    std::filesystem::path input_;
    std::filesystem::path output_;
    BulkSheet sheet_;
    Origin origin_;
    std::optional<FileStamp> written_;         // the output copy as last read or written; none: no file
    std::map<int, Mark> marks_;                // by the index the row had when `rows` gave it
    bool adopted_ = false;                     // the sheet was read again from the output copy
    std::optional<BulkColumnMapping> mapping_; // of the run's rows
};

} // namespace QuarloCore
