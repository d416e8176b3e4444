// The library's CSV file: a header row and one row of 18 cells for each complete video, comma
// separated, CR LF after every record, UTF-8 with a byte order mark.
#pragma once

#include "platform/files.h"
#include "services/library_values.h"

#include <vector>

namespace Quarlo {

// The file's bytes for the entries in their order, with the addresses of `site`.
QuarloCore::Bytes libraryExportFile(const std::vector<LibraryEntry>& entries, const SiteSettings& site);

} // namespace Quarlo
