// Manifests read back from a published video, HLS and DASH alike: every reader of published
// manifests gets every input, so that one corpus reaches them all; a rewrite done twice is the
// rewrite done once.
#include "fuzz_support.h"
#include "media/built_audio.h"
#include "media/dash_rewriter.h"
#include "media/hls_rewriter.h"
#include "media/mpd_document.h"
#include "media/published_poster_maker.h"
#include "media/published_subtitle.h"

using namespace QuarloCore;

namespace {

StreamLayout layout(std::string directory, std::size_t segments) {
    StreamLayout result{directory, {directory + "/001.mp4", 0, 800}, {}};
    for (std::size_t i = 0; i < segments; ++i) result.segments.push_back({directory + "/001.mp4", 800 + i * 100, 100});
    return result;
}

const char* const audioMPD =
    R"(<MPD><Period><AdaptationSet id="0" contentType="audio"><Representation id="0" bandwidth="1">)"
    R"(<SegmentList><Initialization sourceURL="a_stereo/001.mp4" range="0-9"/></SegmentList>)"
    R"(</Representation></AdaptationSet></Period></MPD>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = QuarloFuzz::text(data, size);
    const std::vector<StreamLayout> layouts{layout("v_360", 3), layout("a_stereo", 3), layout("", 2)};
    // Playlists.
    // A rewritten playlist rewritten again, and a master put in order again, stay as they are.
    for (const auto& stream : layouts) {
        std::string once;
        if (QuarloFuzz::accepted([&] { once = HLSRewriter::rewrite(text, stream); })) {
            std::string twice;
            QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { twice = HLSRewriter::rewrite(once, stream); }));
            QUARLO_FUZZ_CHECK(twice == once);
        }
    }
    std::string ordered;
    if (QuarloFuzz::accepted([&] { ordered = HLSRewriter::defaultAudioFirst(text); })) {
        std::string again;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { again = HLSRewriter::defaultAudioFirst(ordered); }));
        QUARLO_FUZZ_CHECK(again == ordered);
    }
    const boost::urls::url master("https://media.example.com/videos/sea/master.m3u8");
    (void)QuarloFuzz::accepted([&] { (void)PublishedPosterMaker::h264Renditions(text, master); });
    std::vector<ManifestSubtitle> kept;
    for (const auto& track : PublishedSubtitle::all(text)) kept.push_back(ManifestSubtitle::kept(track));
    (void)QuarloFuzz::accepted([&] { (void)ManifestSubtitle::master(kept, text); });
    (void)QuarloFuzz::accepted([&] { (void)AudioSwitch::master(text, "", "r-abcd1234"); });
    // DASH manifests.
    (void)QuarloFuzz::accepted([&] { (void)DASHRewriter::rewrite(text, layouts); });
    const std::vector<ManifestSubtitle> english{
        ManifestSubtitle::kept(PublishedSubtitle{"s_en", "en", "English", SubtitleTrack::Kind::subtitles})};
    (void)QuarloFuzz::accepted([&] { (void)ManifestSubtitle::mpd(english, text); });
    (void)QuarloFuzz::accepted([&] { (void)AudioSwitch::mpd(text, audioMPD, "r-abcd1234"); });
    return 0;
}
