// Spreadsheet text: delimiter detection, reading records, writing them back in the text's format.
#include "batch/delimited_text.h"
#include "platform/charsets.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

using namespace QuarloCore;
using QuarloTest::thrownQuarloError;

namespace {

using D = DelimitedTextDelimiter;
using L = DelimitedTextLineEnding;
using Rows = std::vector<DelimitedText::Record>;

DelimitedText parse(std::string_view text,
                    DelimitedTextDelimiterRule rule = DelimitedTextDelimiterRule::tabCommaOrSemicolon()) {
    return DelimitedText::parsing(text, rule, DelimitedTextEncoding::utf8);
}

} // namespace

TEST(DelimitedText, ChoosesTheRuleByExtension) {
    using R = DelimitedTextDelimiterRule;
    EXPECT_EQ(R::forFileExtension("csv"), R::commaOrSemicolon());
    EXPECT_EQ(R::forFileExtension("CSV"), R::commaOrSemicolon());
    EXPECT_EQ(R::forFileExtension("tsv"), R::fixed(D::tab));
    EXPECT_EQ(R::forFileExtension("Tab"), R::fixed(D::tab));
    EXPECT_EQ(R::forFileExtension("txt"), R::tabCommaOrSemicolon());
    EXPECT_EQ(R::forFileExtension(""), R::tabCommaOrSemicolon());
}

TEST(DelimitedText, DetectsTheDelimiterInTheFirstRecord) {
    using R = DelimitedTextDelimiterRule;
    const struct {
        R rule;
        std::string text;
        D delimiter;
    } cases[] = {
        {R::tabCommaOrSemicolon(), "a,b;c", D::comma}, // a tie keeps the earlier candidate
        {R::tabCommaOrSemicolon(), "abc", D::tab},
        {R::tabCommaOrSemicolon(), "\"a,b\";c", D::semicolon}, // quoted commas do not count
        {R::tabCommaOrSemicolon(), "a;b\nc,d,e,f", D::semicolon},
        {R::tabCommaOrSemicolon(), "a\tb,c", D::tab},
        {R::tabCommaOrSemicolon(), "a\tb,c,d", D::comma},
        {R::commaOrSemicolon(), "", D::comma},
        {R::commaOrSemicolon(), "a;b;c,d", D::semicolon},
        {R::commaOrSemicolon(), "a\tb\tc", D::comma},
        {R::fixed(D::tab), "a,b,c", D::tab},
        {R::tabCommaOrSemicolon(), "x\"a\"b;c,d,e", D::comma}, // every quote flips, even inside a field
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule.delimiter(c.text), c.delimiter) << c.text;
}

TEST(DelimitedText, ReadsRecordsAndTheFormatOfTheText) {
    const struct {
        std::string text;
        Rows rows;
        D delimiter;
        L lineEnding;
        bool endsWithLineEnding;
    } cases[] = {
        {"", {}, D::tab, L::crlf, true},
        {"a,b", {{"a", "b"}}, D::comma, L::crlf, false},
        {"a;b\r\nc;d\n", {{"a", "b"}, {"c", "d"}}, D::semicolon, L::crlf, true},
        {"a\n\nb", {{"a"}, {""}, {"b"}}, D::tab, L::lf, false},
        {"a\rb\r", {{"a"}, {"b"}}, D::tab, L::cr, true},
        {"a\r", {{"a"}}, D::tab, L::cr, true},
        {"\"\"", {{""}}, D::tab, L::crlf, false},
        {"x,\"1,2\",y", {{"x", "1,2", "y"}}, D::comma, L::crlf, false},
        {"\"say \"\"hi\"\"\"", {{"say \"hi\""}}, D::tab, L::crlf, false},
        {"ab\"c", {{"ab\"c"}}, D::tab, L::crlf, false},
        {" \"a\"", {{" \"a\""}}, D::tab, L::crlf, false},
        {"\"ab\"c", {{"abc"}}, D::tab, L::crlf, false},
        {"\"a\"b\"c\"", {{"ab\"c\""}}, D::tab, L::crlf, false}, // after the closing quote, quotes are text
        {"\"a\nb\",c\n", {{"a\nb", "c"}}, D::comma, L::lf, true},
        {"\"a\r\nb\"\tc\r\nd\t\r\n", {{"a\r\nb", "c"}, {"d", ""}}, D::tab, L::crlf, true},
        {"a,b,c\nd\ne,f,g,h\n", {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}, D::comma, L::lf, true},
        {"Café,Ünï\n😀,日本\n", {{"Café", "Ünï"}, {"😀", "日本"}}, D::comma, L::lf, true},
        {",\n", {{"", ""}}, D::comma, L::lf, true},
        // Records with more fields and text than their first line shows, and the records after them.
        {"\"a\nb\",c,d,e,f,g,h,i,j,k\n\nx\n",
         {{"a\nb", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, {""}, {"x"}},
         D::comma,
         L::lf,
         true},
        {"\"1,2,3\",\"4\n5678901234\"\n,\n", {{"1,2,3", "4\n5678901234"}, {"", ""}}, D::comma, L::lf, true},
    };
    for (const auto& c : cases) {
        const auto table = parse(c.text);
        EXPECT_EQ(table.rows, c.rows) << c.text;
        EXPECT_EQ(table.format,
                  (DelimitedTextFormat{c.delimiter, c.lineEnding, DelimitedTextEncoding::utf8, c.endsWithLineEnding}))
            << c.text;
    }
}

TEST(DelimitedText, RefusesAnUnterminatedQuoteWithItsRecordNumber) {
    const std::pair<std::string, int> cases[] = {
        {"\"abc", 1},
        {"\"abc\"\"", 1},
        {"h,i\n\"a\nb\",c\nd,\"e\nf", 3}, // records, not lines
        {"h;i\r\nx;\"", 2},
    };
    for (const auto& [text, row] : cases) {
        const auto error = thrownQuarloError([&] { parse(text); });
        ASSERT_TRUE(error) << text;
        ASSERT_TRUE(error->as<QuarloError::Source>()) << text;
        EXPECT_EQ(error->description(),
                  "The spreadsheet has a quoted field without a closing quote. The field starts in row " +
                      std::to_string(row) + ".");
    }
}

TEST(DelimitedText, WritesBackByteForByteWhereNothingChanged) {
    const std::string texts[] = {
        "",
        "a,b",
        "File,Title\r\nclips/a.mp4,\"Sea, sun\"\r\nb.mp4,\"He said \"\"hi\"\"\"\r\n",
        "File;Title\nclips/a.mp4;Sea, sun\n",
        "File\tTitle\tNotes\n\"a\tb.mp4\"\t\"two\nlines\"\t;,\n",
        "a\rb\rc",
        "h\n\nx",
        "h\n\"\"",
        "\"Title, long\"\tFile\n",
        "h1,h2,h3\nonly\nx,y,z,extra,\n",
        "Name,Café\n😀,\"日本, 語\"\n",
    };
    for (const auto& text : texts) {
        const auto table = parse(text, DelimitedTextDelimiterRule::forFileExtension("txt"));
        EXPECT_EQ(table.serialized(), text) << text;
    }
}

TEST(DelimitedText, QuotesHeaderFieldsWithAnyDelimiterAndOthersWithTheirOwn) {
    DelimitedText table{{{"Title, long", "a"}, {"x;y", "x,y"}}, {D::tab, L::lf, DelimitedTextEncoding::utf8, true}};
    EXPECT_EQ(table.serialized(), "\"Title, long\"\ta\nx;y\tx,y\n");
    table.format.delimiter = D::comma;
    EXPECT_EQ(table.serialized(), "\"Title, long\",a\nx;y,\"x,y\"\n");
}

TEST(DelimitedText, ASheetLargerThanTheBoundIsRefusedBeforeItIsRead) {
    const QuarloTest::TempDir folder;
    const auto path = folder / "huge.csv";
    writeFileAtomically(path, std::string_view("File\n"));
    // Sparse: a read would take its gigabyte.
    std::filesystem::resize_file(path, std::uintmax_t(1) << 30);
    const std::string message =
        "The spreadsheet is 1024 MB, larger than the 128 MB that Quarlo reads. Split it into smaller sheets.";
    const auto error = thrownQuarloError([&] { DelimitedText::contentsOf(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<QuarloError::Source>()->message, message);
    const Bytes over(DelimitedText::maximumBytes + 1, ',');
    const auto refused =
        thrownQuarloError([&] { DelimitedText::fromData(over, DelimitedTextDelimiterRule::commaOrSemicolon()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->as<QuarloError::Source>()->message,
              "The spreadsheet is 129 MB, larger than the 128 MB that Quarlo reads. Split it into smaller sheets.");
}

TEST(DelimitedText, RecordsOfEmptyFieldsReadWriteAndChangeAsAnyOther) {
    using Record = DelimitedText::Record;
    const std::string lines(100'000, '\n');
    const auto table = parse("a;;b\n" + lines + ";\n");
    ASSERT_EQ(table.rows.size(), 100'002u);
    EXPECT_EQ(table.rows.front(), (Record{"a", "", "b"}));
    EXPECT_TRUE(
        std::all_of(table.rows.begin() + 1, table.rows.end() - 1, [](const Record& row) { return row == Record{""}; }));
    EXPECT_EQ(table.rows.back(), (Record{"", ""}));
    EXPECT_EQ(table.serialized(), "a;;b\n" + lines + ";\n");
    // A record shares nothing it could change with the one it was copied from.
    Record copy = table.rows[5];
    copy.set(0, "x");
    copy.push_back("");
    copy.set(1, copy[0]);
    copy.resize(4);
    EXPECT_EQ(copy, (std::vector<std::string>{"x", "x", "", ""}));
    copy.pop_back();
    EXPECT_EQ(copy.fields(), (std::vector<std::string>{"x", "x", ""}));
    EXPECT_EQ(table.rows[5], Record{""});
    EXPECT_TRUE(Record().empty());
    EXPECT_NE(Record(), Record{""});
    EXPECT_EQ(Record(2), (Record{"", ""}));
}

TEST(DelimitedText, RecordsGrowAndShrinkAsTheirFieldsSay) {
    using Record = DelimitedText::Record;
    // Each step changes the record and a plain list of its fields alike; fields of odd lengths
    // leave the bytes of a block's last word partly used.
    const std::function<void(Record&, std::vector<std::string>&)> steps[] = {
        [](Record& r, std::vector<std::string>& f) { r.push_back("abc"), f.push_back("abc"); },
        [](Record& r, std::vector<std::string>& f) { r.resize(5), f.resize(5); },
        [](Record& r, std::vector<std::string>& f) { r.push_back(r[0]), f.push_back(f[0]); },
        [](Record& r, std::vector<std::string>& f) {
            r.push_back(std::string(1000, 'x')), f.push_back(std::string(1000, 'x'));
        },
        [](Record& r, std::vector<std::string>& f) { r.push_back(r[r.size() - 1]), f.push_back(f.back()); },
        [](Record& r, std::vector<std::string>& f) { r.set(1, "é"), f[1] = "é"; },
        [](Record& r, std::vector<std::string>& f) { r.resize(2), f.resize(2); },
        [](Record& r, std::vector<std::string>& f) { r.resize(20'000), f.resize(20'000); },
        [](Record& r, std::vector<std::string>& f) { r.push_back(""), f.push_back(""); },
        [](Record& r, std::vector<std::string>& f) { r.pop_back(), f.pop_back(); },
    };
    const std::vector<std::string> starts[] = {{}, {""}, {"a", "bc"}, {"", "", ""}};
    for (const auto& start : starts) {
        Record record(start);
        std::vector<std::string> fields = start;
        for (std::size_t step = 0; step < std::size(steps); ++step) {
            const Record before = record;
            steps[step](record, fields);
            ASSERT_EQ(record, fields) << "from " << start.size() << " fields, step " << step;
            // The copy taken before the step is untouched by it.
            ASSERT_NE(before, record) << step;
        }
        // A copy holds the same fields, and so does its text read again.
        EXPECT_EQ(Record(record), fields);
        const auto read =
            parse(DelimitedText{{record}, {D::comma, L::lf, DelimitedTextEncoding::utf8, true}}.serialized(),
                  DelimitedTextDelimiterRule::fixed(D::comma));
        EXPECT_EQ(read.rows, Rows{record});
    }
}

TEST(DelimitedText, ReadsBackWhatItWrites) {
    const DelimitedText tables[] = {
        {{{"a"}, {}}, {D::comma, L::crlf, DelimitedTextEncoding::utf8, false}},
        {{{"a"}, {}, {"b", ""}}, {D::semicolon, L::cr, DelimitedTextEncoding::utf8, true}},
        {{{""}}, {D::tab, L::lf, DelimitedTextEncoding::utf8, true}},
        {{{"\"q\"", "l\r\nb", ""}, {"", "\r", "\"\""}}, {D::comma, L::lf, DelimitedTextEncoding::utf8, false}},
    };
    for (const auto& table : tables) {
        const auto rule = DelimitedTextDelimiterRule::fixed(table.format.delimiter);
        auto read = DelimitedText::parsing(table.serialized(), rule, DelimitedTextEncoding::utf8);
        auto expected = table;
        for (auto& row : expected.rows)
            if (row.empty()) row.push_back(""); // a record read from text has a field
        EXPECT_EQ(read, expected) << table.serialized();
    }
}

TEST(DelimitedText, ReadsAndWritesFilesInTheirEncoding) {
    const QuarloTest::TempDir folder;
    const struct {
        std::string name;
        Bytes bytes;
        D delimiter;
        DelimitedTextEncoding encoding;
        Rows rows;
    } cases[] = {
        {"a.csv",
         {'F', ';', 'T', '\r', '\n', 'x', ';', 0xE9, '\r', '\n'},
         D::semicolon,
         DelimitedTextEncoding::windows1252,
         {{"F", "T"}, {"x", "é"}}},
        {"b.tsv",
         {0xFF, 0xFE, 'F', 0, '\t', 0, 'G', 0, '\n', 0},
         D::tab,
         DelimitedTextEncoding::utf16LittleEndian,
         {{"F", "G"}}},
        {"c.txt", {0xFE, 0xFF, 0, 'F', 0, ',', 0, 'G'}, D::comma, DelimitedTextEncoding::utf16BigEndian, {{"F", "G"}}},
        {"d", {0xEF, 0xBB, 0xBF, 'F', '\t', 'G', '\n'}, D::tab, DelimitedTextEncoding::utf8WithBOM, {{"F", "G"}}},
    };
    for (const auto& c : cases) {
        const auto path = folder / c.name;
        writeFileAtomically(path, c.bytes);
        const auto table = DelimitedText::contentsOf(path);
        EXPECT_EQ(table.rows, c.rows) << c.name;
        EXPECT_EQ(table.format.delimiter, c.delimiter) << c.name;
        EXPECT_EQ(table.format.encoding, c.encoding) << c.name;
        EXPECT_EQ(table.data(), c.bytes) << c.name;
    }
    EXPECT_THROW(DelimitedText::contentsOf(folder / "missing.csv"), std::filesystem::filesystem_error);
}

TEST(DelimitedText, WritesTheLibraryExportFormat) {
    const DelimitedText table{{{"Title", "Notes; more"}, {"a", "b"}},
                              {D::comma, L::crlf, DelimitedTextEncoding::utf8WithBOM, true}};
    const std::string text = "Title,\"Notes; more\"\r\na,b\r\n";
    Bytes expected{0xEF, 0xBB, 0xBF};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(table.data(), expected);
}

namespace {

// Reads the bytes as a file of the rule's kind; none when the reader refuses them.
std::optional<DelimitedText> readIfAccepted(const Bytes& bytes, const DelimitedTextDelimiterRule& rule) {
    try {
        return DelimitedText::fromData(bytes, rule);
    } catch (const QuarloError&) {
        return std::nullopt;
    }
}

// The table that writing `table` and reading it back must give: the same, but Windows-1252 text
// whose bytes would read as UTF-8 comes back as UTF-8 with its mark.
void expectReadsBackAsItWas(const DelimitedText& table, const DelimitedTextDelimiterRule& rule, const Bytes& origin) {
    const Bytes written = table.data();
    const auto back = readIfAccepted(written, rule);
    const std::string shown(origin.begin(), origin.end());
    ASSERT_TRUE(back) << "the written copy is refused; read from: " << testing::PrintToString(shown);
    DelimitedText expected = table;
    if (expected.format.encoding == DelimitedTextEncoding::windows1252 &&
        back->format.encoding == DelimitedTextEncoding::utf8WithBOM)
        expected.format.encoding = DelimitedTextEncoding::utf8WithBOM;
    ASSERT_EQ(*back, expected) << "read from: " << testing::PrintToString(shown)
                               << "\nwritten: " << testing::PrintToString(std::string(written.begin(), written.end()));
}

} // namespace

TEST(DelimitedText, EveryTableTheReaderAcceptsReadsBackFromItsWrittenCopy) {
    // The texts of failures found before, then generated texts of the characters that matter to
    // the reader, the writer and the recognition of encodings.
    const std::string found[] = {
        "\"\xC3\"\xA9",         // Windows-1252 whose rewritten bytes are UTF-8
        "\"\xEF\xBB\xBF\xFF\"", // a UTF-8 mark hidden by quotes
        "\"\xFE\xFF\"",
        "\"\xFF\xFE"
        "A\"",
        "\"\xEF\xBB\xBF\"x",
        "a\"\nb\";c", // a quote the reader takes as text
        "a\"\tb\";c;d\n",
    };
    const std::string pieces[] = {"a",    "B",    ",",    ";",        "\t",           "\"",           "\"\"", "\r",
                                  "\n",   "\r\n", " ",    "\xC3\xA9", "\xE9",         "\xEF\xBB\xBF", "\xFF", "\xFE",
                                  "\xC3", "\xA9", "\x81", "\x9D",     "\xE2\x80\x99", "\x80"};
    const DelimitedTextDelimiterRule rules[] = {DelimitedTextDelimiterRule::forFileExtension("csv"),
                                                DelimitedTextDelimiterRule::forFileExtension("tsv"),
                                                DelimitedTextDelimiterRule::forFileExtension("txt")};
    std::vector<Bytes> inputs;
    for (const auto& text : found) inputs.emplace_back(text.begin(), text.end());
    std::mt19937 random(41);
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        Bytes bytes(text.begin(), text.end());
        // Some as UTF-16 or with a UTF-8 mark, where the text is UTF-8.
        switch (random() % 4) {
        case 1: bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF}); break;
        case 2:
            if (isValidUTF8(bytes))
                bytes = encode(random() % 2 ? DelimitedTextEncoding::utf16LittleEndian
                                            : DelimitedTextEncoding::utf16BigEndian,
                               text);
            break;
        default: break;
        }
        inputs.push_back(std::move(bytes));
    }
    // And the written copies of generated tables in every format.
    const std::string fieldPieces[] = {"a",
                                       ",",
                                       ";",
                                       "\t",
                                       "\"",
                                       "\r\n",
                                       "\n",
                                       "\u00C3",
                                       "\u00A9",
                                       "\u00EF\u00BB\u00BF",
                                       "\u00FF\u00FE",
                                       "\uFEFF",
                                       "\u20AC",
                                       "\U0001F600",
                                       " "};
    for (int round = 0; round < 5'000; ++round) {
        DelimitedText table;
        table.format = {allDelimitedTextDelimiters[random() % 3], allDelimitedTextLineEndings[random() % 3],
                        allDelimitedTextEncodings[random() % 5], random() % 2 == 0};
        const auto rowCount = random() % 4, fieldCount = 1 + random() % 3;
        for (std::size_t r = 0; r < rowCount; ++r) {
            DelimitedText::Record record;
            for (std::size_t f = 0; f < fieldCount; ++f) {
                std::string field;
                for (auto n = random() % 4; n > 0; --n) field += fieldPieces[random() % std::size(fieldPieces)];
                record.push_back(std::move(field));
            }
            table.rows.push_back(std::move(record));
        }
        inputs.push_back(table.data());
    }
    for (const auto& input : inputs) {
        for (const auto& rule : rules) {
            const auto table = readIfAccepted(input, rule);
            if (!table) continue;
            expectReadsBackAsItWas(*table, rule, input);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}
