// A bulk sheet read from spreadsheet text, its rows taken with the first columns as file, title
// and reference, a status written into each: its copy, written and read again, is the same sheet.
#include "batch/bulk_sheet.h"

#include "fuzz_support.h"

#include <optional>

using namespace QuarloCore;

namespace {

constexpr std::size_t maximumCopiedCells = 2'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rule = DelimitedTextDelimiterRule::forFileExtension("csv");
    std::optional<BulkSheet> sheet;
    if (!QuarloFuzz::accepted([&] { sheet.emplace(DelimitedText::fromData(QuarloFuzz::bytes(data, size), rule)); }))
        return 0;
    // The copy holds every row at the width of the widest, so a few kilobytes of short rows and
    // one wide one make a copy of gigabytes, written and read in time linear in its cells: such a
    // sheet is only read.
    if (sheet->table().rows.size() * sheet->header().size() > maximumCopiedCells) return 0;
    const auto columns = sheet->inputColumns();
    if (!columns.empty()) {
        BulkColumnMapping mapping{columns[0], std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        if (columns.size() > 1) mapping.title = columns[1];
        if (columns.size() > 2) mapping.reference = columns[2];
        if (QuarloFuzz::accepted([&] { sheet->validateMapping(mapping); })) {
            const auto rows = sheet->rows(mapping, "/videos");
            for (std::size_t i = 0; i < rows.size(); ++i)
                sheet->record(i % 2 ? BulkRowStatus::failed("no such file\n\"x\", y")
                                    : BulkRowStatus::reimportRequested(),
                              rows[i]);
        }
    }
    std::optional<BulkSheet> back;
    QUARLO_FUZZ_CHECK(
        QuarloFuzz::accepted([&] { back.emplace(DelimitedText::fromData(sheet->table().data(), rule)); }));
    QUARLO_FUZZ_CHECK(back->table().rows == sheet->table().rows);
    QUARLO_FUZZ_CHECK(back->isOutputCopy());
    return 0;
}
