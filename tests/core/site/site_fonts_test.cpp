#include "foundation/decoding_error.h"
#include "site/site_fonts.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace QuarloCore;

namespace {

const std::string digest = "0123456789abcdef0123456789abcdef";
const std::string folder = "_fonts/" + digest;

template <class F>
std::optional<DecodingError> thrownDecodingError(F f) {
    return QuarloTest::thrownError<DecodingError>(std::move(f));
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

SiteStylesheet stylesheet(const std::string& url, const std::vector<std::string>& origins = {},
                          const std::vector<std::string>& families = {}) {
    auto made = SiteStylesheet::make(url, origins, families);
    EXPECT_TRUE(made) << url;
    return *made;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Families and folders

TEST(HostedFont, ValidFamilies) {
    const struct {
        std::string family;
        bool valid;
    } cases[] = {
        {"Noto Sans", true},
        {"A", true},
        {"Mono  Sans", true},
        {"Mono-Sans", true},
        {"\u00DCn\u00EFcode 3", true},
        {"\u65E5\u672C\u8A9E", true},  // other letters
        {"\u01C5ebra \u02B0", true},   // titlecase and modifier letters
        {"Roman \u216B \u00BD", true}, // letter number, other number
        {repeated("a", 64), true},
        {repeated("\u00E9", 64), true}, // 64 scalars, 128 bytes
        {"", false},
        {" Mono", false},
        {"Mono ", false},
        {"-Mono", false},
        {"Mono-", false},
        {"Mono_Sans", false},
        {"Bad;Name", false},
        {"Mono\tSans", false},
        {"Mono\u00A0Sans", false}, // a space separator other than U+0020
        {"Cafe\u0301", false},     // a combining mark
        {"Mono\xFF", false},       // ill-formed UTF-8
        {repeated("a", 65), false},
        {repeated("\u00E9", 65), false},
    };
    for (const auto& [family, valid] : cases) EXPECT_EQ(HostedFont::isValidFamily(family), valid) << family;
}

TEST(HostedFont, CleanFamily) {
    const struct {
        std::string text;
        std::optional<std::string> cleaned;
    } cases[] = {
        {"  Source   Serif 4 ", "Source Serif 4"},
        {"Noto Sans (Display)", "Noto Sans Display"},
        {"Fira_Code", "Fira Code"},
        {"--Mono--", "Mono"},
        {"Mono -- Sans", "Mono -- Sans"},
        {"***", std::nullopt},
        {"", std::nullopt},
        {" - ", std::nullopt},
        {repeated("a", 70), repeated("a", 64)},
        // Cut at 64 scalars, then trimmed.
        {repeated("a", 63) + " b", repeated("a", 63)},
        {repeated("a", 63) + "-b", repeated("a", 63)},
        {"Mono\u00A0Sans\nBold\tItalic", "Mono Sans Bold Italic"},
        {"Mono\u2003\u2003Sans", "Mono Sans"},
        // Composed first, so the accent stays; an accent with no composed form becomes a space.
        {"E\u0301cole", "\u00C9cole"},
        {"x\u0301y", "x y"},
        {"Mono\x01Sans\xFF", "Mono Sans"},
    };
    for (const auto& [text, cleaned] : cases) {
        const auto result = HostedFont::cleanFamily(text);
        EXPECT_EQ(result, cleaned) << text;
        EXPECT_TRUE(!result || HostedFont::isValidFamily(*result)) << text;
    }
}

TEST(HostedFont, ValidFolders) {
    const struct {
        std::string folder;
        bool valid;
    } cases[] = {
        {folder, true},
        {"_fonts/ffffffffffffffffffffffffffffffff", true},
        {"_fonts/0123456789ABCDEF0123456789abcdef", false},
        {"_fonts/" + digest.substr(1), false},
        {folder + "0", false},
        {folder + "/", false},
        {"fonts/" + digest, false},
        {"_Fonts/" + digest, false},
        {"x/_fonts/" + digest, false},
        {"_fonts/0123456789abcdef0123456789abcdeg", false},
        {"_fonts/", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(HostedFont::isValidFolder(text), valid) << text;
}

TEST(HostedFont, MakeNeedsBothValidAndBuildsKeys) {
    EXPECT_FALSE(HostedFont::make("Bad;Name", folder));
    EXPECT_FALSE(HostedFont::make("Inter", folder + "/"));
    const auto font = HostedFont::make("Source Serif 4", folder);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family(), "Source Serif 4");
    EXPECT_EQ(font->folder(), folder);
    EXPECT_EQ(font->key("a.woff2"), folder + "/a.woff2");
    EXPECT_EQ(font->stylesheetKey(), folder + "/font.css");
}

TEST(HostedFont, JsonRoundTripAndStrictReading) {
    const auto font = HostedFont::make("Source Serif 4", folder);
    ASSERT_TRUE(font);
    EXPECT_EQ(writeJson(font->toJson()), R"({"family":"Source Serif 4","folder":")" + folder + R"("})");
    EXPECT_EQ(HostedFont::fromJson(font->toJson()), *font);

    const auto invalid =
        thrownDecodingError([] { HostedFont::fromJson(parseJson(R"({"family":"Bad;Name","folder":"x"})")); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(invalid->description(), "\u201CBad;Name\u201D in \u201Cx\u201D is not a valid font");

    const auto badFolder =
        thrownDecodingError([] { HostedFont::fromJson(parseJson(R"({"family":"Inter","folder":"_fonts/1"})")); });
    ASSERT_TRUE(badFolder);
    EXPECT_EQ(badFolder->description(), "\u201CInter\u201D in \u201C_fonts/1\u201D is not a valid font");

    for (const char* text :
         {R"({"family":"Inter"})", R"({"family":3,"folder":"x"})", R"({"family":"Inter","folder":null})", R"("Inter")"})
        EXPECT_TRUE(thrownDecodingError([&] { HostedFont::fromJson(parseJson(text)); })) << text;
}

// ---------------------------------------------------------------------------------------
// SiteFonts

TEST(SiteFonts, LenientReading) {
    const std::string hosted = R"({"family":"Source Serif 4","folder":")" + folder + R"("})";
    const auto font = HostedFont::make("Source Serif 4", folder);
    const struct {
        std::string json;
        SiteFonts expected;
    } cases[] = {
        {R"({"hosted":{"family":"Bad;Name","folder":"x"},"text":3,"headings":"Serif"})",
         SiteFonts(std::nullopt, std::nullopt, "Serif", std::nullopt)},
        {R"({"hosted":)" + hosted + R"(,"text":"Inter","headings":"Serif","tooltips":"Mono Sans"})",
         SiteFonts(font, "Inter", "Serif", "Mono Sans")},
        {"{}", SiteFonts::empty()},
        {R"({"hosted":null,"text":null,"headings":null,"tooltips":null})", SiteFonts::empty()},
        {R"({"hosted":"Inter","text":" Inter","headings":"Mono_Sans","tooltips":["Inter"]})", SiteFonts::empty()},
        {R"({"hosted":{"family":"Inter"},"tooltips":"Inter"})",
         SiteFonts(std::nullopt, std::nullopt, std::nullopt, "Inter")},
        {R"({"hosted":)" + hosted + R"(,"other":1})", SiteFonts(font, std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(SiteFonts::fromJson(parseJson(json)), expected) << json;

    for (const char* text : {"[]", "null", R"("fonts")", "3"})
        EXPECT_TRUE(thrownDecodingError([&] { SiteFonts::fromJson(parseJson(text)); })) << text;
}

TEST(SiteFonts, WritesOnlyPresentFieldsAndRoundTrips) {
    EXPECT_EQ(writeJson(SiteFonts::empty().toJson()), "{}");
    EXPECT_EQ(writeJson(SiteFonts(std::nullopt, std::nullopt, "Serif", std::nullopt).toJson()),
              R"({"headings":"Serif"})");

    const SiteFonts full(HostedFont::make("Source Serif 4", folder), "Inter", "Source Serif 4", "Mono");
    EXPECT_EQ(writeJson(full.toJson()),
              R"({"headings":"Source Serif 4","hosted":{"family":"Source Serif 4","folder":")" + folder +
                  R"("},"text":"Inter","tooltips":"Mono"})");
    EXPECT_EQ(SiteFonts::fromJson(full.toJson()), full);
}

// ---------------------------------------------------------------------------------------
// Equality and hashing

TEST(SiteFontValues, CanonicallyEquivalentTextIsEqualAndHashesAlike) {
    // Both spellings are valid families: the Angstrom sign and Hangul jamo compose under NFC.
    const std::string composed = "\u00C5ngstr\u00F6m \uAC00";
    const std::string decomposed = "\u212Bngstr\u00F6m \u1100\u1161";
    ASSERT_NE(composed, decomposed);
    ASSERT_TRUE(HostedFont::isValidFamily(decomposed));

    const auto hostedComposed = HostedFont::make(composed, folder);
    const auto hostedDecomposed = HostedFont::make(decomposed, folder);
    ASSERT_TRUE(hostedComposed && hostedDecomposed);
    EXPECT_EQ(*hostedComposed, *hostedDecomposed);
    EXPECT_EQ(std::hash<HostedFont>{}(*hostedComposed), std::hash<HostedFont>{}(*hostedDecomposed));
    EXPECT_NE(*hostedComposed, *HostedFont::make(composed, "_fonts/" + std::string(32, 'f')));
    EXPECT_NE(*hostedComposed, *HostedFont::make("Inter", folder));

    const SiteFonts a(hostedComposed, composed, std::nullopt, "Inter");
    const SiteFonts b(hostedDecomposed, decomposed, std::nullopt, "Inter");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SiteFonts>{}(a), std::hash<SiteFonts>{}(b));
    EXPECT_NE(a, SiteFonts(hostedComposed, composed, "Inter", std::nullopt));
    EXPECT_NE(a, SiteFonts(std::nullopt, composed, std::nullopt, "Inter"));
    EXPECT_NE(a, SiteFonts(hostedComposed, "Inter", std::nullopt, "Inter"));

    const std::string url = "https://fonts.example.com/css";
    const auto first = stylesheet(url, {"https://fonts.example.com"}, {composed, "Inter"});
    const auto same = stylesheet(url, {"https://fonts.example.com"}, {decomposed, "Inter"});
    EXPECT_EQ(first, same);
    EXPECT_EQ(std::hash<SiteStylesheet>{}(first), std::hash<SiteStylesheet>{}(same));
    EXPECT_NE(first, stylesheet(url, {"https://fonts.example.com"}, {"Inter", composed}));
    EXPECT_NE(first, stylesheet(url, {}, {composed, "Inter"}));
    EXPECT_NE(first, stylesheet(url, {"https://fonts.example.com"}, {composed, "Inter", "Inter"}));
    EXPECT_NE(first, stylesheet(url + "2", {"https://fonts.example.com"}, {composed, "Inter"}));
}

// ---------------------------------------------------------------------------------------
// Stylesheets

TEST(SiteStylesheet, ValidURLs) {
    const std::string base = "https://fonts.example.com/";
    const struct {
        std::string url;
        bool valid;
    } cases[] = {
        {"https://fonts.example.com/css2?family=Inter:wght@400;700&display=swap", true},
        {"https://fonts.example.com:8443/a/b.css", true},
        {"https://cdn-1.fonts.example.com/x.css#top", true},
        {"https://FONTS.Example.com/x.css", true},
        {"https://fonts.example.com", true},
        {"https://127.0.0.1:8080/css", true},
        {"https://fonts.example.com/a%20b.css?x=(1)&y=2!$*+,~;@", true},
        {"https://fonts.example.com/x?y=[2]", false},
        {"https://fonts.example.com:1x/x.css", false},
        {base + std::string(2048 - base.size(), 'a'), true},
        {base + std::string(2049 - base.size(), 'a'), false},
        {"http://fonts.example.com/x.css", false},
        {"HTTPS://fonts.example.com/x.css", false},
        {"https://", false},
        {"https:///x.css", false},
        {"https://user@fonts.example.com/x.css", false},
        {"https://user:secret@fonts.example.com/x.css", false},
        {"https://@fonts.example.com/x.css", false},
        {"https://fonts.example.com/a b.css", false},
        {"https://fonts.example.com/it's.css", false},
        {"https://fonts.example.com/\"x\".css", false},
        {"https://fonts.example.com/<x>.css", false},
        {"https://fonts.example.com/a\\b.css", false},
        {"https://fonts.example.com/{x}", false},
        {"https://f\u00F6nts.example.com/x.css", false},
        {"https://fonts_x.example.com/x.css", false},
        {"https://-fonts.example.com/x.css", false},
        {"https://fonts..example.com/x.css", false},
        {"https://[::1]/x.css", false},
        {"https://fonts.example.com:http/x.css", false},
        {"https://fonts.example.com/%zz", false},
        {"https://fonts.example.com/x#a#b", false},
        {" https://fonts.example.com/x.css", false},
    };
    for (const auto& [url, valid] : cases) EXPECT_EQ(SiteStylesheet::isValidURL(url), valid) << url;
}

TEST(SiteStylesheet, MakeDropsInvalidOriginsAndFamilies) {
    EXPECT_FALSE(SiteStylesheet::make("http://fonts.example.com/x.css", {"https://fonts.example.com"}, {"Inter"}));

    const auto made =
        SiteStylesheet::make("https://fonts.example.com/x.css",
                             {"https://fonts.example.com", "http://fonts.example.com", "HTTPS://fonts.example.com",
                              "https://Fonts.Example.com:8443", "https://fonts.example.com/", "ftp://fonts.example.com",
                              "https://fonts.example.com:0", "https://fonts.example.com"},
                             {"Inter", "Bad;Name", " Mono", "Inter", "Source Serif 4", "Mono_Sans"});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url(), "https://fonts.example.com/x.css");
    EXPECT_EQ(made->origins(), (std::vector<std::string>{"https://fonts.example.com", "https://Fonts.Example.com:8443",
                                                         "https://fonts.example.com"}));
    EXPECT_EQ(made->families(), (std::vector<std::string>{"Inter", "Inter", "Source Serif 4"}));
}

TEST(SiteStylesheet, LenientListsWhenReading) {
    const struct {
        std::string members;
        std::vector<std::string> origins;
        std::vector<std::string> families;
    } cases[] = {
        {R"("origins":["https://a.example.com","http://b.example.com",5,"HTTPS://c.example.com"],"families":["Inter",{"x":1},null,"Bad;Name","Serif"])",
         {"https://a.example.com"},
         {"Inter", "Serif"}},
        {R"("origins":null,"families":"Inter")", {}, {}},
        {R"("origins":{"0":"https://a.example.com"})", {}, {}},
        {"", {}, {}},
        {R"("origins":[["https://a.example.com"]],"families":[true,3.5])", {}, {}},
    };
    for (const auto& [members, origins, families] : cases) {
        const std::string json =
            R"({"url":"https://fonts.example.com/x.css")" + (members.empty() ? "" : "," + members) + "}";
        const auto read = SiteStylesheet::fromJson(parseJson(json));
        EXPECT_EQ(read.url(), "https://fonts.example.com/x.css") << json;
        EXPECT_EQ(read.origins(), origins) << json;
        EXPECT_EQ(read.families(), families) << json;
    }
}

TEST(SiteStylesheet, ReadingFailures) {
    const auto invalid = thrownDecodingError([] {
        SiteStylesheet::fromJson(parseJson(R"({"url":"http://fonts.example.com/x.css","origins":[],"families":[]})"));
    });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(invalid->description(), "\u201Chttp://fonts.example.com/x.css\u201D is not a valid address");

    for (const char* text : {R"({"origins":[],"families":[]})", R"({"url":null})", R"({"url":5})",
                             R"(["https://fonts.example.com/x.css"])", R"("https://fonts.example.com/x.css")"})
        EXPECT_TRUE(thrownDecodingError([&] { SiteStylesheet::fromJson(parseJson(text)); })) << text;
}

TEST(SiteStylesheet, WritesAllKeysAndRoundTrips) {
    const auto empty = stylesheet("https://fonts.example.com/x.css");
    EXPECT_EQ(writeJson(empty.toJson()), R"({"families":[],"origins":[],"url":"https://fonts.example.com/x.css"})");
    EXPECT_EQ(SiteStylesheet::fromJson(empty.toJson()), empty);

    const auto full =
        stylesheet("https://fonts.example.com/css2?family=Inter&display=swap",
                   {"https://Fonts.Example.com", "https://static.example.com:8443"}, {"Inter", "Inter", "Serif"});
    EXPECT_EQ(
        writeJson(full.toJson()),
        R"({"families":["Inter","Inter","Serif"],"origins":["https://Fonts.Example.com","https://static.example.com:8443"],)"
        R"("url":"https://fonts.example.com/css2?family=Inter&display=swap"})");
    const auto read = SiteStylesheet::fromJson(full.toJson());
    EXPECT_EQ(read, full);
    EXPECT_EQ(read.origins(), full.origins());
}
