// The selected videos of the library list and the anchor of a range selection.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Quarlo {

struct LibrarySelection {
    std::set<std::string> ids; // entry prefixes
    std::optional<std::string> anchor;
    bool operator==(const LibrarySelection&) const = default;

    // A range click on `id`, with the ids in the order shown: adds the range from the anchor to
    // the id; without an anchor shown in the list, selects the id alone and anchors there.
    void extend(const std::string& id, const std::vector<std::string>& orderedIds);
};

} // namespace Quarlo
