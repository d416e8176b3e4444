// A running bulk upload as the window shows it: its request, its latest progress, whether it
// is stopping, the durations read so far, and one table row per spreadsheet row.
#pragma once

#include "services/bulk_service.h"

#include <boost/url/url.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using BulkDurations = std::map<std::filesystem::path, double>;

// What the output copy records of a row that an earlier run did.
struct BulkEarlierResult {
    std::optional<std::string> folder;
    boost::urls::url pageURL;
    std::optional<std::string> status;
    bool operator==(const BulkEarlierResult&) const = default;
};

struct BulkRowState {
    struct Building {
        std::optional<JobProgress> progress;
        bool operator==(const Building&) const = default;
    };
    struct Uploading {
        std::optional<JobProgress> progress;
        bool operator==(const Uploading&) const = default;
    };
    // The cases of a row's result in this run.
    using Published = BulkRowResult::Published;
    using Replaced = BulkRowResult::Replaced;
    using Skipped = BulkRowResult::Skipped;
    using Failed = BulkRowResult::Failed;
    struct DoneEarlier {
        BulkEarlierResult result;
        bool operator==(const DoneEarlier&) const = default;
    };
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct WaitingForReference {
        bool operator==(const WaitingForReference&) const = default;
    };
    struct WaitingForUpload {
        bool operator==(const WaitingForUpload&) const = default;
    };
    struct Stopping {
        bool operator==(const Stopping&) const = default;
    };
    struct NotFinished {
        bool operator==(const NotFinished&) const = default;
    };

    std::variant<Building, Uploading, Published, Replaced, Skipped, Failed, DoneEarlier, Waiting, Preparing,
                 WaitingForReference, WaitingForUpload, Stopping, NotFinished>
        value = Waiting{};
    bool operator==(const BulkRowState&) const = default;

    static BulkRowState building(std::optional<JobProgress> progress) { return {Building{std::move(progress)}}; }
    static BulkRowState uploading(std::optional<JobProgress> progress) { return {Uploading{std::move(progress)}}; }
    static BulkRowState published(BulkLocation location) { return {Published{std::move(location)}}; }
    static BulkRowState replaced(BulkLocation location, std::optional<std::string> problem) {
        return {Replaced{std::move(location), std::move(problem)}};
    }
    static BulkRowState skipped(BulkLocation location) { return {Skipped{std::move(location)}}; }
    static BulkRowState failed(std::string message) { return {Failed{std::move(message)}}; }
    static BulkRowState doneEarlier(BulkEarlierResult result) { return {DoneEarlier{std::move(result)}}; }
    static BulkRowState waiting() { return {Waiting{}}; }
    static BulkRowState preparing() { return {Preparing{}}; }
    static BulkRowState waitingForReference() { return {WaitingForReference{}}; }
    static BulkRowState waitingForUpload() { return {WaitingForUpload{}}; }
    static BulkRowState stopping() { return {Stopping{}}; }
    static BulkRowState notFinished() { return {NotFinished{}}; }
};

// The same as ==, quicker: file paths compare as their texts, not part by part.
bool sameSheetRow(const BulkSheetRow& a, const BulkSheetRow& b);

struct BulkTableRow {
    BulkSheetRow row;
    BulkRowState state;
    std::optional<double> duration;
    bool operator==(const BulkTableRow&) const = default;

    std::int64_t id() const { return row.index; }
    // The same as ==, quicker: file paths compare as their texts, not part by part.
    bool sameAs(const BulkTableRow& other) const;
    // The page of a published, replaced, skipped or earlier done row.
    std::optional<boost::urls::url> pageURL() const;

    // One row per row of the report, in its order. `isStopping` is false while the run goes
    // on, true after a stop was asked, and none once the run has ended.
    static std::vector<BulkTableRow> rows(const BulkRunProgress& progress, std::optional<bool> isStopping,
                                          const BulkDurations& durations);
};

// Which table rows differ from those they were made from, so that a view showing the earlier
// rows brings only these up to date. Each set of rows has its own `revision`; `base` is the
// revision of the rows they were made from, 0 when not known (a view then compares them all).
struct BulkRowsChange {
    std::uint64_t base = 0;
    std::uint64_t revision = 0;
    std::vector<std::size_t> rows; // the indices of the rows that differ, ascending

    // A revision no set of rows has had before; never 0.
    static std::uint64_t newRevision();
    // The change from `base` to this one's rows followed by `later` (the rows changed by either).
    void merge(const BulkRowsChange& later);
};

struct BulkRunState {
    BulkRunRequest request;
    std::optional<BulkRunProgress> progress;
    bool isStopping = false;
    BulkDurations durations;
    std::vector<BulkTableRow> rows;
    // How `rows` came from the rows of the state before; not part of the state's value.
    BulkRowsChange change;
    bool operator==(const BulkRunState& other) const {
        return request == other.request && progress == other.progress && isStopping == other.isStopping &&
               durations == other.durations && rows == other.rows;
    }

    // The rows rebuilt from the progress, if any, the stopping flag and the durations; an
    // unchanged row keeps the duration it has unless `durationsChanged`. `change` then tells
    // the rows that differ from those there were.
    void rebuildRows(bool durationsChanged = true);
    // Marks the run stopping, as rebuildRows would after `isStopping` is set: only the rows at
    // work change (to stopping), so the other rows of a long sheet are not made again; `change`
    // tells the rows that changed.
    void markStopping();
    // The rows of the run's end, as BulkTableRow::rows(ended, none, durations) makes them:
    // made from `rows` in place where they are the rows of `ended` (as after a stop), so a long
    // sheet's rows are not copied again; a row that stays keeps its duration. `rows` is left
    // empty.
    std::vector<BulkTableRow> takeEndRows(const BulkRunProgress& ended);
    // Adds a batch of durations and gives them to the rows of their files; `change` tells the
    // rows whose duration changed.
    void addDurations(const BulkDurations& batch);
};

} // namespace Quarlo
