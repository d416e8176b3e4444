// The bulk sheet file: opening an input or its output copy, adding the input's new rows,
// re-import requests, and saving the output copy atomically in UTF-8 with a byte order mark.
#include "batch/bulk_sheet_file.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::TempDir;
using QuarloTest::thrownQuarloError;

namespace {

namespace fs = std::filesystem;

const BulkColumnMapping fileMapping{{0, "File"}, BulkSheetColumn{1, "Title"}};

void write(const fs::path& file, std::string_view text) { writeFileAtomically(file, text); }

void writeBytes(const fs::path& file, const Bytes& bytes) { writeFileAtomically(file, bytes); }

std::string withBOM(std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

BulkPublishedLocation location(std::string folder) {
    const std::string page = "https://v.example.com/" + folder.substr(folder.rfind('/') + 1);
    return {std::move(folder), boost::urls::url(*boost::urls::parse_uri(page))};
}

// The sheet of a run over rows a.mp4 and b.mp4, its mapping given.
BulkSheetFile runOfTwoRows(const fs::path& folder) {
    write(folder / "clips.csv", "File,Title\na.mp4,A\nb.mp4,B\n");
    BulkSheetFile file(folder / "clips.csv");
    file.addNewInputRows(fileMapping);
    return file;
}

} // namespace

TEST(BulkSheetFile, NamesTheOutputCopyBesideTheInput) {
    const std::pair<fs::path, fs::path> cases[] = {
        {"/s/clips.csv", "/s/clips (published).csv"},
        {"/s/my.clips.v2.tsv", "/s/my.clips.v2 (published).tsv"},
        {"/s/clips", "/s/clips (published)"},
        {"/s/clips (published).csv", "/s/clips (published) (published).csv"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(BulkSheetFile::outputURL(input), output) << input;
}

TEST(BulkSheetFile, KeepsTheUsersFileAndRoundTripsTheOutputCopy) {
    const TempDir folder;
    const std::string text = "File;Title;Notes\r\nclips/a.mp4;\"Sea; sun\";\"two\r\nlines\"\r\nb.mp4;B;\r\n";
    write(folder / "clips.csv", text);

    BulkSheetFile file(folder / "clips.csv");
    EXPECT_EQ(file.source(), BulkSheetSource::input);
    EXPECT_FALSE(file.isResume());
    EXPECT_EQ(file.output(), folder / "clips (published).csv");
    const auto rows = file.rows(fileMapping);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file, folder.path() / "clips/a.mp4");

    file.record(BulkRowStatus::published(location("videos/sea-trip")), rows[0]);
    EXPECT_EQ(readTextFile(folder / "clips.csv"), text);
    EXPECT_EQ(
        readTextFile(file.output()),
        withBOM("File;Title;Notes;Quarlo folder;Quarlo page URL;Quarlo status\r\n"
                "clips/a.mp4;\"Sea; sun\";\"two\r\nlines\";videos/sea-trip;https://v.example.com/sea-trip;Published\r\n"
                "b.mp4;B;\r\n"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"clips (published).csv", "clips.csv"}));

    // The next opening continues in the output copy; saving it unchanged changes no byte.
    const std::string saved = readTextFile(file.output());
    BulkSheetFile again(folder / "clips.csv");
    EXPECT_EQ(again.source(), BulkSheetSource::outputCopy);
    EXPECT_TRUE(again.isResume());
    again.save();
    EXPECT_EQ(readTextFile(again.output()), saved);
    EXPECT_EQ(again.rows(fileMapping)[0].pageURL->buffer(), "https://v.example.com/sea-trip");
}

TEST(BulkSheetFile, WritesEveryInputEncodingBackAsUTF8WithItsOwnDelimiterAndLineEndings) {
    const TempDir folder;
    const struct {
        std::string name;
        Bytes bytes;
        std::string output;
    } cases[] = {
        {"w.csv",
         {'F', 'i', 'l', 'e', ';', 'T', '\r', '\n', 'a', ';', 0xE9, 0x93, '\r', '\n'},
         withBOM("File;T;Quarlo folder;Quarlo page URL;Quarlo status\r\na;é“;;;Failed: no\r\n")},
        {"u.tsv",
         {0xFF, 0xFE, 'F', 0, 'i', 0, 'l', 0, 'e', 0, '\n', 0, 'a', 0},
         withBOM("File\tQuarlo folder\tQuarlo page URL\tQuarlo status\na\t\t\tFailed: no")},
        {"b.txt",
         {0xFE, 0xFF, 0, 'F', 0, 'i', 0, 'l', 0, 'e', 0, ',', 0, 'T', 0, '\r', 0, 'a'},
         withBOM("File,T,Quarlo folder,Quarlo page URL,Quarlo status\ra,,,,Failed: no")},
    };
    for (const auto& c : cases) {
        writeBytes(folder / c.name, c.bytes);
        BulkSheetFile file(folder / c.name);
        EXPECT_EQ(file.sheet().table().format.encoding, DelimitedTextEncoding::utf8WithBOM);
        file.record(BulkRowStatus::failed("no"), file.rows({{0, "File"}})[0]);
        EXPECT_EQ(readTextFile(file.output()), c.output) << c.name;
        EXPECT_EQ(readFile(folder / c.name), c.bytes) << c.name;
    }
}

TEST(BulkSheetFile, ContinuesInAChosenOutputCopy) {
    const TempDir folder;
    const std::string copy = "File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,,,\n";
    write(folder / "clips (published).csv", copy);
    BulkSheetFile file(folder / "clips (published).csv");
    EXPECT_EQ(file.source(), BulkSheetSource::inputAsOutputCopy);
    EXPECT_EQ(file.output(), folder / "clips (published).csv");
    file.record(BulkRowStatus::publishing("videos/a"), file.rows({{0, "File"}})[0]);
    EXPECT_EQ(readTextFile(file.output()),
              withBOM("File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,videos/a,,Publishing\n"));

    write(folder / "plain (published).csv", "File\na.mp4\n");
    const BulkSheetFile plain(folder / "plain (published).csv");
    EXPECT_EQ(plain.source(), BulkSheetSource::input);
    EXPECT_EQ(plain.output(), folder / "plain (published) (published).csv");
}

TEST(BulkSheetFile, AddsTheRowsThatTheInputGainedSinceTheOutputCopy) {
    const TempDir folder;
    write(folder / "clips.csv", "File,Title\na.mp4,A\n");
    {
        BulkSheetFile file(folder / "clips.csv");
        file.record(BulkRowStatus::published(location("videos/a")), file.rows(fileMapping)[0]);
    }
    write(folder / "clips.csv", "File,Title\na.mp4,A\nb.mp4,B\n,\nc.mp4,C\n");
    const std::string before = readTextFile(folder / "clips (published).csv");

    BulkSheetFile file(folder / "clips.csv");
    EXPECT_EQ(file.newInputRowCount(fileMapping), 2);
    EXPECT_EQ(readTextFile(folder / "clips (published).csv"), before); // planning writes nothing
    EXPECT_EQ(file.addNewInputRows(fileMapping), 2);
    EXPECT_EQ(readTextFile(folder / "clips (published).csv"),
              withBOM("File,Title,Quarlo folder,Quarlo page URL,Quarlo status\n"
                      "a.mp4,A,videos/a,https://v.example.com/a,Published\n"
                      "b.mp4,B,,,\n"
                      "c.mp4,C,,,\n"));
    EXPECT_EQ(file.newInputRowCount(fileMapping), 0);
    EXPECT_EQ(file.rows(fileMapping).size(), 3u);

    const auto error = thrownQuarloError([&] { file.newInputRowCount({{0, "Movie"}}); });
    ASSERT_TRUE(error && error->as<QuarloError::Config>());
    EXPECT_EQ(error->description(), "The spreadsheet has no column “Movie” for the file.");
}

TEST(BulkSheetFile, UsesAnOutputCopyAloneWhenTheInputColumnsDiffer) {
    const std::pair<std::string, BulkSheetSource> inputs[] = {
        {"FILE , title ,\nz.mp4,Z\n", BulkSheetSource::outputCopy},
        {"File,Name\nz.mp4,Z\n", BulkSheetSource::outputCopyWithDifferentInputColumns},
        {"File,Title,Extra\nz.mp4,Z\n", BulkSheetSource::outputCopyWithDifferentInputColumns},
        {"File\nz.mp4\n", BulkSheetSource::outputCopyWithDifferentInputColumns},
        {"", BulkSheetSource::outputCopyWithDifferentInputColumns},
        {" , \nz.mp4\n", BulkSheetSource::outputCopyWithDifferentInputColumns},
    };
    for (const auto& [input, source] : inputs) {
        const TempDir folder;
        write(folder / "clips (published).csv", "File,Title,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,A,,,\n");
        write(folder / "clips.csv", input);
        BulkSheetFile file(folder / "clips.csv");
        EXPECT_EQ(file.source(), source) << input;
        EXPECT_EQ(file.addNewInputRows(fileMapping), source == BulkSheetSource::outputCopy ? 1 : 0) << input;
    }

    const TempDir folder;
    write(folder / "clips (published).csv", "File,Quarlo folder,Quarlo page URL,Quarlo status\n");
    EXPECT_THROW(BulkSheetFile(folder / "clips.csv"), fs::filesystem_error); // the input is gone
    write(folder / "clips.csv", "File\n\"open\n");
    const auto error = thrownQuarloError([&] { BulkSheetFile(folder / "clips.csv"); });
    ASSERT_TRUE(error && error->as<QuarloError::Source>());
}

TEST(BulkSheetFile, MarksDoneRowsForReimport) {
    const TempDir folder;
    write(folder / "clips.csv", "File\na.mp4\nb.mp4\n");
    BulkSheetFile file(folder / "clips.csv");
    EXPECT_EQ(file.requestReimportOfDoneRows({{0, "File"}}), 0);
    EXPECT_FALSE(fs::exists(file.output())); // nothing to mark, no output copy

    const auto rows = file.rows({{0, "File"}});
    file.record(BulkRowStatus::published(location("videos/a")), rows[0]);
    file.record(BulkRowStatus::failed("no"), rows[1]);
    BulkSheetFile resumed(folder / "clips.csv");
    EXPECT_EQ(resumed.requestReimportOfDoneRows({{0, "File"}}), 1);
    EXPECT_EQ(
        readTextFile(resumed.output()),
        withBOM(
            "File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,videos/a,,To re-import\nb.mp4,,,Failed: no\n"));
    EXPECT_EQ(BulkSheetFile(folder / "clips.csv").rows({{0, "File"}})[0].unfinishedFolder(), "videos/a");
}

TEST(BulkSheetFile, AFailedSaveLeavesNoTemporaryFileAndKeepsTheChange) {
    const TempDir folder;
    write(folder / "clips.csv", "File\na.mp4\n");
    BulkSheetFile file(folder / "clips.csv");
    const auto row = file.rows({{0, "File"}})[0];
    // A folder that is not empty stands where the output copy goes: the rename fails.
    fs::create_directories(file.output() / "inside");
    EXPECT_THROW(file.record(BulkRowStatus::failed("no"), row), fs::filesystem_error);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"clips (published).csv", "clips.csv"}));
    EXPECT_TRUE(fs::is_directory(file.output() / "inside"));
    EXPECT_EQ(file.sheet().table().rows[1].back(), "Failed: no"); // kept for the next save

    fs::remove_all(file.output());
    file.save();
    EXPECT_EQ(readTextFile(file.output()),
              withBOM("File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,,,Failed: no\n"));
}

TEST(BulkSheetFile, AFailedWriteLeavesThePreviousOutputCopy) {
    const TempDir folder;
    write(folder / "clips.csv", "File\na.mp4\n");
    BulkSheetFile file(folder / "clips.csv");
    const auto row = file.rows({{0, "File"}})[0];
    file.record(BulkRowStatus::publishing("videos/a"), row);
    const std::string saved = readTextFile(file.output());
    fs::remove(folder / "clips.csv");
    fs::rename(folder.path(), folder.path().string() + "-moved"); // the output's folder is gone
    EXPECT_THROW(file.record(BulkRowStatus::failed("no"), row), fs::filesystem_error);
    fs::rename(folder.path().string() + "-moved", folder.path());
    EXPECT_EQ(readTextFile(file.output()), saved);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"clips (published).csv"}));
}

TEST(BulkSheetFile, AFailedRenameRemovesTheTemporaryFile) {
    const TempDir folder;
    fs::create_directory(folder / "target");
    fs::create_directory(folder / "target" / "inside"); // a full folder cannot be renamed over
    EXPECT_THROW(BulkSheetFile::writeOutput(Bytes{'x'}, folder / "target"), fs::filesystem_error);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"target"}));
}

TEST(BulkSheetFile, ChangesNothingButTheAddedColumnsOfTheRecordedRows) {
    const TempDir folder;
    // Ragged rows, quoted delimiters, doubled quotes, a line break in a cell, a blank row and
    // no final line break.
    const std::string input = withBOM("File\tTitle\tNotes\n"
                                      "a.mp4\t\"Sea\tsun\"\t\"say \"\"hi\"\"\"\n"
                                      "b.mp4\n"
                                      "\n"
                                      "c.mp4\tC\t\"two\nlines\"\textra\n"
                                      "d.mp4\tD");
    write(folder / "clips.tsv", input);
    BulkSheetFile file(folder / "clips.tsv");
    const auto rows = file.rows({{0, "File"}});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].index, 3);
    file.record(BulkRowStatus::skipped(location("videos/c")), rows[2]);
    file.record(BulkRowStatus::failed("gone"), rows[3]);
    EXPECT_EQ(readTextFile(file.output()),
              withBOM("File\tTitle\tNotes\t\tQuarlo folder\tQuarlo page URL\tQuarlo status\n"
                      "a.mp4\t\"Sea\tsun\"\t\"say \"\"hi\"\"\"\n"
                      "b.mp4\n"
                      "\n"
                      "c.mp4\tC\t\"two\nlines\"\textra\tvideos/c\thttps://v.example.com/c\t"
                      "Skipped: already in the bucket (videos/c)\n"
                      "d.mp4\tD\t\t\t\t\tFailed: gone"));
    EXPECT_EQ(readTextFile(folder / "clips.tsv"), input);
}

TEST(BulkSheetFile, WritesItsMarksIntoAnOutputCopyEditedBetweenTwoMarks) {
    const TempDir folder;
    BulkSheetFile file = runOfTwoRows(folder.path());
    const auto rows = file.rows(fileMapping);
    file.record(BulkRowStatus::publishing("videos/a"), rows[0]);
    // The user fixes a title, puts a row before the others and one after them.
    write(file.output(), withBOM("File,Title,Quarlo folder,Quarlo page URL,Quarlo status\n"
                                 "new.mp4,New,,,\n"
                                 "a.mp4,A,videos/a,,Publishing\n"
                                 "b.mp4,B fixed,,,\n"
                                 "c.mp4,C,,,\n"));
    file.record(BulkRowStatus::published(location("videos/a")), rows[0]);
    file.record(BulkRowStatus::failed("no"), rows[1]);
    EXPECT_EQ(readTextFile(file.output()), withBOM("File,Title,Quarlo folder,Quarlo page URL,Quarlo status\n"
                                                   "new.mp4,New,,,\n"
                                                   "a.mp4,A,videos/a,https://v.example.com/a,Published\n"
                                                   "b.mp4,B fixed,,,Failed: no\n"
                                                   "c.mp4,C,,,\n"));

    // An edit that keeps the size and the time is seen by the content.
    const std::string before = readTextFile(file.output());
    const auto time = fs::last_write_time(file.output());
    std::string edited = before;
    edited.replace(edited.find("B fixed"), 7, "B fixes");
    write(file.output(), edited);
    fs::last_write_time(file.output(), time);
    file.record(BulkRowStatus::published(location("videos/b")), rows[1]);
    EXPECT_NE(readTextFile(file.output()).find("b.mp4,B fixes,videos/b,https://v.example.com/b,Published\n"),
              std::string::npos);
}

TEST(BulkSheetFile, StopsWritingAnEditedOutputCopyWhereItsRowsCannotBeFound) {
    const std::string header = "File,Title,Quarlo folder,Quarlo page URL,Quarlo status\n";
    const std::string lost = "the row 3 of the run is no longer found in it";
    const std::string unread = "it no longer reads as the sheet of this run";
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"the row's file changed", withBOM(header + "a.mp4,A,,,\nrenamed.mp4,B,,,\n"), lost},
        {"the row twice, elsewhere", withBOM(header + "x.mp4,X,,,\ny.mp4,Y,,,\nb.mp4,B,,,\nb.mp4,B again,,,\n"), lost},
        {"the added columns gone", "File,Title\na.mp4,A\nb.mp4,B\n", unread},
        {"not a sheet", "\"unclosed\n", unread},
    };
    for (const auto& [name, text, reason] : cases) {
        const TempDir folder;
        BulkSheetFile file = runOfTwoRows(folder.path());
        const auto rows = file.rows(fileMapping);
        file.record(BulkRowStatus::publishing("videos/b"), rows[1]);
        write(file.output(), text);
        // Every later save is refused the same way, and the user's file stays as it is.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto error = thrownQuarloError([&] { file.record(BulkRowStatus::failed("no"), rows[1]); });
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->description(),
                      "The output copy \u201Cclips (published).csv\u201D was changed by another program while Quarlo "
                      "wrote into it, and " +
                          reason +
                          ", so Quarlo stopped writing it: its changes are kept, and the "
                          "statuses of this run are not in it.")
                << name;
            EXPECT_EQ(readTextFile(file.output()), text) << name;
        }
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"clips (published).csv", "clips.csv"})) << name;
    }
}

TEST(BulkSheetFile, WritesTheFileThatALinkLeadsToAndKeepsTheLink) {
    const TempDir folder;
    fs::create_directory(folder / "sheets");
    // The output copy is a link; so is an input that is its own output copy.
    write(folder / "clips.csv", "File\na.mp4\n");
    write(folder / "sheets" / "copy.csv", withBOM("File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,,,\n"));
    fs::create_symlink("sheets/copy.csv", folder / "clips (published).csv");
    write(folder / "sheets" / "own (published).csv", "File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,,,\n");
    fs::create_symlink(folder / "sheets" / "own (published).csv", folder / "own (published).csv");
    for (const auto& [link, target] :
         {std::pair{folder / "clips (published).csv", folder / "sheets" / "copy.csv"},
          std::pair{folder / "own (published).csv", folder / "sheets" / "own (published).csv"}}) {
        BulkSheetFile file(link.filename().string() == "clips (published).csv" ? folder / "clips.csv" : link);
        EXPECT_EQ(file.output(), link);
        file.record(BulkRowStatus::failed("no"), file.rows({{0, "File"}})[0]);
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(readTextFile(target),
                  withBOM("File,Quarlo folder,Quarlo page URL,Quarlo status\na.mp4,,,Failed: no\n"))
            << target;
    }
    EXPECT_EQ(namesIn(folder / "sheets"), (std::vector<std::string>{"copy.csv", "own (published).csv"}));
}
