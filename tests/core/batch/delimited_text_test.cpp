// Spreadsheet text: delimiter detection, reading records, writing them back in the text's format.
#include "batch/delimited_text.h"

#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::thrownQuarloError;

namespace {

using D = DelimitedTextDelimiter;
using L = DelimitedTextLineEnding;
using Rows = std::vector<std::vector<std::string>>;

DelimitedText parse(std::string_view text, DelimitedTextDelimiterRule rule = DelimitedTextDelimiterRule::tabCommaOrSemicolon()) {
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
        {R::tabCommaOrSemicolon(), "a,b;c", D::comma},  // a tie keeps the earlier candidate
        {R::tabCommaOrSemicolon(), "abc", D::tab},
        {R::tabCommaOrSemicolon(), "\"a,b\";c", D::semicolon},  // quoted commas do not count
        {R::tabCommaOrSemicolon(), "a;b\nc,d,e,f", D::semicolon},
        {R::tabCommaOrSemicolon(), "a\tb,c", D::tab},
        {R::tabCommaOrSemicolon(), "a\tb,c,d", D::comma},
        {R::commaOrSemicolon(), "", D::comma},
        {R::commaOrSemicolon(), "a;b;c,d", D::semicolon},
        {R::commaOrSemicolon(), "a\tb\tc", D::comma},
        {R::fixed(D::tab), "a,b,c", D::tab},
        {R::tabCommaOrSemicolon(), "x\"a\"b;c,d,e", D::comma},  // every quote flips, even inside a field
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
        {"\"a\"b\"c\"", {{"ab\"c\""}}, D::tab, L::crlf, false},  // after the closing quote, quotes are text
        {"\"a\nb\",c\n", {{"a\nb", "c"}}, D::comma, L::lf, true},
        {"\"a\r\nb\"\tc\r\nd\t\r\n", {{"a\r\nb", "c"}, {"d", ""}}, D::tab, L::crlf, true},
        {"a,b,c\nd\ne,f,g,h\n", {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}, D::comma, L::lf, true},
        {"Café,Ünï\n😀,日本\n", {{"Café", "Ünï"}, {"😀", "日本"}}, D::comma, L::lf, true},
        {",\n", {{"", ""}}, D::comma, L::lf, true},
    };
    for (const auto& c : cases) {
        const auto table = parse(c.text);
        EXPECT_EQ(table.rows, c.rows) << c.text;
        EXPECT_EQ(table.format, (DelimitedTextFormat{c.delimiter, c.lineEnding, DelimitedTextEncoding::utf8,
                                                     c.endsWithLineEnding}))
            << c.text;
    }
}

TEST(DelimitedText, RefusesAnUnterminatedQuoteWithItsRecordNumber) {
    const std::pair<std::string, int> cases[] = {
        {"\"abc", 1},
        {"\"abc\"\"", 1},
        {"h,i\n\"a\nb\",c\nd,\"e\nf", 3},  // records, not lines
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
            if (row.empty()) row.push_back("");  // a record read from text has a field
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
        {"a.csv", {'F', ';', 'T', '\r', '\n', 'x', ';', 0xE9, '\r', '\n'}, D::semicolon, DelimitedTextEncoding::windows1252,
         {{"F", "T"}, {"x", "é"}}},
        {"b.tsv", {0xFF, 0xFE, 'F', 0, '\t', 0, 'G', 0, '\n', 0}, D::tab, DelimitedTextEncoding::utf16LittleEndian,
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
