// Font files recognised and read with the font reader, and font packages with their "font.css".
#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "site/font_package.h"
#include "support/font_fixtures.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::fileBytes;
using QuarloTest::liberationFont;

namespace {

template <class F>
std::string configMessage(F f) {
    const auto error = QuarloTest::thrownQuarloError(f);
    if (!error) return "nothing was thrown";
    EXPECT_TRUE(error->template as<QuarloError::Config>()) << error->description();
    return error->description();
}

FontFace faceOf(std::string_view text, std::int64_t lower, std::int64_t upper, bool italic = false,
                std::optional<std::string> range = std::nullopt) {
    return FontFace{
        FontFile(Bytes(text.begin(), text.end()), FontFormat::woff2), {lower, upper}, italic, std::move(range)};
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

TEST(FontFormat, IsTakenFromTheFirstFourBytes) {
    const std::pair<Bytes, std::optional<FontFormat>> cases[] = {
        {{'w', 'O', 'F', '2', 0}, FontFormat::woff2},
        {{'w', 'O', 'F', 'F'}, FontFormat::woff},
        {{'O', 'T', 'T', 'O'}, FontFormat::opentype},
        {{'t', 'r', 'u', 'e'}, FontFormat::truetype},
        {{0, 1, 0, 0, 9}, FontFormat::truetype},
        {{0, 1, 0}, std::nullopt},
        {{'w', 'o', 'f', '2'}, std::nullopt},
        {{0xC3, 0xA9, 'F', '2'}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [data, format] : cases) EXPECT_EQ(detectFontFormat(data), format);
    for (auto format : {FontFormat::woff2, FontFormat::woff, FontFormat::truetype, FontFormat::opentype})
        EXPECT_EQ(parseFontFormat(toString(format)), format);
    EXPECT_EQ(parseFontFormat("ttf"), std::nullopt);
    EXPECT_EQ(fontFileHeaders(FontFormat::truetype),
              (ObjectHeaders{"font/ttf", "public, max-age=31536000, immutable", {}}));
    EXPECT_EQ(fontStylesheetHeaders(),
              (ObjectHeaders{"text/css; charset=utf-8", "public, max-age=31536000, immutable", {}}));
}

TEST(FontFile, IsNamedByItsContent) {
    const Bytes data{'w', 'O', 'F', '2', 1, 2, 3};
    const FontFile file(data, FontFormat::woff2);
    EXPECT_EQ(file.name, hexEncode(sha256(data)).substr(0, 32) + ".woff2");
    EXPECT_EQ(FontFile(data, FontFormat::opentype).name.substr(32), ".otf");
}

TEST(FontFacts, ReadFamilyWeightAndStyleOfRealFonts) {
    QuarloTest::TempDir directory;
    struct Case {
        Bytes data;
        FontFacts facts;
    };
    const Case cases[] = {
        {fileBytes(liberationFont("LiberationSans-Regular.ttf")), {"Liberation Sans", {400, 400}, false}},
        {fileBytes(liberationFont("LiberationSans-BoldItalic.ttf")), {"Liberation Sans", {700, 700}, true}},
        {fileBytes(QuarloTest::woff2Copy(liberationFont("LiberationSerif-Italic.ttf"), directory.path())),
         {"Liberation Serif", {400, 400}, true}},
        {fileBytes(QuarloTest::interVariableFont("Inter-roman.var.ttf")), {"Inter", {100, 900}, false}},
        {QuarloTest::withWeightClass(fileBytes(liberationFont("LiberationSans-Regular.ttf")), 5),
         {"Liberation Sans", {500, 500}, false}},
        {QuarloTest::withWeightClass(fileBytes(liberationFont("LiberationSans-Regular.ttf")), 0),
         {"Liberation Sans", {400, 400}, false}},
        {QuarloTest::withWeightClass(fileBytes(liberationFont("LiberationSans-Regular.ttf")), 1200),
         {"Liberation Sans", {400, 400}, false}},
        {QuarloTest::withWeightClass(fileBytes(liberationFont("LiberationSans-Regular.ttf")), 350),
         {"Liberation Sans", {350, 350}, false}},
        {QuarloTest::withoutTable(
             QuarloTest::withWeightClass(fileBytes(liberationFont("LiberationSans-Bold.ttf")), 700), "OS/2"),
         {"Liberation Sans", {400, 400}, false}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(FontFacts::read(cases[index].data), cases[index].facts) << "case " << index;
    EXPECT_EQ(FontFacts::read(Bytes{'w', 'O', 'F', '2', 0, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(detectFontFormat(
                  fileBytes(QuarloTest::woff2Copy(liberationFont("LiberationMono-Regular.ttf"), directory.path()))),
              FontFormat::woff2);
}

TEST(FontPackage, BuildsOneRulePerFaceAndNamesTheFolderAfterTheStylesheet) {
    const FontFace regular = faceOf("wOF2 regular", 400, 400);
    const FontFace variable = faceOf("wOF2 variable", 100, 900, true, "U+0000-00FF, U+0131");
    const FontFace sameFileOtherRange = faceOf("wOF2 variable", 100, 900, true, "U+4??");
    const auto package = FontPackage::make("  Source   Serif 4 ", {regular, variable, sameFileOtherRange});

    EXPECT_EQ(package.font().family(), "Source Serif 4");
    const std::string expected = "@font-face {\n"
                                 "  font-family: \"Source Serif 4\";\n"
                                 "  font-style: normal;\n"
                                 "  font-weight: 400;\n"
                                 "  font-display: swap;\n"
                                 "  src: url(" +
                                 regular.file.name +
                                 ") format(\"woff2\");\n"
                                 "}\n"
                                 "@font-face {\n"
                                 "  font-family: \"Source Serif 4\";\n"
                                 "  font-style: italic;\n"
                                 "  font-weight: 100 900;\n"
                                 "  font-display: swap;\n"
                                 "  src: url(" +
                                 variable.file.name +
                                 ") format(\"woff2\");\n"
                                 "  unicode-range: U+0000-00FF, U+0131;\n"
                                 "}\n"
                                 "@font-face {\n"
                                 "  font-family: \"Source Serif 4\";\n"
                                 "  font-style: italic;\n"
                                 "  font-weight: 100 900;\n"
                                 "  font-display: swap;\n"
                                 "  src: url(" +
                                 variable.file.name +
                                 ") format(\"woff2\");\n"
                                 "  unicode-range: U+4??;\n"
                                 "}\n";
    EXPECT_EQ(package.stylesheet(), expected);
    EXPECT_EQ(package.files(), (std::vector<FontFile>{regular.file, variable.file}));
    EXPECT_EQ(package.font().folder(), "_fonts/" + FontFile::contentName(asBytes(expected)));
    EXPECT_TRUE(HostedFont::isValidFolder(package.font().folder()));
    EXPECT_EQ(package.objectKeys(), (std::vector<std::string>{package.font().folder() + "/" + regular.file.name,
                                                              package.font().folder() + "/" + variable.file.name,
                                                              package.font().folder() + "/font.css"}));

    // The same faces give the same folder; any change gives another.
    EXPECT_EQ(FontPackage::make("Source Serif 4", {regular, variable, sameFileOtherRange}), package);
    const std::vector<std::vector<FontFace>> changed = {
        {variable, regular, sameFileOtherRange},
        {faceOf("wOF2 regular", 500, 500), variable, sameFileOtherRange},
        {regular, variable, faceOf("wOF2 variable", 100, 900, true, "U+5??")},
    };
    for (const auto& faces : changed)
        EXPECT_NE(FontPackage::make("Source Serif 4", faces).font().folder(), package.font().folder());
    EXPECT_NE(FontPackage::make("Source Serif", {regular, variable, sameFileOtherRange}).font().folder(),
              package.font().folder());
}

TEST(FontPackage, RefusesWhatCannotBeHosted) {
    const FontFace face = faceOf("wOF2", 400, 400);
    EXPECT_EQ(configMessage([] { FontPackage::make("Mono", {}); }), "The font has no font files.");
    EXPECT_EQ(configMessage([] { FontPackage::make("", {}); }), "The font has no font files.");
    EXPECT_EQ(configMessage([&] { FontPackage::make("***", {face}); }),
              "\u201C***\u201D is not a font name that Quarlo can use.");
    FontFace ranged = face;
    ranged.unicodeRange = "u+00ff";
    EXPECT_EQ(configMessage([&] { FontPackage::make("Mono", {ranged}); }),
              "\u201Cu+00ff\u201D is not a valid character range for a font.");

    const std::pair<const char*, bool> ranges[] = {{"U+0000-00FF, U+0131, U+0152-0153", true},
                                                   {"U+4??", true},
                                                   {"U+0025-00FF,U+4??", true},
                                                   {"u+00ff", false},
                                                   {"U+00FF,", false},
                                                   {" U+00FF", false},
                                                   {"U+1234567", false},
                                                   {"U+00FF-", false},
                                                   {"", false}};
    for (const auto& [range, valid] : ranges) EXPECT_EQ(FontPackage::isValidUnicodeRange(range), valid) << range;
}

TEST(FontPackage, ImportsTheUsersFilesAndNamesItAfterTheMostRegularFace) {
    QuarloTest::TempDir directory;
    const auto regular = liberationFont("LiberationSans-Regular.ttf");
    const auto bold = liberationFont("LiberationSans-Bold.ttf");
    const auto italic = liberationFont("LiberationSans-Italic.ttf");
    const auto serifBold = liberationFont("LiberationSerif-Bold.ttf");
    const auto woff2 = QuarloTest::woff2Copy(liberationFont("LiberationSerif-Regular.ttf"), directory.path());
    // A WOFF2 file whose name claims TrueType is stored as WOFF2.
    const auto misnamed = directory.path() / "serif.ttf";
    std::filesystem::copy_file(woff2, misnamed);

    const auto package = FontPackage::importFiles({bold, italic, misnamed});
    EXPECT_EQ(package.font().family(), "Liberation Serif");
    ASSERT_EQ(package.files().size(), 3u);
    EXPECT_EQ(package.files()[0].format, FontFormat::truetype);
    EXPECT_EQ(package.files()[0].data, fileBytes(bold));
    EXPECT_EQ(package.files()[2].format, FontFormat::woff2);
    EXPECT_TRUE(package.files()[2].name.ends_with(".woff2"));
    EXPECT_NE(package.stylesheet().find("  font-weight: 700;\n"), std::string::npos);
    EXPECT_EQ(package.stylesheet().find("Liberation Sans"), std::string::npos);

    // An italic 400 against an upright 700: the upright face names the package.
    EXPECT_EQ(FontPackage::importFiles({italic, serifBold}).font().family(), "Liberation Serif");
    // Weights 300 and 500 are as near to 400: the first file wins.
    const auto light = directory.path() / "light.ttf";
    const auto medium = directory.path() / "medium.ttf";
    writeFileAtomically(light, QuarloTest::withWeightClass(fileBytes(serifBold), 300));
    writeFileAtomically(medium, QuarloTest::withWeightClass(fileBytes(bold), 500));
    EXPECT_EQ(FontPackage::importFiles({light, medium}).font().family(), "Liberation Serif");
    EXPECT_EQ(FontPackage::importFiles({medium, light}).font().family(), "Liberation Sans");

    const auto variable = QuarloTest::interVariableFont("Inter-roman.var.ttf");
    const auto text = directory.path() / "notes.txt";
    writeFileAtomically(text, std::string_view("not a font at all"));
    const std::pair<std::vector<std::filesystem::path>, std::string> failures[] = {
        {{regular, regular},
         "\u201CLiberationSans-Regular.ttf\u201D and \u201CLiberationSans-Regular.ttf\u201D give the same weight and "
         "style. Choose one of them."},
        {{bold, regular, variable},
         "\u201CLiberationSans-Bold.ttf\u201D and \u201CInter-roman.var.ttf\u201D give the same weight and style. Choose "
         "one of them."},
        {{regular, text},
         "\u201Cnotes.txt\u201D is not a font that Quarlo can use. Use a WOFF2, WOFF, OTF or TTF file."},
        {{}, "The font has no font files."},
    };
    for (const auto& [files, message] : failures)
        EXPECT_EQ(configMessage([&] { FontPackage::importFiles(files); }), message);
    EXPECT_NO_THROW(FontPackage::importFiles({regular, italic}));
    EXPECT_THROW(FontPackage::importFiles({directory.path() / "missing.ttf"}), std::exception);
    EXPECT_TRUE(isLowerHex(package.font().folder().substr(7)));
}
