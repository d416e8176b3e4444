// How the items of a batch run end and the run's counts: the values shared by the bulk
// upload and the Vimeo import.
#pragma once

#include "batch/bulk_sheet.h"

#include <optional>
#include <string>
#include <variant>

namespace QuarloCore {

// The end of one item of a run.
struct BulkRowOutcome {
    struct Published {
        BulkPublishedLocation location;
        bool operator==(const Published&) const = default;
    };
    // The media at the location were replaced; `problem` notes a follow-up step that failed.
    struct Replaced {
        BulkPublishedLocation location;
        std::optional<std::string> problem;
        bool operator==(const Replaced&) const = default;
    };
    // Left alone: the video at the location already serves the item.
    struct Skipped {
        BulkPublishedLocation location;
        bool operator==(const Skipped&) const = default;
    };
    // The error's description.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Published, Replaced, Skipped, Failed> value;
    bool operator==(const BulkRowOutcome&) const = default;

    static BulkRowOutcome published(BulkPublishedLocation location) { return {Published{std::move(location)}}; }
    static BulkRowOutcome replaced(BulkPublishedLocation location, std::optional<std::string> problem) {
        return {Replaced{std::move(location), std::move(problem)}};
    }
    static BulkRowOutcome skipped(BulkPublishedLocation location) { return {Skipped{std::move(location)}}; }
    static BulkRowOutcome failed(std::string message) { return {Failed{std::move(message)}}; }

    // The location of a published, replaced or skipped item; none for a failed one.
    const BulkPublishedLocation* location() const;
    // What the bulk source writes into the row's status column.
    BulkRowStatus rowStatus() const;
};

// The six counters of a run. published + replaced + skipped + failed + left is the number of
// items of the run; alreadyDone counts the source's items left out of it.
struct BulkRowCounts {
    int alreadyDone = 0;
    int published = 0;
    int replaced = 0;
    int skipped = 0;
    int failed = 0;
    int left = 0;
    bool operator==(const BulkRowCounts&) const = default;

    // At the start of a run of `items` items.
    static BulkRowCounts starting(int alreadyDone, int items) { return {alreadyDone, 0, 0, 0, 0, items}; }
    // One more outcome: left − 1 and + 1 on its case's counter.
    void record(const BulkRowOutcome& outcome);
};

} // namespace QuarloCore
