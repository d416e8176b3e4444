#include "batch/bulk_sheet_file.h"

#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace QuarloCore {

namespace fs = std::filesystem;

namespace {

BulkSheet readSheet(const fs::path& file) { return BulkSheet(DelimitedText::contentsOf(file)); }

std::string nameWithoutExtension(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::string extension = fileExtension(file);
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

} // namespace

BulkSheetFile::BulkSheetFile(fs::path input, fs::path output, BulkSheet sheet, Origin origin)
    : input_(std::move(input)), output_(std::move(output)), sheet_(std::move(sheet)), origin_(std::move(origin)) {}

BulkSheetFile::BulkSheetFile(const fs::path& input) : BulkSheetFile(opening(input)) {}

BulkSheetFile BulkSheetFile::opening(const fs::path& input) {
    const fs::path output = outputURL(input);
    if (!fs::exists(output)) {
        BulkSheet sheet = readSheet(input);
        sheet.table().format.encoding = DelimitedTextEncoding::utf8WithBOM;
        if (sheet.isOutputCopy() && nameWithoutExtension(input).ends_with(outputNameSuffix))
            return BulkSheetFile(input, input, std::move(sheet), InputAsOutputCopy{});
        return BulkSheetFile(input, output, std::move(sheet), Input{});
    }
    BulkSheet copy = readSheet(output);
    copy.table().format.encoding = DelimitedTextEncoding::utf8WithBOM;
    DelimitedText inputTable = DelimitedText::contentsOf(input);
    std::optional<BulkSheet> inputSheet;
    try {
        inputSheet.emplace(std::move(inputTable));
    } catch (const QuarloError&) {
        // An input without a usable header: the output copy goes on alone.
    }
    if (inputSheet && copy.hasSameInputColumns(*inputSheet))
        return BulkSheetFile(input, output, std::move(copy), OutputCopy{std::move(*inputSheet)});
    return BulkSheetFile(input, output, std::move(copy), OutputCopyWithDifferentInputColumns{});
}

fs::path BulkSheetFile::outputURL(const fs::path& input) {
    const std::string extension = fileExtension(input);
    std::string name = nameWithoutExtension(input) + std::string(outputNameSuffix);
    if (!extension.empty()) name += "." + extension;
    return input.parent_path() / name;
}

BulkSheetSource BulkSheetFile::source() const {
    return std::visit(
        [](const auto& origin) {
            using T = std::decay_t<decltype(origin)>;
            if constexpr (std::is_same_v<T, OutputCopy>) return BulkSheetSource::outputCopy;
            else if constexpr (std::is_same_v<T, Input>) return BulkSheetSource::input;
            else if constexpr (std::is_same_v<T, InputAsOutputCopy>) return BulkSheetSource::inputAsOutputCopy;
            else return BulkSheetSource::outputCopyWithDifferentInputColumns;
        },
        origin_);
}

fs::path BulkSheetFile::inputFolder() const { return fs::absolute(input_).parent_path(); }

std::vector<BulkRow> BulkSheetFile::rows(const BulkColumnMapping& mapping) const {
    return sheet_.rows(mapping, inputFolder());
}

int BulkSheetFile::newInputRowCount(const BulkColumnMapping& mapping) const {
    sheet_.validateMapping(mapping);
    const auto* copy = std::get_if<OutputCopy>(&origin_);
    if (!copy) return 0;
    return sheet_.missingRowCount(copy->input, mapping, inputFolder());
}

int BulkSheetFile::addNewInputRows(const BulkColumnMapping& mapping) {
    sheet_.validateMapping(mapping);
    const auto* copy = std::get_if<OutputCopy>(&origin_);
    if (!copy) return 0;
    const int added = sheet_.appendMissingRows(copy->input, mapping, inputFolder());
    if (added > 0) save();
    return added;
}

int BulkSheetFile::requestReimportOfDoneRows(const BulkColumnMapping& mapping) {
    int done = 0;
    for (const auto& row : rows(mapping)) {
        if (!row.folder || !row.pageURL) continue;
        sheet_.record(BulkRowStatus::reimportRequested(), row);
        ++done;
    }
    if (done > 0) save();
    return done;
}

void BulkSheetFile::record(const BulkRowStatus& status, const BulkRow& row) {
    sheet_.record(status, row);
    save();
}

void BulkSheetFile::save() const { writeOutput(sheet_.table().data(), output_); }

void BulkSheetFile::writeOutput(std::span<const std::uint8_t> bytes, const fs::path& file) {
    writeFileAtomically(file, bytes, ".quarlo-" + randomUUID() + ".tmp");
}

} // namespace QuarloCore
