// The filter of the library list: a search text and conditions on visibility, audio loudness
// and resolution.
#pragma once

#include "common/names.h"
#include "services/library_values.h"

#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct LibraryFilter {
    std::string query; // as typed
    std::optional<Visibility> visibility;
    std::optional<AudioLoudness> audioLoudness;
    std::optional<VideoResolution> resolution;
    bool operator==(const LibraryFilter&) const = default;

    // The entries that match, in their order; the query is trimmed once.
    std::vector<LibraryEntry> apply(const std::vector<LibraryEntry>& entries) const;
    // Whether the entry passes every condition and contains `trimmedQuery` in its title, folder
    // or reference (case and diacritics ignored, as the current locale compares).
    bool matches(const LibraryEntry& entry, const std::string& trimmedQuery) const;
};

} // namespace Quarlo
