// Reading text from outside that is built to be slow: constructs that never close, repeated
// over the whole text, and markers nested as deep as the text is long. Each reader goes over
// the text once, so the time per byte stays the same from 64 KiB to 1 MiB; the goal is a
// megabyte in well under a second.
#include "description/description_markup.h"
#include "media/loudnorm.h"
#include "media/subtitle_file.h"
#include "media/tool_runner.h"
#include "site/stylesheet_links.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace QuarloCore;

namespace {

std::string repeated(std::string_view part, std::int64_t size) {
    std::string text;
    while (static_cast<std::int64_t>(text.size()) < size) text += part;
    return text;
}

} // namespace

static void BM_StylesheetWithUnclosedConstructs(benchmark::State& state) {
    const std::string stylesheet = repeated("/* url( @import @font-face{ ", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StylesheetLinks::references(stylesheet, "https://css.example.com/"));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StylesheetWithUnclosedConstructs)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_PastedLinksThatNeverClose(benchmark::State& state) {
    const std::string pasted = repeated("<link rel=stylesheet href=https://a.example.com/x.css ", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StylesheetLinks::linkAddresses(pasted));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PastedLinksThatNeverClose)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_PastedLinkOfAMegabyte(benchmark::State& state) {
    const std::string pasted = repeated("<link rel=stylesheet href=https://a.example.com/x.css ", state.range(0)) + ">";
    for (auto _ : state) benchmark::DoNotOptimize(StylesheetLinks::linkAddresses(pasted));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PastedLinkOfAMegabyte)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_LoudnormOutputOfBraces(benchmark::State& state) {
    const std::string output = "[Parsed_loudnorm_0 @ 0x1]\n{\n\t\"input_i\" : \"-23.00\",\n\t\"input_tp\" : \"-2.00\",\n"
                               "\t\"input_lra\" : \"1.00\",\n\t\"input_thresh\" : \"-33.00\",\n"
                               "\t\"target_offset\" : \"0.00\"\n}\n" +
                               repeated("{", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Loudnorm::Measurement::parse(output));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoudnormOutputOfBraces)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_ToolOutputLineInSmallChunks(benchmark::State& state) {
    const std::string line = repeated("out_time_us=1", state.range(0));
    for (auto _ : state) {
        ToolRun::LineBuffer buffer;
        for (std::size_t at = 0; at < line.size(); at += 64) benchmark::DoNotOptimize(buffer.append(std::string_view(line).substr(at, 64)));
        benchmark::DoNotOptimize(buffer.finish());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToolOutputLineInSmallChunks)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_SubRipLineOfUnclosedTags(benchmark::State& state) {
    const std::string file = "1\n00:00:01,000 --> 00:00:02,000\n" + repeated("<font {\\an", state.range(0)) + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    for (auto _ : state) benchmark::DoNotOptimize(SubtitleDocument(std::span(bytes, file.size()), "talk.srt"));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SubRipLineOfUnclosedTags)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_DescriptionWithNestedMarkers(benchmark::State& state) {
    const std::string half = repeated("_", state.range(0) / 2);
    const std::string markup = half + "x" + half;
    for (auto _ : state) benchmark::DoNotOptimize(Quarlo::DescriptionMarkup::styledText(markup));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DescriptionWithNestedMarkers)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
