// The spreadsheet of 100,000 rows that the benchmarks open, with its output copy beside it, so
// that an open resumes from the copy and counts the rows that the input gained. Written once
// per process into a work directory of its own.
#pragma once

#include "batch/bulk_sheet_file.h"
#include "platform/files.h"

#include <filesystem>
#include <fstream>

namespace QuarloBench {

constexpr int bigSheetRows = 100'000;

inline const std::filesystem::path& bigSheet() {
    static const std::filesystem::path sheet = [] {
        static QuarloCore::WorkDirectoryHandle directory(QuarloCore::temporaryDirectory(), "quarlo-bench-sheet-");
        const std::filesystem::path input = directory.path() / "talks.csv";
        const auto write = [&](int rows) {
            std::ofstream out(input);
            out << "File,Title,Reference,Notes\n";
            for (int row = 0; row < rows; ++row)
                out << "clips/talk-" << row << ".mp4,Talk number " << row << ",ref-" << row << ",note " << row << '\n';
        };
        // The copy was made when the input had fewer rows.
        write(bigSheetRows - 1'000);
        QuarloCore::BulkSheetFile(input).save();
        write(bigSheetRows);
        return input;
    }();
    return sheet;
}

} // namespace QuarloBench
