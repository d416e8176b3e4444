// The site's record files (video.json, site settings, batch-run records, viewer files, player
// settings, the stored Vimeo list) and JSON itself: a record that reads writes without failing,
// and what it writes reads as the same record.
#include "batch/batch_run_record.h"
#include "library/video_metadata.h"
#include "platform/json.h"
#include "setup/viewers.h"
#include "site/player_settings.h"
#include "site/site_settings.h"
#include "vimeo/vimeo_video_list.h"

#include "fuzz_support.h"

#include <optional>

using namespace QuarloCore;

namespace {

// Reads `input`; when it is accepted, writing and reading again gives the same record (`exact`)
// or at least one that reads.
template <typename Record, typename Read, typename Write>
void roundTrip(const Bytes& input, Read read, Write write, bool exact = true) {
    std::optional<Record> record;
    if (!QuarloFuzz::accepted([&] { record.emplace(read(input)); })) return;
    Bytes written;
    QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { written = write(*record); }));
    std::optional<Record> again;
    QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { again.emplace(read(written)); }));
    QUARLO_FUZZ_CHECK(!exact || *again == *record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input = QuarloFuzz::bytes(data, size);
    const std::string_view text = QuarloFuzz::text(data, size);

    std::optional<json::value> document;
    if (QuarloFuzz::accepted([&] { document = parseJson(text); })) {
        std::string written;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { written = writeJson(*document); }));
        std::optional<json::value> again;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { again = parseJson(written); }));
        QUARLO_FUZZ_CHECK(writeJson(*again) == written);
    }
    roundTrip<VideoMetadata>(input, [](const Bytes& bytes) { return VideoMetadata::fromJSONData(bytes); },
                             [](const VideoMetadata& record) { return record.jsonData(); });
    roundTrip<SiteSettings>(input, [](const Bytes& bytes) { return SiteSettings::decode(bytes); },
                            [](const SiteSettings& record) { return record.jsonData(); });
    roundTrip<BatchRunRecord>(input, [](const Bytes& bytes) { return BatchRunRecord::decode(bytes); },
                              [](const BatchRunRecord& record) { return record.jsonData(); });
    roundTrip<Viewer>(input, [](const Bytes& bytes) { return Viewer::fromJsonData(bytes); },
                      [](const Viewer& record) { return record.jsonData(); });
    (void)QuarloFuzz::accepted([&] { (void)PlayerSettings::fromJsonData(input); });
    roundTrip<VimeoVideoList>(
        input,
        [](const Bytes& bytes) {
            auto list = VimeoVideoListStore::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "t");
            if (!list) throw std::invalid_argument("not a stored list");
            return std::move(*list);
        },
        [](const VimeoVideoList& list) {
            const std::string encoded = VimeoVideoListStore::encode(list, "t");
            return Bytes(encoded.begin(), encoded.end());
        },
        // Its dates are seconds in a double, which need not hold the clock's nanoseconds.
        false);
    return 0;
}
