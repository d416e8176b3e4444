// Values of answer header fields that the system reads: Content-Disposition file names,
// Retry-After, Vimeo's X-RateLimit-Reset.
#include "foundation/retry.h"
#include "fuzz_support.h"
#include "platform/content_disposition.h"
#include "vimeo/vimeo_api.h"

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = QuarloFuzz::text(data, size);
    if (const auto name = Http::dispositionFileName(text)) {
        QUARLO_FUZZ_CHECK(!name->empty());
        QUARLO_FUZZ_CHECK(name->find_first_of("/\\") == std::string::npos);
    }
    (void)Http::baseName(std::string(text));
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'766'000'000));
    if (const auto wait = parseRetryAfter(text, now)) QUARLO_FUZZ_CHECK(wait->count() >= 0);
    if (const auto wait = VimeoAPI::rateLimitResetDelay(text, now)) QUARLO_FUZZ_CHECK(wait->count() >= 0);
    return 0;
}
