// How a bulk upload ended, and a problem with a spreadsheet or a run.
#pragma once

#include "bulk/bulk_run_state.h"
#include "services/bulk_service.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quarlo {

struct BulkEndState {
    enum class Ending { completed, stopped };

    std::filesystem::path input;
    Ending ending = Ending::completed;
    BulkRunSheet sheet;
    BulkCounts counts;
    std::vector<BulkTableRow> rows;
    bool operator==(const BulkEndState&) const = default;
};

struct BulkProblem {
    std::filesystem::path input;
    std::string title;
    std::string message;
    bool operator==(const BulkProblem&) const = default;
};

} // namespace Quarlo
