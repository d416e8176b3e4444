// The bulk sheet: added columns, mapped columns, reading rows, writing statuses and merging the
// rows that an input gained into its output copy.
#include "batch/bulk_sheet.h"
#include "support/thrown_error.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::thrownQuarloError;

namespace {

using Rows = std::vector<DelimitedText::Record>;
namespace fs = std::filesystem;

const fs::path sheets = "/Users/u/Sheets";

BulkSheet sheetOf(Rows rows) {
    return BulkSheet(
        DelimitedText{std::move(rows),
                      {DelimitedTextDelimiter::comma, DelimitedTextLineEnding::lf, DelimitedTextEncoding::utf8, true}});
}

boost::urls::url url(std::string_view text) { return boost::urls::url(*boost::urls::parse_uri(text)); }

std::string configError(const BulkSheet& sheet, const BulkColumnMapping& mapping) {
    const auto error = thrownQuarloError([&] { sheet.rows(mapping, sheets); });
    if (!error) return "";
    EXPECT_TRUE(error->as<QuarloError::Config>());
    return error->description();
}

} // namespace

TEST(BulkSheet, AddsTheMissingColumnsAfterTheWidestRow) {
    const auto narrow = sheetOf({{"File", "Title"}, {"a.mp4", "A"}, {"b.mp4"}});
    EXPECT_EQ(narrow.header(),
              (std::vector<std::string>{"File", "Title", "Quarlo folder", "Quarlo page URL", "Quarlo status"}));
    EXPECT_EQ(narrow.addedColumns(), (BulkSheet::AddedColumnPositions{2, 3, 4}));
    EXPECT_FALSE(narrow.isOutputCopy());

    const auto wide = sheetOf({{"File", "Title"}, {"a.mp4", "A", "x", "y"}});
    EXPECT_EQ(wide.header(),
              (std::vector<std::string>{"File", "Title", "", "", "Quarlo folder", "Quarlo page URL", "Quarlo status"}));
    EXPECT_EQ(wide.addedColumns(), (BulkSheet::AddedColumnPositions{4, 5, 6}));
    EXPECT_EQ(wide.table().rows[1].size(), 4u); // data rows are not padded

    const auto partial = sheetOf({{"File", " quarlo STATUS ", "Title"}});
    EXPECT_EQ(partial.addedColumns(), (BulkSheet::AddedColumnPositions{3, 4, 1}));
    EXPECT_FALSE(partial.isOutputCopy());
    EXPECT_EQ(partial.inputColumns(), (std::vector<BulkSheetColumn>{{0, "File"}, {2, "Title"}}));

    // Input columns are counted around the added ones wherever these stand.
    const auto scattered = sheetOf({{" Quarlo page URL", "File", "quarlo folder", "", "Title"}, {"", "a.mp4"}});
    EXPECT_EQ(scattered.addedColumns(), (BulkSheet::AddedColumnPositions{2, 0, 5}));
    const auto columns = scattered.inputColumns();
    EXPECT_EQ(columns, (std::vector<BulkSheetColumn>{{1, "File"}, {3, ""}, {4, "Title"}}));
    EXPECT_EQ(std::vector<BulkSheetColumn>(columns.begin(), columns.end()),
              (std::vector<BulkSheetColumn>{{1, "File"}, {3, ""}, {4, "Title"}}));
    EXPECT_EQ(columns.significantCount(), 3u);
    EXPECT_EQ(scattered.column(" TITLE"), (BulkSheetColumn{4, "Title"}));

    const Rows copyRows = {{"File", "QUARLO FOLDER", " Quarlo page url", "quarlo status\n", "Title"}, {"a.mp4"}};
    const auto copy = sheetOf(copyRows);
    EXPECT_TRUE(copy.isOutputCopy());
    EXPECT_EQ(copy.table().rows, copyRows);
    EXPECT_EQ(copy.addedColumns(), (BulkSheet::AddedColumnPositions{1, 2, 3}));
    EXPECT_EQ(copy.column("title"), (BulkSheetColumn{4, "Title"}));
    EXPECT_EQ(copy.column("Quarlo folder"), std::nullopt);
}

TEST(BulkSheet, RefusesAnEmptySheetAndABlankHeader) {
    const std::pair<Rows, std::string> cases[] = {
        {{}, "The spreadsheet is empty."},
        {{{" ", "\t"}, {"a.mp4"}},
         "The first row of the spreadsheet is empty. It must be a header with the column names."},
        {{{}}, "The first row of the spreadsheet is empty. It must be a header with the column names."},
    };
    for (const auto& [rows, message] : cases) {
        const auto error = thrownQuarloError([&] { sheetOf(rows); });
        ASSERT_TRUE(error && error->as<QuarloError::Source>());
        EXPECT_EQ(error->description(), message);
    }
}

TEST(BulkSheet, ChecksTheMappedColumnsAgainstTheHeader) {
    const auto sheet = sheetOf({{"File", "Title"}, {"a.mp4", "A"}});
    EXPECT_EQ(configError(sheet, {{7, "File"}}), "The spreadsheet has no column “File” for the file.");
    EXPECT_EQ(configError(sheet, {{0, "Movie"}}), "The spreadsheet has no column “Movie” for the file.");
    EXPECT_EQ(configError(sheet, {{0, "File"}, BulkSheetColumn{4, "Quarlo status"}}),
              "The title cannot come from the column “Quarlo status”, because Quarlo writes to that column.");
    EXPECT_EQ(configError(sheet, {{0, "File"}, std::nullopt, std::nullopt, std::nullopt, BulkSheetColumn{1, "Titles"}}),
              "The spreadsheet has no column “Titles” for the existing folder.");
    EXPECT_NO_THROW(sheet.rows({{0, " file "}, BulkSheetColumn{1, "TITLE"}}, sheets));
}

TEST(BulkSheet, ReadsTheRowsThatAreNotBlank) {
    const auto sheet = sheetOf({
        {"File", "Title", "Ref", "Notes", "Folder", "Quarlo folder", "Quarlo page URL", "Quarlo status"},
        {" clips/a.mp4 ", "  Sea trip\n", "r1", "", "site/videos/my-folder/?t=1", "videos/sea-trip",
         "https://v.example.com/sea-trip", "Published"},
        {" ", "", "\t"},
        {"", "", "", "", "", "videos/x", "", "Failed: no"},
        {"/tmp/x.mp4", "", "", "line one\nline two", "", "videos/y", "not a url", "Publishing"},
        {"../b.mp4"},
    });
    const BulkColumnMapping mapping{{0, "File"},
                                    BulkSheetColumn{1, "Title"},
                                    BulkSheetColumn{2, "Ref"},
                                    BulkSheetColumn{3, "Notes"},
                                    BulkSheetColumn{4, "Folder"}};
    const auto rows = sheet.rows(mapping, sheets);
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0], (BulkRow{0, fs::path("/Users/u/Sheets/clips/a.mp4"), "Sea trip", "r1", std::nullopt,
                                "videos/sea-trip", url("https://v.example.com/sea-trip"), "Published", "my-folder"}));
    EXPECT_TRUE(rows[0].isDone());
    EXPECT_EQ(rows[0].unfinishedFolder(), std::nullopt);
    EXPECT_EQ(rows[0].rowNumber(), 2);

    EXPECT_EQ(rows[1].index, 3); // the blank rows used up 1 and 2
    EXPECT_EQ(rows[1].file, fs::path("/tmp/x.mp4"));
    EXPECT_EQ(rows[1].description, "line one\nline two");
    EXPECT_EQ(rows[1].pageURL, std::nullopt);
    EXPECT_FALSE(rows[1].isDone());
    EXPECT_EQ(rows[1].unfinishedFolder(), "videos/y");
    EXPECT_EQ(rows[1].nameSource(), BulkNameSource::fileName("x.mp4"));

    EXPECT_EQ(rows[2], (BulkRow{4, fs::path("/Users/u/b.mp4")}));
    EXPECT_EQ(rows[0].nameSource(), BulkNameSource::title("Sea trip"));
    EXPECT_EQ(rows[0].nameSource()->canonicalName(), "sea-trip");
    EXPECT_EQ(BulkNameSource::fileName("Sea Trip 1080p.mp4").canonicalName(), "sea-trip");
    EXPECT_EQ(BulkRow{}.nameSource(), std::nullopt);

    EXPECT_TRUE(sheetOf({{"File"}}).rows({{0, "File"}}, sheets).empty());
}

TEST(BulkSheet, ResolvesFileCells) {
    const std::string home = homeDirectory().string();
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"clips/a.mp4", "/Users/u/Sheets/clips/a.mp4"},
        {"../a.mp4", "/Users/u/a.mp4"},
        {"./clips/../a.mp4", "/Users/u/Sheets/a.mp4"},
        {"FILE:///tmp/a%20b.mp4", "/tmp/a b.mp4"},
        {"file:///tmp/x/../y.mp4", "/tmp/y.mp4"},
        {"/tmp/x.mp4", "/tmp/x.mp4"},
        {"/tmp//x.mp4", "/tmp/x.mp4"},
        {"~/Movies/a.mp4", fs::path(home) / "Movies/a.mp4"},
        {"~root/a.mp4", "/root/a.mp4"},
        {"~nosuchuser-quarlo/a.mp4", "/Users/u/Sheets/~nosuchuser-quarlo/a.mp4"},
        {"file:a.mp4", "/Users/u/Sheets/file:a.mp4"},
        {"  ", std::nullopt},
    };
    for (const auto& [cell, file] : cases) EXPECT_EQ(BulkSheet::fileOfCell(cell, sheets), file) << cell;
}

TEST(BulkSheet, TakesTheFolderNameFromTheLastPieceOfAPath) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"my-folder", "my-folder"},
        {"site/videos/my-folder/?t=1", "my-folder"},
        {"my-folder#top", "my-folder"},
        {"https://v.example.com/videos/my-folder", "my-folder"},
        {"/", std::nullopt},
        {"?x", std::nullopt},
    };
    for (const auto& [cell, name] : cases) EXPECT_EQ(BulkSheet::folderNameOfCell(cell), name) << cell;
}

TEST(BulkSheet, WritesEachStatusIntoTheAddedCells) {
    const BulkPublishedLocation location{"videos/sea-trip", url("https://v.example.com/sea-trip")};
    const struct {
        BulkRowStatus status;
        std::vector<std::string> cells; // folder, page URL, status after a row that held old/page/old
    } cases[] = {
        {BulkRowStatus::publishing("videos/new"), {"videos/new", "", "Publishing"}},
        {BulkRowStatus::published(location), {"videos/sea-trip", "https://v.example.com/sea-trip", "Published"}},
        {BulkRowStatus::skipped(location),
         {"videos/sea-trip", "https://v.example.com/sea-trip", "Skipped: already in the bucket (videos/sea-trip)"}},
        {BulkRowStatus::reimportRequested(), {"old", "", "To re-import"}},
        {BulkRowStatus::replacing("videos/sea-trip"), {"videos/sea-trip", "", "Re-importing"}},
        {BulkRowStatus::replaced(location, std::nullopt),
         {"videos/sea-trip", "https://v.example.com/sea-trip", "Re-imported"}},
        {BulkRowStatus::replaced(location, "two\n lines\r\n\n"),
         {"videos/sea-trip", "https://v.example.com/sea-trip", "Re-imported: two lines"}},
        {BulkRowStatus::failed("a\n b "), {"old", "", "Failed: a b"}},
        {BulkRowStatus::failed("x\u2028\ty\u0085z"), {"old", "", "Failed: x y z"}},
    };
    for (const auto& c : cases) {
        auto sheet = sheetOf({{"File", "Title", "Quarlo folder", "Quarlo page URL", "Quarlo status"},
                              {"a.mp4", "A", "old", "page", "old"},
                              {"b.mp4"}});
        const auto rows = sheet.rows({{0, "File"}}, sheets);
        sheet.record(c.status, rows[0]);
        std::vector<std::string> expected{"a.mp4", "A"};
        expected.insert(expected.end(), c.cells.begin(), c.cells.end());
        EXPECT_EQ(sheet.table().rows[1], expected) << c.status.text();
        EXPECT_EQ(sheet.table().rows[2], (std::vector<std::string>{"b.mp4"}));
    }

    auto sheet = sheetOf({{"File", "Title"}, {"a.mp4"}});
    sheet.record(BulkRowStatus::failed("a\n b "), sheet.rows({{0, "File"}}, sheets)[0]);
    EXPECT_EQ(sheet.table().rows[1], (std::vector<std::string>{"a.mp4", "", "", "", "Failed: a b"}));

    const auto before = sheet;
    sheet.record(BulkRowStatus::publishing("x"), BulkRow{5}); // not a row of this sheet
    EXPECT_EQ(sheet, before);
}

TEST(BulkSheet, AppendsTheRowsThatTheInputGained) {
    const BulkColumnMapping mapping{{0, "File"}, std::nullopt, BulkSheetColumn{1, "Ref"}};
    auto copy = sheetOf({{"File", "Ref", "Quarlo folder", "Quarlo page URL", "Quarlo status"},
                         {"a.mp4", "A", "videos/a", "https://v.example.com/a", "Published"},
                         {"/Users/u/Sheets/b.mp4", "B"}});
    const auto input = sheetOf({{" file", "REF "},
                                {"a.mp4", "A"},
                                {"b.mp4", " B"},
                                {""},
                                {"c.mp4", "C", "", "extra", "", ""},
                                {"a.mp4", "A"}});
    ASSERT_TRUE(copy.hasSameInputColumns(input));
    EXPECT_EQ(copy.appendMissingRows(input, mapping, sheets), 2);
    ASSERT_EQ(copy.table().rows.size(), 5u);
    EXPECT_EQ(copy.table().rows[3], (std::vector<std::string>{"c.mp4", "C", "", "", "", "", "extra"}));
    EXPECT_EQ(copy.table().rows[4], (std::vector<std::string>{"a.mp4", "A", "", "", ""}));

    const auto full = copy;
    EXPECT_EQ(copy.appendMissingRows(input, mapping, sheets), 0);
    EXPECT_EQ(copy, full);

    const auto other = sheetOf({{"File", "Reference"}, {"d.mp4"}});
    EXPECT_FALSE(copy.hasSameInputColumns(other));
    EXPECT_EQ(copy.appendMissingRows(other, mapping, sheets), 0);
    EXPECT_EQ(copy, full);
}

TEST(BulkSheet, ComparesInputColumnsWithoutTrailingBlankNames) {
    const auto a = sheetOf({{"File", "Title", "Quarlo folder", "Quarlo page URL", "Quarlo status", " "}});
    EXPECT_TRUE(a.hasSameInputColumns(sheetOf({{" FILE", "title "}})));
    EXPECT_TRUE(a.hasSameInputColumns(sheetOf({{"File", "Title", ""}, {"a", "b", "c", "d"}})));
    EXPECT_FALSE(a.hasSameInputColumns(sheetOf({{"File"}})));
    EXPECT_FALSE(a.hasSameInputColumns(sheetOf({{"File", "Name"}})));
    EXPECT_FALSE(a.hasSameInputColumns(sheetOf({{"File", "Title", "Ref"}})));
}
