// The site's record files (video.json, site settings, batch-run records, viewer files, player
// settings, the stored Vimeo list) and JSON itself: a record that reads writes without failing,
// and what it writes reads as the same record.
#include "batch/batch_run_record.h"
#include "fuzz_support.h"
#include "library/video_metadata.h"
#include "platform/json.h"
#include "setup/viewers.h"
#include "site/player_settings.h"
#include "site/site_settings.h"
#include "vimeo/vimeo_video_list.h"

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

// The same JSON, numbers compared by value: the writer writes a whole double as an integer.
bool sameJson(const json::value& a, const json::value& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_double() || b.is_double()) return a.to_number<double>() == b.to_number<double>();
        return a == b;
    }
    if (a.kind() != b.kind()) return false;
    if (a.is_array()) {
        const auto &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameJson(x[i], y[i])) return false;
        return true;
    }
    if (a.is_object()) {
        const auto &x = a.get_object(), &y = b.get_object();
        if (x.size() != y.size()) return false;
        for (const auto& member : x) {
            const auto* other = y.if_contains(member.key());
            if (!other || !sameJson(member.value(), *other)) return false;
        }
        return true;
    }
    return a == b;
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
        // The same values come back, every number exactly; from then on the text stays as it is.
        QUARLO_FUZZ_CHECK(sameJson(*again, *document));
        const std::string rewritten = writeJson(*again);
        QUARLO_FUZZ_CHECK(writeJson(parseJson(rewritten)) == rewritten);
    }
    roundTrip<VideoMetadata>(
        input, [](const Bytes& bytes) { return VideoMetadata::fromJSONData(bytes); },
        [](const VideoMetadata& record) { return record.jsonData(); });
    roundTrip<SiteSettings>(
        input, [](const Bytes& bytes) { return SiteSettings::decode(bytes); },
        [](const SiteSettings& record) { return record.jsonData(); });
    roundTrip<BatchRunRecord>(
        input, [](const Bytes& bytes) { return BatchRunRecord::decode(bytes); },
        [](const BatchRunRecord& record) { return record.jsonData(); });
    roundTrip<Viewer>(
        input, [](const Bytes& bytes) { return Viewer::fromJsonData(bytes); },
        [](const Viewer& record) { return record.jsonData(); });
    (void)QuarloFuzz::accepted([&] { (void)PlayerSettings::fromJsonData(input); });
    roundTrip<VimeoVideoList>(
        input,
        [](const Bytes& bytes) {
            auto list = VimeoVideoListStore::decode(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "t");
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
