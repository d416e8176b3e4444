#include "batch/bulk_sheet_file.h"

#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/files.h"

#include <algorithm>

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
        // Taken before the read: a change between the two is seen as one at the first save.
        const auto stamp = stampOf(input);
        BulkSheet sheet = readSheet(input);
        sheet.table().format.encoding = DelimitedTextEncoding::utf8WithBOM;
        if (sheet.isOutputCopy() && nameWithoutExtension(input).ends_with(outputNameSuffix)) {
            BulkSheetFile file(input, input, std::move(sheet), InputAsOutputCopy{});
            file.written_ = stamp;
            return file;
        }
        return BulkSheetFile(input, output, std::move(sheet), Input{});
    }
    const auto stamp = stampOf(output);
    BulkSheet copy = readSheet(output);
    copy.table().format.encoding = DelimitedTextEncoding::utf8WithBOM;
    DelimitedText inputTable = DelimitedText::contentsOf(input);
    std::optional<BulkSheet> inputSheet;
    try {
        inputSheet.emplace(std::move(inputTable));
    } catch (const QuarloError&) {
        // An input without a usable header: the output copy goes on alone.
    }
    std::optional<BulkSheetFile> file;
    if (inputSheet && copy.hasSameInputColumns(*inputSheet))
        file.emplace(BulkSheetFile(input, output, std::move(copy), OutputCopy{std::move(*inputSheet)}));
    else
        file.emplace(BulkSheetFile(input, output, std::move(copy), OutputCopyWithDifferentInputColumns{}));
    file->written_ = stamp;
    return std::move(*file);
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
            if constexpr (std::is_same_v<T, OutputCopy>)
                return BulkSheetSource::outputCopy;
            else if constexpr (std::is_same_v<T, Input>)
                return BulkSheetSource::input;
            else if constexpr (std::is_same_v<T, InputAsOutputCopy>)
                return BulkSheetSource::inputAsOutputCopy;
            else
                return BulkSheetSource::outputCopyWithDifferentInputColumns;
        },
        origin_);
}

fs::path BulkSheetFile::inputFolder() const { return fs::absolute(input_).parent_path(); }

std::vector<BulkRow> BulkSheetFile::rows(const BulkColumnMapping& mapping) const {
    return sheet_.rows(mapping, inputFolder());
}

BulkRowList BulkSheetFile::rowList(const BulkColumnMapping& mapping) const {
    return sheet_.rowList(mapping, inputFolder());
}

int BulkSheetFile::newInputRowCount(const BulkColumnMapping& mapping) const {
    sheet_.validateMapping(mapping);
    const auto* copy = std::get_if<OutputCopy>(&origin_);
    if (!copy) return 0;
    return sheet_.missingRowCount(copy->input, mapping, inputFolder());
}

int BulkSheetFile::addNewInputRows(const BulkColumnMapping& mapping) {
    sheet_.validateMapping(mapping);
    mapping_ = mapping;
    const auto* copy = std::get_if<OutputCopy>(&origin_);
    if (!copy) return 0;
    const int added = sheet_.appendMissingRows(copy->input, mapping, inputFolder());
    if (added > 0) save();
    return added;
}

int BulkSheetFile::requestReimportOfDoneRows(const BulkColumnMapping& mapping) {
    mapping_ = mapping;
    int done = 0;
    for (const auto& row : rows(mapping)) {
        if (!row.folder || !row.pageURL) continue;
        marks_.insert_or_assign(row.index, Mark{row, BulkRowStatus::reimportRequested()});
        sheet_.record(BulkRowStatus::reimportRequested(), row);
        ++done;
    }
    if (done > 0) save();
    return done;
}

void BulkSheetFile::record(const BulkRowStatus& status, const BulkRow& row) {
    auto entry = marks_.find(row.index);
    if (entry != marks_.end()) {
        entry->second.status = status;
    } else {
        // Once the sheet was read again, the rows may stand elsewhere.
        BulkRow placed = row;
        if (adopted_) placed.index = placeOf(row, sheet_.rows(*mapping_, inputFolder()));
        entry = marks_.emplace(row.index, Mark{std::move(placed), status}).first;
    }
    sheet_.record(status, entry->second.row);
    save();
}

std::string BulkSheetFile::stoppedMessage(std::string_view reason) const {
    return "The output copy \u201C" + output_.filename().string() +
           "\u201D was changed by another program while "
           "Quarlo wrote into it, and " +
           std::string(reason) +
           ", so Quarlo stopped writing it: its changes are kept, "
           "and the statuses of this run are not in it.";
}

int BulkSheetFile::placeOf(const BulkRow& row, const std::vector<BulkRow>& rows) const {
    const auto same = [&](const BulkRow& other) { return other.file == row.file && other.reference == row.reference; };
    const auto here =
        std::find_if(rows.begin(), rows.end(), [&](const BulkRow& other) { return other.index == row.index; });
    if (here != rows.end() && same(*here)) return here->index;
    const auto found = std::find_if(rows.begin(), rows.end(), same);
    if (found == rows.end() || std::find_if(std::next(found), rows.end(), same) != rows.end())
        throw QuarloError::source(stoppedMessage("the row " + std::to_string(row.rowNumber()) +
                                                 " of the run is no "
                                                 "longer found in it"));
    return found->index;
}

void BulkSheetFile::save() {
    if (stampOf(output_) != written_) adoptOutput();
    const Bytes bytes = sheet_.table().data();
    writeOutput(bytes, output_);
    // Read back after the write: a change in between shows in the digest at the next save.
    FileStamp stamp;
    stamp.size = bytes.size();
    stamp.modified = fs::last_write_time(output_);
    stamp.digest = sha256(bytes);
    written_ = stamp;
}

std::optional<BulkSheetFile::FileStamp> BulkSheetFile::stampOf(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    FileStamp stamp;
    stamp.size = fs::file_size(file);
    stamp.modified = fs::last_write_time(file);
    stamp.digest = sha256(readFile(file));
    return stamp;
}

void BulkSheetFile::adoptOutput() {
    // A copy that is gone holds nothing of the user's to keep.
    if (!stampOf(output_)) return;
    std::optional<BulkSheet> current;
    std::vector<BulkRow> rows;
    try {
        current.emplace(readSheet(output_));
        if (!current->isOutputCopy() || !mapping_) throw QuarloError::source("not an output copy");
        rows = current->rows(*mapping_, inputFolder());
    } catch (const std::exception&) {
        throw QuarloError::source(stoppedMessage("it no longer reads as the sheet of this run"));
    }
    current->table().format.encoding = DelimitedTextEncoding::utf8WithBOM;
    std::map<int, int> placed;
    for (const auto& [index, mark] : marks_) placed[index] = placeOf(mark.row, rows);
    for (auto& [index, mark] : marks_) {
        mark.row.index = placed.at(index);
        current->record(mark.status, mark.row);
    }
    sheet_ = std::move(*current);
    adopted_ = true;
}

void BulkSheetFile::writeOutput(std::span<const std::uint8_t> bytes, const fs::path& file) {
    // A symbolic link (or a chain of them) is followed to the file it leads to.
    fs::path target = file;
    for (int links = 0; links < 40 && fs::is_symlink(target); ++links) {
        const fs::path next = fs::read_symlink(target);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    writeFileAtomically(target, bytes, ".quarlo-" + randomUUID() + ".tmp");
}

} // namespace QuarloCore
