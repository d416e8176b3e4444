// Font files read by FreeType: their format, facts and content name.
#include "fuzz_support.h"
#include "site/font_package.h"

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)detectFontFormat(bytes);
    if (const auto facts = FontFacts::read(bytes)) {
        QUARLO_FUZZ_CHECK(facts->weight.lower >= 1 && facts->weight.upper <= 1000);
        QUARLO_FUZZ_CHECK(facts->weight.lower <= facts->weight.upper);
        (void)FontFile::contentName(bytes);
    }
    return 0;
}
