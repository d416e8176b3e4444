// Spreadsheet bytes of every kind of file: read, written and read again, they give the same
// table (Windows-1252 text whose bytes would read as UTF-8 comes back as UTF-8 with its mark).
#include "batch/delimited_text.h"

#include "fuzz_support.h"

#include <optional>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = QuarloFuzz::bytes(data, size);
    for (const char* extension : {"csv", "tsv", "txt"}) {
        const auto rule = DelimitedTextDelimiterRule::forFileExtension(extension);
        std::optional<DelimitedText> table;
        if (!QuarloFuzz::accepted([&] { table = DelimitedText::fromData(input, rule); })) continue;
        std::optional<DelimitedText> back;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { back = DelimitedText::fromData(table->data(), rule); }));
        if (table->format.encoding == DelimitedTextEncoding::windows1252 &&
            back->format.encoding == DelimitedTextEncoding::utf8WithBOM)
            back->format.encoding = DelimitedTextEncoding::windows1252;
        QUARLO_FUZZ_CHECK(*back == *table);
    }
    return 0;
}
