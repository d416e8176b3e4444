// ffmpeg's output of a loudnorm analysis, of any bytes: the measurement found in it and the
// filters made of it. A filter is one filter of a filter graph with only the options written,
// whatever the measured values hold.
#include "fuzz_support.h"
#include "media/loudnorm.h"

#include <cmath>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output = QuarloFuzz::text(data, size);
    const auto measurement = Loudnorm::Measurement::parse(output);
    if (!measurement) return 0;
    for (const AudioLoudness loudness : {AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast}) {
        const auto filter = Loudnorm::secondPassFilter(loudness, *measurement);
        if (!filter) continue;
        // No separator of a filter graph, and no option beyond those written.
        QUARLO_FUZZ_CHECK(filter->find_first_of(",;[]'\"\\ \n") == std::string::npos);
        QUARLO_FUZZ_CHECK(filter->starts_with(loudness == AudioLoudness::broadcast ? "loudnorm=" : "volume="));
    }
    if (const auto peak = Loudnorm::measuredTruePeak(output)) {
        QUARLO_FUZZ_CHECK(std::isfinite(*peak));
        if (const auto correction = Loudnorm::peakCorrection(*peak)) QUARLO_FUZZ_CHECK(*correction < 0);
    }
    return 0;
}
