// The column mapping of an opened spreadsheet: which column feeds each input of a bulk
// upload, what a run does with videos already in the bucket, and the count of rows that a run
// with this choice would handle.
#pragma once

#include "services/bulk_service.h"
#include "services/reimport_mode.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

enum class BulkColumnRole { file, title, reference, description, existingFolder };

// In role order.
const std::vector<BulkColumnRole>& allBulkColumnRoles();
// Localized.
std::string title(BulkColumnRole role);
std::string help(BulkColumnRole role);

struct BulkColumnChoice {
    std::optional<BulkColumn> file;
    std::optional<BulkColumn> title;
    std::optional<BulkColumn> reference;
    std::optional<BulkColumn> description;
    std::optional<BulkColumn> existingFolder;
    bool operator==(const BulkColumnChoice&) const = default;

    // Each role in turn takes the first free column whose trimmed header matches one of its
    // names, earlier names first, ignoring case.
    static BulkColumnChoice guessingFrom(const BulkColumns& columns);

    const std::optional<BulkColumn>& column(BulkColumnRole role) const;
    std::optional<BulkColumn>& column(BulkColumnRole role);
    // All five chosen columns; none without a file column.
    std::optional<BulkMapping> mapping() const;
    // The first role, in role order, that has this column.
    std::optional<BulkColumnRole> role(const BulkColumn& column) const;
};

struct BulkMappingState {
    struct PlanStatus {
        struct Counted {
            BulkPlan plan;
            bool operator==(const Counted&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        struct NeedsFile {
            bool operator==(const NeedsFile&) const = default;
        };
        // The rows are being counted for the choice; the count replaces this when it arrives.
        struct Counting {
            bool operator==(const Counting&) const = default;
        };
        std::variant<Counted, Failed, NeedsFile, Counting> value = NeedsFile{};
        bool operator==(const PlanStatus&) const = default;

        static PlanStatus counted(BulkPlan plan) { return {Counted{plan}}; }
        static PlanStatus failed(std::string message) { return {Failed{std::move(message)}}; }
        static PlanStatus needsFile() { return {NeedsFile{}}; }
        static PlanStatus counting() { return {Counting{}}; }
        const BulkPlan* countedPlan() const;
        bool isCounting() const { return std::holds_alternative<Counting>(value); }
    };

    BulkSheetPreview sheet;
    BulkColumnChoice choice;
    PlanStatus plan;
    ReimportMode reimport = ReimportMode::skip;
    bool operator==(const BulkMappingState&) const = default;

    // A sheet opened for the first time: the guessed columns, `skip`, and their plan.
    explicit BulkMappingState(BulkSheetPreview sheet);
    // The same sheet read again: the earlier re-import mode, and the earlier choice while every
    // column it names is still in the sheet (else a fresh guess); the plan counted again.
    BulkMappingState(BulkSheetPreview sheet, const BulkMappingState& previous);

    // The constructors and setColumn count on the calling thread, which for a big sheet takes
    // long: the model makes and changes its states on the core's threads or with chooseColumn.

    // Counts the plan again unless the role has that column already.
    void setColumn(std::optional<BulkColumn> column, BulkColumnRole role);
    // Stores the column unless the role has it already (then false) without counting: the plan
    // becomes `needsFile` without a file column, else `counting`, for countPlan elsewhere.
    bool chooseColumn(std::optional<BulkColumn> column, BulkColumnRole role);
    // The plan of `choice` over the sheet: `needsFile` without a file column, else the
    // planner's count or its error. Takes as long as the planner; callable on any thread.
    static PlanStatus countPlan(const BulkSheetPreview& sheet, const BulkColumnChoice& choice);
    bool hasFileColumn() const { return choice.file.has_value(); }
    // The mapping of a run: the existing-folder column only when re-imports are allowed.
    std::optional<BulkMapping> mapping() const;

private:
    void countPlan() { plan = countPlan(sheet, choice); }
};

} // namespace Quarlo
