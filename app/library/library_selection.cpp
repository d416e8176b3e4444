#include "library/library_selection.h"

#include <algorithm>

namespace Quarlo {

void LibrarySelection::extend(const std::string& id, const std::vector<std::string>& orderedIds) {
    const auto anchorAt = anchor ? std::find(orderedIds.begin(), orderedIds.end(), *anchor) : orderedIds.end();
    const auto idAt = std::find(orderedIds.begin(), orderedIds.end(), id);
    if (anchorAt == orderedIds.end() || idAt == orderedIds.end()) {
        ids = {id};
        anchor = id;
        return;
    }
    const auto [from, to] = std::minmax(anchorAt, idAt);
    ids.insert(from, to + 1);
}

} // namespace Quarlo
