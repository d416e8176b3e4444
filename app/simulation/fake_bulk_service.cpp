#include "simulation/fake_bulk_service.h"

#include "platform/crypto.h"
#include "platform/unicode.h"
#include "simulation/simulated_text.h"

namespace Quarlo {

namespace {

std::string lowercasedExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return QuarloCore::lowercased(extension);
}

bool isFileAddress(const std::filesystem::path& address) {
    const std::string text = address.string();
    return !text.empty() && text.find("://") == std::string::npos;
}

} // namespace

FakeBulkService::SimulatedError::SimulatedError(Case value, std::string payload)
    : case_(value), payload_(std::move(payload)) {
    switch (case_) {
    case Case::notASpreadsheet:
        description_ = simulatedText("“%@” is not a CSV or TSV file. This failure is simulated.", {payload_});
        break;
    case Case::missingColumn:
        description_ = simulatedText("The spreadsheet has no column “%@”. This failure is simulated.", {payload_});
        break;
    case Case::unreadableFolder:
        description_ = simulatedText(
            "The bulk upload did not start. In the bucket, the folder “%@” has a video.json that this version of "
            "Quarlo cannot read. Quarlo cannot see the reference of such a folder, so it could publish a duplicate. "
            "Update Quarlo, then start the bulk upload again. This failure is simulated.",
            {payload_});
        break;
    case Case::noFile: description_ = simulatedText("The row has no file."); break;
    case Case::uploadFailed:
        description_ = simulatedText(
            "The upload failed after 5 attempts: The storage is busy. Try again later. This failure is simulated.");
        break;
    }
}

// Plans the copy of the sheet taken with its preview.
class FakeBulkService::Planner final : public BulkSheetPlanner {
public:
    Planner(Sheet sheet, std::set<std::int64_t> doneRows) : sheet_(std::move(sheet)), doneRows_(std::move(doneRows)) {}

    BulkPlan plan(const BulkMapping& mapping) override {
        checkMapping(mapping, sheet_.header);
        BulkPlan plan;
        for (const auto& [index, row] : sheet_.nonBlankRows()) {
            ++plan.rowCount;
            if (doneRows_.contains(index)) ++plan.doneCount;
        }
        return plan;
    }

private:
    Sheet sheet_;
    std::set<std::int64_t> doneRows_;
};

std::vector<BulkColumn> FakeBulkService::Sheet::columns() const {
    std::vector<BulkColumn> columns;
    for (std::size_t index = 0; index < header.size(); ++index)
        columns.push_back(BulkColumn{static_cast<std::int64_t>(index), header[index]});
    return columns;
}

std::vector<std::pair<std::int64_t, const std::vector<std::string>*>> FakeBulkService::Sheet::nonBlankRows() const {
    std::vector<std::pair<std::int64_t, const std::vector<std::string>*>> kept;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        bool blank = true;
        for (const auto& cell : rows[index])
            if (!QuarloCore::trimWhitespaceAndNewlines(cell).empty()) blank = false;
        if (!blank) kept.emplace_back(static_cast<std::int64_t>(index), &rows[index]);
    }
    return kept;
}

FakeBulkService::FakeBulkService(Configuration configuration, Sheet sheet, SimulatedSleep sleep)
    : configuration_(std::move(configuration)), sheet_(std::move(sheet)), sleep_(std::move(sleep)) {}

void FakeBulkService::checkMapping(const BulkMapping& mapping, const std::vector<std::string>& header) {
    for (const auto* column :
         {&mapping.file, mapping.title ? &*mapping.title : nullptr, mapping.reference ? &*mapping.reference : nullptr,
          mapping.description ? &*mapping.description : nullptr,
          mapping.existingFolder ? &*mapping.existingFolder : nullptr}) {
        if (!column) continue;
        if (column->index < 0 || static_cast<std::size_t>(column->index) >= header.size() ||
            header[static_cast<std::size_t>(column->index)] != column->name)
            throw SimulatedError::missingColumn(column->name);
    }
}

std::filesystem::path FakeBulkService::outputURL(const std::filesystem::path& sheet) {
    std::string name = sheet.stem().string() + " (published)";
    const std::string extension = sheet.extension().string();
    if (!extension.empty()) name += extension;
    return sheet.parent_path() / name;
}

std::int64_t FakeBulkService::durationHash(const std::string& text) {
    std::int64_t hash = 0;
    for (const char32_t scalar : QuarloCore::unicodeScalars(text)) hash = (hash * 31 + scalar) % 1'000'003;
    return hash;
}

double FakeBulkService::duration(const std::string& fileName) const {
    if (const auto configured = configuration_.durations.find(fileName); configured != configuration_.durations.end())
        return configured->second;
    return static_cast<double>(durationHash(fileName) % 580 + 20);
}

std::optional<BulkLocation> FakeBulkService::locationOf(const BulkRowResult& result) {
    if (const auto* published = std::get_if<BulkRowResult::Published>(&result.value)) return published->location;
    if (const auto* replaced = std::get_if<BulkRowResult::Replaced>(&result.value)) return replaced->location;
    if (const auto* skipped = std::get_if<BulkRowResult::Skipped>(&result.value)) return skipped->location;
    return std::nullopt;
}

Async<BulkSheetPreview> FakeBulkService::openSheet(std::filesystem::path sheet) {
    co_await sleep_(configuration_.latency);
    if (!isFileAddress(sheet) || !bulkSheetExtensions().contains(lowercasedExtension(sheet)))
        throw SimulatedError::notASpreadsheet(sheet.filename().string());

    std::optional<std::map<std::int64_t, BulkRowResult>> recorded;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = state_.records.find(sheet); found != state_.records.end())
            recorded = found->second;
        else if (state_.reimportRequests.contains(sheet))
            recorded.emplace();
    }

    BulkSheetPreview preview;
    preview.id = QuarloCore::randomUUID();
    preview.input = sheet;
    preview.output = outputURL(sheet);
    preview.origin = recorded ? BulkSheetOrigin::outputCopy : BulkSheetOrigin::input;
    preview.columns = sheet_.columns();
    for (std::size_t index = 0; index < sheet_.rows.size() && index < 5; ++index) {
        const auto& row = sheet_.rows[index];
        std::vector<std::string> texts;
        for (std::size_t column = 0; column < sheet_.header.size(); ++column)
            texts.push_back(column < row.size() ? row[column] : std::string());
        preview.sampleRows.push_back(std::move(texts));
    }
    std::set<std::int64_t> doneRows;
    if (recorded)
        for (const auto& [index, result] : *recorded)
            if (locationOf(result)) doneRows.insert(index);
    preview.planner = std::make_shared<Planner>(sheet_, std::move(doneRows));
    co_return preview;
}

Async<BulkSheetPreview> FakeBulkService::reopenSheet(std::filesystem::path sheet, BulkMapping mapping) {
    co_await sleep_(configuration_.latency);
    checkMapping(mapping, sheet_.header);
    {
        std::lock_guard lock(mutex_);
        if (const auto found = state_.records.find(sheet); found != state_.records.end()) {
            auto& results = found->second;
            for (auto entry = results.begin(); entry != results.end();) {
                if (const auto location = locationOf(entry->second)) {
                    state_.reimportRequests[sheet][entry->first] = location->folder;
                    entry = results.erase(entry);
                } else {
                    ++entry;
                }
            }
        }
    }
    co_return co_await openSheet(std::move(sheet));
}

Async<void> FakeBulkService::readDurations(std::vector<std::filesystem::path> files,
                                           std::function<void(std::map<std::filesystem::path, double>)> durations) {
    {
        std::lock_guard lock(mutex_);
        state_.lastDurationRead = files;
    }
    if (files.empty()) co_return;
    try {
        co_await sleep_(configuration_.latency);
    } catch (const QuarloCore::CancellationError&) {}
    if (co_await QuarloCore::isCancelled()) co_return;
    std::map<std::filesystem::path, double> found;
    for (const auto& file : files) found.emplace(file, duration(file.filename().string()));
    durations(std::move(found));
}

void FakeBulkService::setUploadLimit(UploadLimit limit) {
    std::lock_guard lock(mutex_);
    state_.uploadLimit = limit;
}

FakeBulkService::State FakeBulkService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace Quarlo
