// Subtitle files of any bytes: read into WebVTT, and the language a file name suggests.
#include "fuzz_support.h"
#include "media/subtitle_file.h"

#include <algorithm>
#include <optional>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<SubtitleDocument> document;
    if (QuarloFuzz::accepted([&] { document.emplace(std::span(data, size), "talk.srt"); })) {
        QUARLO_FUZZ_CHECK(document->webVTT.starts_with("WEBVTT"));
        QUARLO_FUZZ_CHECK(document->cueCount >= 1);
        // WebVTT is taken as it is: reading the document again gives it back (a NUL, which only
        // UTF-16 can hold, makes a file of other bytes no text).
        const std::string& text = document->webVTT;
        if (text.find('\0') != std::string::npos) return 0;
        const SubtitleDocument again(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                     "talk.vtt");
        QUARLO_FUZZ_CHECK(again.webVTT == text);
    }
    const std::string name(QuarloFuzz::text(data, std::min<std::size_t>(size, 200)));
    if (const auto code = SubtitleLanguage::code(name)) {
        for (const char c : *code) QUARLO_FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-');
        (void)SubtitleLanguage::displayName(*code);
    }
    return 0;
}
