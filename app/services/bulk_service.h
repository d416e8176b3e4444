// The bulk upload of a spreadsheet: the service that opens, plans and runs a sheet, and the
// values that cross it.
#pragma once

#include "batch/delimited_text.h"
#include "common/upload_limit.h"
#include "platform/async.h"
#include "platform/ordinal_iterator.h"
#include "services/job_progress.h"
#include "services/reimport_mode.h"
#include "services/site_values.h"
#include "services/video_limit.h"

#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

struct BulkColumn {
    std::int64_t index = 0;
    std::string name;
    bool operator==(const BulkColumn&) const = default;
    // The trimmed name, or "Column " + (index + 1) when that is empty; localized.
    std::string title() const;
};

// The columns of a sheet, in sheet order. A header may hold millions of cells, most of them
// blank: the names are kept in one text with the end of each, and the positions as the runs of
// consecutive positions they form, so that a column costs a few bytes.
class BulkColumns {
public:
    BulkColumns() = default;
    BulkColumns(std::initializer_list<BulkColumn> columns);
    BulkColumns(const std::vector<BulkColumn>& columns);

    void reserve(std::size_t columns, std::size_t nameBytes);
    void push_back(const BulkColumn& column);
    // Gives back the room kept for more columns.
    void shrink_to_fit();

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    BulkColumn operator[](std::size_t ordinal) const { return {index(ordinal), std::string(name(ordinal))}; }
    // Throws std::out_of_range past the last column.
    BulkColumn at(std::size_t ordinal) const;
    std::int64_t index(std::size_t ordinal) const;
    std::string_view name(std::size_t ordinal) const;
    // The first ordinal from `from` on of a column at that index; none when no column is.
    std::optional<std::size_t> ordinalOf(std::int64_t index, std::size_t from = 0) const;
    // Whether a column of that index and name is among these.
    bool contains(const BulkColumn& column) const;

    using const_iterator = QuarloCore::OrdinalIterator<BulkColumns, BulkColumn>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const BulkColumns&) const = default;
    bool operator==(const std::vector<BulkColumn>& columns) const;

private:
    // Columns from `ordinal` on have consecutive indexes from `index`, up to the next run.
    struct Run {
        std::size_t ordinal = 0;
        std::int64_t index = 0;
        bool operator==(const Run&) const = default;
    };
    std::string names_;
    std::vector<std::uint32_t> ends_;
    std::vector<Run> runs_;
};

struct BulkMapping {
    BulkColumn file;
    std::optional<BulkColumn> title;
    std::optional<BulkColumn> reference;
    std::optional<BulkColumn> description;
    std::optional<BulkColumn> existingFolder;
    bool operator==(const BulkMapping&) const = default;
};

enum class BulkSheetOrigin { input, inputIsOutputCopy, outputCopy, outputCopyWithChangedColumns };

struct BulkPlan {
    std::int64_t rowCount = 0;
    std::int64_t doneCount = 0;
    std::int64_t newRowCount = 0;
    bool operator==(const BulkPlan&) const = default;
};

// Counts the rows of one opened sheet for a mapping.
class BulkSheetPlanner {
public:
    virtual ~BulkSheetPlanner() = default;
    // Throws when a mapped column is missing or is a result column. Called on the core's
    // threads, several at once when a newer mapping is counted before an older count ended.
    virtual BulkPlan plan(const BulkMapping& mapping) = 0;
};

// Equal when the ids are equal.
struct BulkSheetPreview {
    std::string id; // a new UUID for every preview
    std::filesystem::path input;
    std::filesystem::path output;
    BulkSheetOrigin origin = BulkSheetOrigin::input;
    BulkColumns columns;
    std::vector<QuarloCore::DelimitedRecord> sampleRows; // at most 5, one cell per column
    std::shared_ptr<BulkSheetPlanner> planner;
    bool operator==(const BulkSheetPreview& other) const { return id == other.id; }
};

struct BulkRunRequest {
    std::filesystem::path input;
    BulkMapping mapping;
    ReimportMode reimport = ReimportMode::skip;
    std::optional<VideoLimit> videoLimit;
    BucketAccess access;
    std::optional<double> expectedUploadRate;
    UploadTuning uploadTuning;
    bool operator==(const BulkRunRequest&) const = default;
};

struct BulkSheetRow {
    std::int64_t index = 0;
    std::optional<std::filesystem::path> file;
    std::optional<std::string> title;
    std::optional<std::string> reference;
    std::optional<std::string> recordedFolder;
    std::optional<boost::urls::url> recordedPageURL;
    std::optional<std::string> recordedStatus;
    bool operator==(const BulkSheetRow&) const = default;
};

struct BulkLocation {
    std::string folder;
    boost::urls::url pageURL;
    bool operator==(const BulkLocation&) const = default;
};

// How one row ended.
struct BulkRowResult {
    struct Published {
        BulkLocation location;
        bool operator==(const Published&) const = default;
    };
    struct Replaced {
        BulkLocation location;
        std::optional<std::string> problem;
        bool operator==(const Replaced&) const = default;
    };
    struct Skipped {
        BulkLocation location;
        bool operator==(const Skipped&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Published, Replaced, Skipped, Failed> value;
    bool operator==(const BulkRowResult&) const = default;

    static BulkRowResult published(BulkLocation location) { return {Published{std::move(location)}}; }
    static BulkRowResult replaced(BulkLocation location, std::optional<std::string> problem) {
        return {Replaced{std::move(location), std::move(problem)}};
    }
    static BulkRowResult skipped(BulkLocation location) { return {Skipped{std::move(location)}}; }
    static BulkRowResult failed(std::string message) { return {Failed{std::move(message)}}; }
};

// The folders of the results in `current` that `previous` does not hold and that replaced a
// video, with or without a problem, in the order of `current`.
std::vector<std::string> newlyReplacedFolders(const std::map<std::int64_t, BulkRowResult>& previous,
                                              const std::map<std::int64_t, BulkRowResult>& current);

struct BulkCounts {
    std::int64_t alreadyDone = 0;
    std::int64_t published = 0;
    std::int64_t replaced = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::int64_t left = 0;
    bool operator==(const BulkCounts&) const = default;
};

// How a run of rows (a bulk upload, a Vimeo sync) ended, as its end page's heading and symbol
// say: every row done, some failed, every row that it worked on failed, or stopped.
enum class RunEnding { complete, completeWithFailures, failed, stopped };
RunEnding runEnding(bool stopped, const BulkCounts& counts);
// The symbol of the ending: a green check only where no row failed.
const char* runEndingSymbol(RunEnding ending);

// A run's completion: (finished + the work done in active rows) ÷ all rows of the run, capped
// at 1; 1 for a run without rows.
double runFraction(const BulkCounts& counts, double activeWork);
// The share of a row that waits for its upload or uploads: 0.5, and up to 0.5 more by the
// upload's stage fraction.
double uploadShare(const std::optional<JobProgress>& progress);

struct BulkRowActivity {
    enum class Phase { preparing, waitingForReference, building, waitingForUpload, uploading };

    std::int64_t rowIndex = 0;
    Phase phase = Phase::preparing;
    std::optional<std::string> folder;
    bool isReplacement = false;
    std::optional<JobProgress> progress;
    bool operator==(const BulkRowActivity&) const = default;

    // The part of the row's work done, 0 to 1, as a run's fraction counts it.
    double fraction() const;
};

struct BulkRunSheet {
    std::filesystem::path output;
    BulkSheetOrigin origin = BulkSheetOrigin::input;
    std::int64_t addedRowCount = 0;
    bool operator==(const BulkRunSheet&) const = default;
};

struct BulkRunProgress {
    BulkRunSheet sheet;
    BulkCounts counts;
    std::vector<BulkSheetRow> rows;
    std::map<std::int64_t, BulkRowResult> results;
    std::vector<BulkRowActivity> activeRows;
    std::optional<double> eta;
    bool operator==(const BulkRunProgress&) const = default;

    // The run's completion, 0 to 1; 1 for a run without rows.
    double fraction() const;
    // The folders that active rows replace.
    std::set<std::string> replacingFolders() const;
};

// "csv", "tsv", "txt".
const std::set<std::string>& bulkSheetExtensions();
// Whether a dropped file is taken as a spreadsheet (its extension, lower-cased).
bool isBulkSheetFile(const std::filesystem::path& file);
// The MIME types that the spreadsheet chooser offers, in its order.
const std::vector<std::string>& bulkSheetContentTypes();

class BulkService {
public:
    virtual ~BulkService() = default;
    virtual Async<BulkSheetPreview> openSheet(std::filesystem::path sheet) = 0;
    virtual Async<BulkSheetPreview> reopenSheet(std::filesystem::path sheet, BulkMapping mapping) = 0;
    // `progress` is called from the service's tasks and must not block.
    virtual Async<BulkRunProgress> run(BulkRunRequest request, std::function<void(BulkRunProgress)> progress) = 0;
    // Never throws; `durations` gets batches of file → seconds.
    virtual Async<void> readDurations(std::vector<std::filesystem::path> files,
                                      std::function<void(std::map<std::filesystem::path, double>)> durations) = 0;
    virtual void setUploadLimit(UploadLimit limit) = 0;
};

} // namespace Quarlo
