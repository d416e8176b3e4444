// What went wrong in one bulk change of the library, and the notice that says so.
#pragma once

#include "library/library_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct BulkChangeReport {
    struct Failure {
        std::string title;  // the video's display title
        std::string reason; // the error's description or the purge's failure text
        bool operator==(const Failure&) const = default;
    };
    // A video moved to a new link whose old folder was not deleted completely.
    struct RemainingFolder {
        std::string title;  // the moved video's display title
        std::string folder; // the folder name before the move
        std::string reason;
        bool operator==(const RemainingFolder&) const = default;
    };

    LibraryModel::BulkChange::Action action;
    std::int64_t count = 0; // the videos the run took on
    std::vector<Failure> failures;
    std::vector<RemainingFolder> remainingFolders; // empty for a delete
    std::vector<Failure> cacheFailures;
    bool operator==(const BulkChangeReport&) const = default;

    // Decided by the first list that is not empty (failures, remaining folders, cache
    // failures); none when all are empty.
    std::optional<std::string> title() const;
    // The notice with a new id; none when there is nothing to report.
    std::optional<LibraryModel::Problem> problem() const;
    // The part of the message about one list: its header, a line for each element, then the
    // paragraphs after the list.
    struct Section {
        std::string header;
        std::vector<std::string> items;
        std::vector<std::string> paragraphs;
        bool operator==(const Section&) const = default;
    };
    // The sections of the lists that are not empty, in order.
    std::vector<Section> sections() const;
    // The sections, each its lines joined by line breaks, joined by an empty line.
    std::string message() const;
    // The sections as rich text: each header and paragraph a paragraph, the elements a list
    // between them, with room between them and between the sections.
    std::string richMessage() const;
};

} // namespace Quarlo
