#include "batch/bulk_sheet_batch.h"

#include "batch/interrupted_folder.h"
#include "library/description_text.h"
#include "library/naming.h"
#include "platform/unicode.h"
#include "publishing/publish_preview.h"

#include <filesystem>
#include <system_error>
#include <variant>

namespace QuarloCore {

namespace {

const std::string_view folderColumn = "Quarlo folder";

// A reference as it is compared: trimmed, none when blank.
std::optional<std::string> trimmedReference(const std::optional<std::string>& reference) {
    if (!reference) return std::nullopt;
    const std::string_view trimmed = trimWhitespaceAndNewlines(*reference);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> referenceOf(const LibraryVideo& video) {
    const VideoMetadata* metadata = video.metadata();
    return metadata ? trimmedReference(metadata->details.reference) : std::nullopt;
}

// The folder of a row read by its name; a failed read ends the row with a message that
// names the folder by `key`. Throws CancellationError.
Async<std::variant<LibraryVideo, BatchResume>> readRowFolder(Library library, std::string name, std::string key) {
    std::exception_ptr failure;
    try {
        co_return co_await library.readVideo(name);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string message = co_await detail::itemFailureText(failure);
    co_return BatchResume::finished(
        BulkRowOutcome::failed("Quarlo could not read the folder \u201C" + key + "\u201D: " + message));
}

} // namespace

std::optional<std::string> BulkSheetBatch::siteFolderName(std::string_view folder, std::string_view prefix) {
    auto name = folderNameOfPrefix(std::string(folder) + "/", prefix);
    if (!name || !Naming::isValidFolderName(*name)) return std::nullopt;
    return name;
}

namespace {

template <class Rows>
std::map<int, std::string> reservedFoldersOf(const Rows& rows, const BatchContext& context) {
    std::map<int, std::string> reserved;
    for (const auto& row : rows) {
        const auto folder = row.unfinishedFolder();
        if (!folder) continue;
        if (auto name = BulkSheetBatch::siteFolderName(*folder, context.library.destination.prefix))
            reserved.emplace(row.index, std::move(*name));
    }
    return reserved;
}

} // namespace

std::map<int, std::string> BulkSheetBatch::reservedFolders(const std::vector<BulkRow>& rows,
                                                           const BatchContext& context) const {
    return reservedFoldersOf(rows, context);
}

std::map<int, std::string> BulkSheetBatch::reservedFolders(const BulkRunItems& rows,
                                                           const BatchContext& context) const {
    return reservedFoldersOf(rows, context);
}

Async<BatchResume> BulkSheetBatch::resume(BulkRow row, ReimportMode mode, BatchContext context) const {
    if (row.oversizedColumn)
        co_return BatchResume::finished(
            BulkRowOutcome::failed("The cell in the column \u201C" + Naming::quotedBeginning(*row.oversizedColumn) +
                                   "\u201D holds more than " + Naming::groupedDecimal(BulkSheet::maxCellBytes) +
                                   " bytes, more than a video's details can hold, so Quarlo did "
                                   "not publish the row."));
    if (auto folder = row.unfinishedFolder())
        co_return co_await checkUnfinishedFolder(std::move(row), std::move(*folder), mode != ReimportMode::skip,
                                                 std::move(context));
    if (mode == ReimportMode::skip) co_return BatchResume::start(BulkReplacement::none());
    if (auto name = row.existingFolder)
        co_return co_await checkExistingFolder(std::move(row), std::move(*name), std::move(context));
    co_return BatchResume::start(BulkReplacement::ifPublished());
}

Async<BatchResume> BulkSheetBatch::checkUnfinishedFolder(BulkRow row, std::string folder, bool reimport,
                                                         BatchContext context) const {
    const std::string& prefix = context.library.destination.prefix;
    const std::string again = "Quarlo did not change it. To publish the row again, clear its \u201C" +
                              std::string(folderColumn) + "\u201D cell.";
    const auto name = siteFolderName(folder, prefix);
    if (!name) {
        const std::string where =
            prefix.empty() ? "the bucket root" : "\u201C" + prefix.substr(0, prefix.size() - 1) + "\u201D";
        co_return BatchResume::finished(
            BulkRowOutcome::failed("The sheet records the folder \u201C" + Naming::quotedBeginning(folder) +
                                   "\u201D for this row, but that is not a video folder in " + where + ". " + again));
    }
    auto read = co_await readRowFolder(context.library, *name, folder);
    if (auto* ended = std::get_if<BatchResume>(&read)) co_return std::move(*ended);
    const LibraryVideo video = std::get<LibraryVideo>(std::move(read));
    const bool foreign = video.metadataFile.isUnreadable() || (video.metadataFile.isMissing() && video.isComplete) ||
                         (video.metadata() && referenceOf(video) != trimmedReference(row.reference));
    if (foreign)
        co_return BatchResume::finished(
            BulkRowOutcome::failed("The folder \u201C" + folder +
                                   "\u201D that the sheet records for this row has a video.json for a "
                                   "different reference. " +
                                   again));
    if (video.isComplete) {
        if (!reimport)
            co_return BatchResume::finished(
                BulkRowOutcome::published(BulkPublishedLocation{folder, pageURL(folder, context.pageBase)}));
        co_return BatchResume::start(BulkReplacement::required(folder));
    }
    // An unfinished folder goes only when no publish can still be writing it: the sheet's cell
    // may be older than a publish that claimed the folder since.
    std::exception_ptr failure;
    bool underWay = false;
    try {
        underWay = co_await deleteInterruptedFolder(context.library, video, interruptedFolderQuiet, context.batchRun) ==
                   InterruptedFolderDeletion::underWay;
    } catch (...) {
        failure = std::current_exception();
    }
    if (underWay)
        co_return BatchResume::finished(BulkRowOutcome::failed("Another publish is under way in the folder \u201C" +
                                                               folder +
                                                               "\u201D that the sheet records for this "
                                                               "row. " +
                                                               again));
    if (failure) {
        const std::string message = co_await detail::itemFailureText(failure);
        co_return BatchResume::finished(BulkRowOutcome::failed("Quarlo could not delete the unfinished folder \u201C" +
                                                               folder + "\u201D: " + message));
    }
    if (!reimport) co_return BatchResume::start(BulkReplacement::none());
    if (video.metadataFile.isMissing()) co_return BatchResume::start(BulkReplacement::required(std::nullopt));
    co_return BatchResume::start(BulkReplacement::ifPublished());
}

Async<BatchResume> BulkSheetBatch::checkExistingFolder(BulkRow row, std::string name, BatchContext context) const {
    if (name.size() > Naming::maxFolderNameLength)
        co_return BatchResume::finished(
            BulkRowOutcome::failed(*Naming::folderNameProblem(name) + " Quarlo did not re-import the row."));
    if (!Naming::isValidFolderName(name))
        co_return BatchResume::finished(BulkRowOutcome::failed(
            "\u201C" + name + "\u201D is not the name of a video folder, so Quarlo did not re-import the row."));
    const std::string key = context.library.destination.prefix + name;
    auto read = co_await readRowFolder(context.library, name, key);
    if (auto* ended = std::get_if<BatchResume>(&read)) co_return std::move(*ended);
    const LibraryVideo video = std::get<LibraryVideo>(std::move(read));
    if (!video.isComplete) co_return BatchResume::start(BulkReplacement::required(std::nullopt));
    if (video.metadataFile.isUnreadable())
        co_return BatchResume::finished(BulkRowOutcome::failed(
            "This version of Quarlo cannot read the video.json of the folder \u201C" + key + "\u201D."));
    const auto reference = trimmedReference(row.reference);
    if (video.metadata() && reference && referenceOf(video) != reference)
        co_return BatchResume::finished(
            BulkRowOutcome::failed("The folder \u201C" + key +
                                   "\u201D has a video.json for a different reference, so Quarlo did not "
                                   "re-import the row."));
    co_return BatchResume::start(BulkReplacement::required(key));
}

Async<BatchPreparedItem> BulkSheetBatch::prepare(BulkRow row, bool, BatchDownloadProgress) const {
    if (!row.file) throw BatchItemFailure("The row has no file.");
    std::error_code error;
    if (!std::filesystem::is_regular_file(*row.file, error))
        throw BatchItemFailure("There is no file at \u201C" + row.file->string() + "\u201D.");
    BatchPreparedItem prepared;
    prepared.source = *row.file;
    prepared.title = row.title;
    if (const auto source = row.nameSource()) prepared.name = source->canonicalName();
    if (row.description) prepared.description = DescriptionText::linkingBareURLs(*row.description);
    prepared.visibility = VideoVisibility::public_;
    prepared.discard = [] {};
    co_return prepared;
}

void BulkSheetBatch::markStarted(const BulkRow& row, const std::string& folder, bool isReplacement) {
    std::lock_guard lock(mutex_);
    file_.record(isReplacement ? BulkRowStatus::replacing(folder) : BulkRowStatus::publishing(folder), row);
}

void BulkSheetBatch::markFinished(const BulkRow& row, const BulkRowOutcome& outcome) {
    std::lock_guard lock(mutex_);
    file_.record(outcome.rowStatus(), row);
}

BulkSheetFile BulkSheetBatch::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

} // namespace QuarloCore
