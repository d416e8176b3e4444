// ffprobe's JSON of any bytes, of a file's streams and of its first frame: what a publish takes
// from it is whole (a video with sides, a finite frame rate a camera could have, a positive
// duration) or refused with one of the texts of a source that cannot be used.
#include "foundation/quarlo_error.h"
#include "fuzz_support.h"
#include "media/source_info.h"

#include <cmath>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json = QuarloFuzz::text(data, size);
    try {
        SourceInfo info = SourceInfo::parse(json);
        QUARLO_FUZZ_CHECK(info.width > 0 && info.height > 0);
        QUARLO_FUZZ_CHECK(std::isfinite(info.fps) && info.fps >= 0.001 && info.fps <= 1000);
        QUARLO_FUZZ_CHECK(std::isfinite(info.durationSeconds) && info.durationSeconds > 0);
        if (info.audio) QUARLO_FUZZ_CHECK(info.audio->index >= 0 && info.audio->channels > 0);
        const SourceInfo before = info;
        (void)QuarloFuzz::accepted([&] { SourceInfo::addFrameSideData(info, json); });
        QUARLO_FUZZ_CHECK(info.width == before.width && info.fps == before.fps && info.audio == before.audio);
    } catch (const QuarloError& error) {
        if (const auto* source = error.as<QuarloError::Source>()) {
            const std::string& text = source->message;
            QUARLO_FUZZ_CHECK(text == "the file has no video stream" || text == "the video stream has no dimensions" ||
                              text == "the video stream has no frame rate" || text == "the file has no known duration");
        }
    } catch (const std::exception&) {}
    return 0;
}
