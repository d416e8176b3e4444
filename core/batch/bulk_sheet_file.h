// The spreadsheet of a bulk upload as opened: the file the user chose, the output copy beside
// it that every save rewrites, and the sheet that is read and written.
#pragma once

#include "batch/bulk_sheet.h"

#include <filesystem>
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
    // How many of the input's rows addNewInputRows would add now.
    int newInputRowCount(const BulkColumnMapping& mapping) const;
    // Appends the input's rows that the output copy lacks; saves when there are any.
    int addNewInputRows(const BulkColumnMapping& mapping);
    // Marks every done row "To re-import" and saves once when there were any.
    int requestReimportOfDoneRows(const BulkColumnMapping& mapping);
    // Writes the status into the row, then saves. The change stays when the save fails.
    void record(const BulkRowStatus& status, const BulkRow& row);
    // Writes the whole sheet to the output copy, atomically.
    void save() const;

    // Writes bytes through a new temporary file ".quarlo-" + UUID + ".tmp" beside `file` and
    // renames it over `file`; the temporary file is removed after a failure.
    static void writeOutput(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

private:
    struct OutputCopy {
        BulkSheet input;  // the input as read, to find the rows it gained
    };
    struct Input {};
    struct InputAsOutputCopy {};
    struct OutputCopyWithDifferentInputColumns {};
    using Origin = std::variant<OutputCopy, Input, InputAsOutputCopy, OutputCopyWithDifferentInputColumns>;

    BulkSheetFile(std::filesystem::path input, std::filesystem::path output, BulkSheet sheet, Origin origin);
    static BulkSheetFile opening(const std::filesystem::path& input);
    std::filesystem::path inputFolder() const;

    std::filesystem::path input_;
    std::filesystem::path output_;
    BulkSheet sheet_;
    Origin origin_;
};

} // namespace QuarloCore
