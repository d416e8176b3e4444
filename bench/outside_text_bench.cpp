// Reading text from outside that is built to be slow: constructs that never close, repeated
// over the whole text, and markers nested as deep as the text is long. Each reader goes over
// the text once, so the time per byte stays the same from 64 KiB to 1 MiB; the goal is a
// megabyte in well under a second. The readers that keep what they read (sheets, subtitles,
// manifests written back) are measured at 1 and 10 MB for their time and for the peak growth of
// the resident size while one of them runs ("peak_MB", and "peak_per_byte" of input); the goal is
// linear time and a peak within about 10 times the input.
#include "adapters/core_bulk_service.h"
#include "batch/bulk_runner.h"
#include "batch/bulk_sheet.h"
#include "batch/bulk_sheet_file.h"
#include "cloudflare/cloudflare_error.h"
#include "common/process_allocator.h"
#include "description/description_markup.h"
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "library/description_text.h"
#include "library/old_files.h"
#include "media/dash_rewriter.h"
#include "media/hls_rewriter.h"
#include "media/loudnorm.h"
#include "media/published_subtitle.h"
#include "media/subtitle_file.h"
#include "media/tool_runner.h"
#include "platform/files.h"
#include "site/stylesheet_links.h"
#include "stall_meter.h"
#include "support/temp_dir.h"
#include "vimeo/vimeo_api.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace QuarloCore;

namespace {

std::string repeated(std::string_view part, std::int64_t size) {
    std::string text;
    while (static_cast<std::int64_t>(text.size()) < size) text += part;
    return text;
}

// Runs `read` once untimed for the peak of the resident size above what it was before (the
// allocator's free memory given back first, the kernel's peak started again), then timed.
void measureReader(benchmark::State& state, std::size_t inputBytes, const std::function<void()>& read) {
    Quarlo::returnFreedMemoryNow();
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = QuarloBench::residentMegabytes("VmRSS:");
    read();
    const double peak = QuarloBench::residentMegabytes("VmHWM:") - before;
    for (auto _ : state) read();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(inputBytes));
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_byte"] = peak * 1024 * 1024 / static_cast<double>(inputBytes);
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

static void BM_DeeplyNestedManifestWrittenBack(benchmark::State& state) {
    // Refused before it is written: nested far deeper than a manifest is written.
    const std::string levels = repeated("<i>", state.range(0) / 7);
    std::string closes;
    for (std::size_t i = 0; i < levels.size() / 3; ++i) closes += "</i>";
    const std::string manifest = "<MPD><Period><AdaptationSet>" + levels + closes + "</AdaptationSet></Period></MPD>";
    measureReader(state, manifest.size(), [&] {
        try {
            benchmark::DoNotOptimize(DASHRewriter::rewrite(manifest, {}));
        } catch (const std::exception&) {}
    });
}
BENCHMARK(BM_DeeplyNestedManifestWrittenBack)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

static void BM_ManifestOfManyElementsWrittenBack(benchmark::State& state) {
    // Wide, as deep as a manifest of ours: written with every element.
    const std::string manifest = "<MPD><Period><AdaptationSet><Representation><SegmentList>" +
                                 repeated("<SegmentURL media=\"v/001.mp4\" mediaRange=\"800-899\"/>", state.range(0)) +
                                 "</SegmentList></Representation></AdaptationSet></Period></MPD>";
    measureReader(state, manifest.size(), [&] { benchmark::DoNotOptimize(DASHRewriter::rewrite(manifest, {})); });
}
BENCHMARK(BM_ManifestOfManyElementsWrittenBack)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

static void BM_BareLinksLinked(benchmark::State& state) {
    const std::string text = repeated("https://a ", state.range(0));
    measureReader(state, text.size(), [&] { benchmark::DoNotOptimize(DescriptionText::linkingBareURLs(text)); });
}
BENCHMARK(BM_BareLinksLinked)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ProseWithLinksLinked(benchmark::State& state) {
    const std::string text = repeated("see https://example.com/a and more, ", state.range(0));
    measureReader(state, text.size(), [&] { benchmark::DoNotOptimize(DescriptionText::linkingBareURLs(text)); });
}
BENCHMARK(BM_ProseWithLinksLinked)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// A sheet read as a bulk upload opens it: decoded, parsed and given its added columns, and its
// input columns gone over.
static void sheetRead(benchmark::State& state, const std::string& sheet) {
    const auto rule = DelimitedTextDelimiterRule::forFileExtension("csv");
    measureReader(state, sheet.size(), [&] {
        const BulkSheet read(DelimitedText::fromData(bytesOf(sheet), rule));
        for (const auto& column : read.inputColumns()) benchmark::DoNotOptimize(column);
    });
}

// A sheet opened as the application's bulk service opens it for the mapping page: the file
// read, and its preview with every column and the sample rows made over it.
static void sheetPreviewed(benchmark::State& state, const std::string& sheet) {
    const QuarloTest::TempDir folder;
    const auto file = folder.path() / "sheet.csv";
    writeFileAtomically(file, sheet);
    measureReader(state, sheet.size(), [&] {
        benchmark::DoNotOptimize(Quarlo::BulkConversion::preview(std::make_shared<const BulkSheetFile>(file)));
    });
}

static void BM_SheetOfShortRows(benchmark::State& state) {
    sheetRead(state, "File,Title\n" + repeated("a.mp4,b\n", state.range(0)));
}
BENCHMARK(BM_SheetOfShortRows)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rows of a run of a sheet of short rows, as a bulk upload starts with them.
static void BM_RunRowsOfShortRows(benchmark::State& state) {
    const QuarloTest::TempDir folder;
    const auto path = folder.path() / "sheet.csv";
    const std::string sheet = "File,Title\n" + repeated("a.mp4,b\n", state.range(0));
    writeFileAtomically(path, sheet);
    const BulkSheetFile file(path);
    const BulkColumnMapping mapping{{0, "File"}, BulkSheetColumn{1, "Title"}, std::nullopt, std::nullopt, std::nullopt};
    measureReader(state, sheet.size(), [&] { benchmark::DoNotOptimize(BulkRunner::runItems(file, mapping)); });
}
BENCHMARK(BM_RunRowsOfShortRows)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SheetOfNewlines(benchmark::State& state) { sheetRead(state, "File\n" + repeated("\n", state.range(0))); }
BENCHMARK(BM_SheetOfNewlines)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SheetOfCommas(benchmark::State& state) {
    sheetRead(state, "File," + repeated(",", state.range(0)) + "\n");
}
BENCHMARK(BM_SheetOfCommas)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SheetOfCommasPreviewed(benchmark::State& state) {
    // A header of blank cells over a row of as many.
    const std::string commas = repeated(",", state.range(0) / 2);
    sheetPreviewed(state, "File," + commas + "\na.mp4," + commas + "\n");
}
BENCHMARK(BM_SheetOfCommasPreviewed)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SubRipOfNewlines(benchmark::State& state) {
    const std::string file = "1\n00:00:01,000 --> 00:00:02,000\nA\n" + repeated("\n", state.range(0));
    measureReader(state, file.size(), [&] { benchmark::DoNotOptimize(SubtitleDocument(bytesOf(file), "talk.srt")); });
}
BENCHMARK(BM_SubRipOfNewlines)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_MasterPlaylistLineOfCommas(benchmark::State& state) {
    const std::string master = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\"" +
                               repeated(",", state.range(0)) +
                               "\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"audio\"\nv.m3u8\n";
    measureReader(state, master.size(), [&] { benchmark::DoNotOptimize(HLSRewriter::defaultAudioFirst(master)); });
}
BENCHMARK(BM_MasterPlaylistLineOfCommas)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ToolLogOfNewlines(benchmark::State& state) {
    const std::string log = repeated("\n", state.range(0)) + "error: no space left\n";
    measureReader(state, log.size(), [&] { benchmark::DoNotOptimize(ToolRunner::lastLines(log)); });
}
BENCHMARK(BM_ToolLogOfNewlines)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    const std::string output =
        "[Parsed_loudnorm_0 @ 0x1]\n{\n\t\"input_i\" : \"-23.00\",\n\t\"input_tp\" : \"-2.00\",\n"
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
        for (std::size_t at = 0; at < line.size(); at += 64)
            benchmark::DoNotOptimize(buffer.append(std::string_view(line).substr(at, 64)));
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

// A description as the fuzz target of the markup takes it: read, written back and read again,
// its links found and its bare addresses linked. A megabyte of bare addresses, and of prose with
// an address in each sentence.
static void BM_DescriptionOfAddressesReadAndWritten(benchmark::State& state, std::string_view part) {
    const std::string text = repeated(part, state.range(0)).substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto styled = Quarlo::DescriptionMarkup::styledText(text);
        benchmark::DoNotOptimize(Quarlo::DescriptionMarkup::styledText(Quarlo::DescriptionMarkup::markup(styled)));
        benchmark::DoNotOptimize(Quarlo::DescriptionMarkup::linkMatches(text));
        benchmark::DoNotOptimize(DescriptionText::linkingBareURLs(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_DescriptionOfAddressesReadAndWritten, bareAddresses, "https://a ")
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DescriptionOfAddressesReadAndWritten, prose, "see https://example.com/a and more text, ")
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// Styled text written back as markup where no marker can delimit a long stretch at once: a
// bold word followed by italic words (the writer marks the bold word, then the italic rest),
// and italic words that each end in bold italic (each word falls back to bold on its own).
static void BM_DescriptionWrittenBack(benchmark::State& state, bool eachWordEndsInBold) {
    using Quarlo::TextEmphasis;
    Quarlo::StyledText text;
    if (eachWordEndsInBold) {
        for (std::int64_t at = 0; at < state.range(0); at += 6) {
            text.runs.push_back({"wor", TextEmphasis::italic, std::nullopt});
            text.runs.push_back({"d", TextEmphasis::bold | TextEmphasis::italic, std::nullopt});
            text.runs.push_back({"  ", TextEmphasis::italic, std::nullopt});
        }
    } else {
        text.runs.push_back({"a", TextEmphasis::bold, std::nullopt});
        text.runs.push_back({repeated(" word", state.range(0)), TextEmphasis::italic, std::nullopt});
    }
    for (auto _ : state) benchmark::DoNotOptimize(Quarlo::DescriptionMarkup::markup(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_DescriptionWrittenBack, aBoldWordThenItalicWords, false)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DescriptionWrittenBack, italicWordsEndingInBoldItalic, true)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// A manifest as deep as the reader takes, whose innermost element holds many empty ones: written
// back with a line each and no indentation.
static void BM_ManifestOfEmptyElementsDeepDownWrittenBack(benchmark::State& state) {
    std::string open, close;
    for (int i = 0; i < 28; ++i) {
        open += "<i>";
        close += "</i>";
    }
    const std::string manifest = "<MPD><Period><AdaptationSet>" + open + repeated("<i/>", state.range(0)) + close +
                                 "</AdaptationSet></Period></MPD>";
    measureReader(state, manifest.size(), [&] { benchmark::DoNotOptimize(DASHRewriter::rewrite(manifest, {})); });
}
BENCHMARK(BM_ManifestOfEmptyElementsDeepDownWrittenBack)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Elements that never close: refused before a tree of them is made.
static void BM_ManifestThatNeverCloses(benchmark::State& state) {
    const std::string manifest = "<MPD><Period>" + repeated("<i>", state.range(0));
    measureReader(state, manifest.size(), [&] {
        try {
            benchmark::DoNotOptimize(DASHRewriter::rewrite(manifest, {}));
        } catch (const std::exception&) {}
    });
}
BENCHMARK(BM_ManifestThatNeverCloses)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_BucketAnswerThatNeverCloses(benchmark::State& state) {
    const std::string text = "<DeleteResult><Error><Key>" + repeated("<i>", state.range(0));
    const Bytes answer(text.begin(), text.end());
    measureReader(state, answer.size(), [&] {
        try {
            benchmark::DoNotOptimize(Bucket::parseDeleteResult(answer));
        } catch (const std::exception&) {}
    });
}
BENCHMARK(BM_BucketAnswerThatNeverCloses)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// A key nested deep, as a storage answer may hold it: read into a tree, whose nodes are the most
// of what it takes.
static void BM_DeleteResultNestedDeep(benchmark::State& state) {
    const std::string open = repeated("<i>", state.range(0) / 7);
    std::string close;
    for (std::size_t i = 0; i < open.size() / 3; ++i) close += "</i>";
    const std::string text = "<DeleteResult><Error><Key>" + open + "k" + close + "</Key></Error></DeleteResult>";
    const Bytes answer(text.begin(), text.end());
    measureReader(state, answer.size(), [&] { benchmark::DoNotOptimize(Bucket::parseDeleteResult(answer)); });
}
BENCHMARK(BM_DeleteResultNestedDeep)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// The record of old files read as a read of the library reads it, of sets of 1,000 files each:
// the segments of a video with their ETags, or the shortest files a set can hold.
static void oldFilesRead(benchmark::State& state, const std::string& file) {
    const QuarloTest::TempDir folder;
    const auto path = folder.path() / OldFilesRecord::fileName;
    const std::string set = R"({"account":"acc","bucket":"media","deleteAfter":"2026-01-02T03:04:05Z",)"
                            R"("folder":"clip","prefix":"videos/clip/","files":[)" +
                            repeated(file + ",", 1000 * static_cast<std::int64_t>(file.size() + 1)) + file + "]}";
    const std::string text = R"({"sets":[)" + repeated(set + ",", state.range(0)) + set + "]}";
    writeFileAtomically(path, text);
    const OldFilesRecord record(path);
    measureReader(state, text.size(), [&] { benchmark::DoNotOptimize(record.all()); });
}

static void BM_OldFilesOfSegments(benchmark::State& state) {
    oldFilesRead(state, R"({"etag":"\"0123456789abcdef0123456789abcdef\"","key":"v/720p/seg_00042.m4s"})");
}
BENCHMARK(BM_OldFilesOfSegments)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_OldFilesOfShortestFiles(benchmark::State& state) { oldFilesRead(state, R"({"key":"a"})"); }
BENCHMARK(BM_OldFilesOfShortestFiles)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// Subtitles set again on a manifest of many flat sets.
static void BM_SubtitlesSetOnFlatSets(benchmark::State& state) {
    const std::string manifest =
        "<MPD><Period>" + repeated("<AdaptationSet contentType=\"video\"/>", state.range(0)) + "</Period></MPD>";
    measureReader(state, manifest.size(), [&] { benchmark::DoNotOptimize(ManifestSubtitle::mpd({}, manifest)); });
}
BENCHMARK(BM_SubtitlesSetOnFlatSets)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// Refusals of answers whose message is the whole body: each quotes its beginning.
static void BM_RefusalsOfLongMessages(benchmark::State& state) {
    const std::string message(static_cast<std::size_t>(state.range(0)), 'm');
    const std::string storageBody = "<Error><Code>E</Code><Message>" + message + "</Message></Error>";
    measureReader(state, 3 * message.size(), [&] {
        benchmark::DoNotOptimize(QuarloError::status(400, storageBody).description());
        benchmark::DoNotOptimize(CloudflareError("GET", "x", 400, {{1, message}}, std::nullopt).errorDescription());
        UrlResponse vimeo;
        vimeo.status = 400;
        const std::string vimeoBody = R"({"error":")" + message + R"(","developer_message":")" + message + "\"}";
        vimeo.body = Bytes(vimeoBody.begin(), vimeoBody.end());
        benchmark::DoNotOptimize(VimeoAPI::responseError(vimeo, "me").errorDescription());
    });
}
BENCHMARK(BM_RefusalsOfLongMessages)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// Stylesheets and pasted text of many statements: imports without their ";", and closed link
// elements, each address kept once.
static void BM_StylesheetOfImportsWithoutEnds(benchmark::State& state) {
    const std::string stylesheet = repeated("@import a ", state.range(0));
    measureReader(state, stylesheet.size(), [&] {
        benchmark::DoNotOptimize(StylesheetLinks::references(stylesheet, "https://css.example.com/"));
    });
}
BENCHMARK(BM_StylesheetOfImportsWithoutEnds)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_PastedClosedLinks(benchmark::State& state) {
    std::string pasted;
    for (int i = 0; static_cast<std::int64_t>(pasted.size()) < state.range(0); ++i)
        pasted += "<link rel=stylesheet href=https://a.example.com/" + std::to_string(i) + ".css>";
    measureReader(state, pasted.size(), [&] { benchmark::DoNotOptimize(StylesheetLinks::addresses(pasted)); });
}
BENCHMARK(BM_PastedClosedLinks)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

// A paragraph of plain words, as the description editor writes it back at every change.
static void BM_DescriptionParagraphWrittenBack(benchmark::State& state) {
    Quarlo::StyledText text;
    text.runs.push_back(
        {repeated("lorem ipsum dolor sit amet, ", state.range(0)), Quarlo::TextEmphasis{}, std::nullopt});
    measureReader(state, text.runs.front().text.size(),
                  [&] { benchmark::DoNotOptimize(Quarlo::DescriptionMarkup::markup(text)); });
}
BENCHMARK(BM_DescriptionParagraphWrittenBack)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
