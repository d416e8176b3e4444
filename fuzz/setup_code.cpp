// Setup codes as pasted: a code that parses writes the same code again.
#include "setup/setup_code.h"

#include "fuzz_support.h"

#include <optional>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<SetupCode> code;
    if (!QuarloFuzz::accepted([&] { code = SetupCode::parse(QuarloFuzz::text(data, size)); })) return 0;
    QUARLO_FUZZ_CHECK(!code->token.value.empty());
    std::optional<SetupCode> again;
    QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { again = SetupCode::parse(code->text()); }));
    QUARLO_FUZZ_CHECK(*again == *code);
    return 0;
}
