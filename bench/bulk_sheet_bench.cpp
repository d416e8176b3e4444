// Reads and plans a bulk sheet of 100,000 rows: opening the input beside its output copy,
// counting the rows the input gained, reading the rows and deciding each with the reference
// index of a site that already has a third of them. The goal is under one second.
#include "batch/bulk_reference_index.h"
#include "batch/bulk_sheet_file.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace QuarloCore;

namespace {

constexpr int rowCount = 100'000;

struct Fixture {
    QuarloTest::TempDir folder;
    std::vector<BulkBucketFolder> folders;

    Fixture() {
        std::string input = "File,Title,Reference,Description\r\n";
        std::string copy = "File,Title,Reference,Description,Quarlo folder,Quarlo page URL,Quarlo status\r\n";
        char line[256];
        for (int i = 0; i < rowCount; ++i) {
            std::snprintf(line, sizeof line,
                          "clips/clip-%06d.mp4,\"Clip %d, take two\",ref-%06d,\"A day at the sea,\r\nwith friends\"", i,
                          i, i);
            input += line;
            input += "\r\n";
            if (i < rowCount * 9 / 10) { // the output copy lacks the last tenth
                copy += line;
                if (i % 3 == 0) {
                    std::snprintf(line, sizeof line, ",videos/clip-%d,https://v.example.com/clip-%d,Published", i, i);
                    copy += line;
                    std::snprintf(line, sizeof line, "ref-%06d", i);
                    folders.push_back({"videos/clip-" + std::to_string(i), line, true, AudioLoudness::web});
                }
                copy += "\r\n";
            }
        }
        writeFileAtomically(folder / "clips.csv", input);
        writeFileAtomically(folder / "clips (published).csv", "\xEF\xBB\xBF" + copy);
    }
};

} // namespace

static void BM_ReadAndPlanBulkSheet(benchmark::State& state) {
    const Fixture fixture;
    const BulkColumnMapping mapping{
        {0, "File"}, BulkSheetColumn{1, "Title"}, BulkSheetColumn{2, "Reference"}, BulkSheetColumn{3, "Description"}};
    for (auto _ : state) {
        BulkSheetFile file(fixture.folder / "clips.csv");
        const int added = file.newInputRowCount(mapping);
        const auto rows = file.rows(mapping);
        BulkReferenceIndex index(fixture.folders);
        int skipped = 0;
        for (const auto& row : rows) {
            const auto decision = index.start(row, BulkReplacement::none());
            if (std::holds_alternative<BulkRowDecision::Skip>(decision.value)) ++skipped;
        }
        if (added != rowCount / 10 || skipped != static_cast<int>(fixture.folders.size()))
            state.SkipWithError("unexpected plan");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ReadAndPlanBulkSheet)->Unit(benchmark::kMillisecond);
