#include "library/library_export.h"

#include "batch/delimited_text.h"

namespace Quarlo {

QuarloCore::Bytes libraryExportFile(const std::vector<LibraryEntry>& entries, const SiteSettings& site) {
    QuarloCore::DelimitedText text;
    text.rows.push_back(LibraryEntry::exportHeader());
    auto rows = LibraryEntry::exportRows(entries, site);
    text.rows.insert(text.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    text.format = {QuarloCore::DelimitedTextDelimiter::comma, QuarloCore::DelimitedTextLineEnding::crlf,
                   QuarloCore::DelimitedTextEncoding::utf8WithBOM, true};
    return text.data();
}

} // namespace Quarlo
