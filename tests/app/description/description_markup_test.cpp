#include "description/description_markup.h"
#include "styled_runs.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::DescriptionMarkup;
using namespace StyledRuns;

namespace {

struct ReadCase {
    std::string markup;
    StyledText expected;
};

} // namespace

TEST(DescriptionMarkupReading, ReadsEachConstructAndLeavesTheRestLiteral) {
    const ReadCase cases[] = {
        {"", styled({})},
        {"**a**", styled({run("a", bold)})},
        {"__a__", styled({run("a", bold)})},
        {"*a*", styled({run("a", italic)})},
        {"_a_", styled({run("a", italic)})},
        {"***a***", styled({run("a", boldItalic)})},
        {"**a*", styled({run("**a*")})},
        {"* a*", styled({run("* a*")})},
        {"*a *", styled({run("*a *")})},
        {"2*3*4", styled({run("2"), run("3", italic), run("4")})},
        {"snake_case_name", styled({run("snake_case_name")})},
        {"a_b_", styled({run("a_b_")})},
        {"(_a_)", styled({run("("), run("a", italic), run(")")})},
        {"*a\nb*", styled({run("*a\nb*")})},
        {"**a**\r\n*b*", styled({run("a", bold), run("\r\n"), run("b", italic)})},
        {"**a**b", styled({run("a", bold), run("b")})},
        {"x**y**z", styled({run("x"), run("y", bold), run("z")})},
        {"[text](https://h/x)", styled({run("text", none, "https://h/x")})},
        {"[ text](https://h)", styled({run("[ text](https://h)")})},
        {"[a *b*](https://h)", styled({run("a ", none, "https://h"), run("b", italic, "https://h")})},
        {"**[a](https://h)**", styled({run("a", bold, "https://h")})},
        {"[**a**](https://h)", styled({run("a", bold, "https://h")})},
        {"[a](ftp://h)", styled({run("[a](ftp://h)")})},
        {"[a](HTTPS://Ex.com/A)", styled({run("a", none, "HTTPS://Ex.com/A")})},
        {"[a](mailto:x@y.z)", styled({run("a", none, "mailto:x@y.z")})},
        {"[a](https://)", styled({run("[a](https://)")})},
        {"see https://h/a_b_c.", styled({run("see https://h/a_b_c.")})},
        {"**https://h/x**", styled({run("https://h/x", bold)})},
        {"https://h/**x**", styled({run("https://h/**x**")})},
        {"_[t](https://h)_", styled({run("t", italic, "https://h")})},
        {"\\*a\\*", styled({run("\\"), run("a\\", italic)})},
        {"a[b](https://h)c", styled({run("a"), run("b", none, "https://h"), run("c")})},
        {"[see https://h/a](https://h/b) *x*",
         styled({run("see https://h/a", none, "https://h/b"), run(" "), run("x", italic)})},
        // Non-ASCII text, and symbols outside the basic plane that take two UTF-16 units.
        {"**héllo** 😀 *wörld*", styled({run("héllo", bold), run(" 😀 "), run("wörld", italic)})},
        {"😀_a_😀", styled({run("😀"), run("a", italic), run("😀")})},
        {"日本*語*です", styled({run("日本"), run("語", italic), run("です")})},
        {"[😀 émoji](https://h/ü) 🎉**b**", styled({run("😀 émoji", none, "https://h/ü"), run(" 🎉"), run("b", bold)})},
        {"é_a_", styled({run("é_a_")})},
    };
    for (const auto& [markup, expected] : cases) EXPECT_EQ(styledText(markup), expected) << markup;
}

TEST(DescriptionMarkupReading, LongAndDeeplyNestedMarkersReadInLinearTime) {
    const auto repeated = [](std::string_view part, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += part;
        return text;
    };
    // Sixteen levels of emphasis are read; the markers inside them stay literal text.
    EXPECT_EQ(styledText(repeated("_", 100'000) + "x" + repeated("_", 100'000)),
              styled({run(repeated("_", 100'000 - 32) + "x" + repeated("_", 100'000 - 32), bold)}));
    // Each half is bold around stars, bold again around the inner stars, and so on.
    EXPECT_EQ(styledText(repeated("**", 100'000) + "x" + repeated("**", 100'000)),
              styled({run(repeated("*", 200'000 - 64), bold), run("x"), run(repeated("*", 200'000 - 64), bold)}));
    // Markers that never close, and closes that are never opened, leave the text as it is.
    for (const std::string& text :
         {repeated("*a ", 200'000), repeated("__a", 200'000), repeated("a_ ", 200'000), repeated("**a\n", 200'000)})
        EXPECT_EQ(styledText(text), styled({run(text)})) << text.substr(0, 8);
}

TEST(DescriptionMarkupReading, APrivateUseCharacterOfTheTextIsNeverAPlaceholder) {
    // U+E000 in the text: the first link gets another placeholder, and U+E000 stays a character.
    const std::string markup = "\xEE\x80\x80 [a](https://h) \xEE\x80\x81 https://h/b";
    EXPECT_EQ(styledText(markup),
              styled({run("\xEE\x80\x80 "), run("a", none, "https://h"), run(" \xEE\x80\x81 https://h/b")}));
}

TEST(DescriptionMarkupReading, MatchesCountUTF16Units) {
    const auto matches = emphasisMatches(std::string_view("😀*a* é**b**"));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].range, (UTF16Range{2, 3}));
    EXPECT_EQ(matches[0].textRange, (UTF16Range{3, 1}));
    EXPECT_EQ(matches[1].range, (UTF16Range{7, 5}));
    const auto links = linkMatches(std::string_view("😀 [é](https://h)"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].range, (UTF16Range{3, 14}));
    EXPECT_EQ(links[0].textRange, (UTF16Range{4, 1}));
}

TEST(DescriptionMarkupReading, NormalizingDropsEmptyRunsAndJoinsEqualNeighbours) {
    const auto text = styled({run(""), run("a", bold), run("b", bold), run("c", bold, "https://h"),
                              run("d", bold, "https://h"), run(""), run("e")});
    EXPECT_EQ(text.normalized(), styled({run("ab", bold), run("cd", bold, "https://h"), run("e")}));
}

struct WriteCase {
    StyledText text;
    std::string markup;
    std::optional<StyledText> readBack; // when reading the markup changes the styling
};

TEST(DescriptionMarkupWriting, WritesStarMarkersLinksAndAddresses) {
    const WriteCase cases[] = {
        {styled({}), "", {}},
        {styled({run(""), run("", bold)}), "", {}},
        {styled({run("plain")}), "plain", {}},
        {styled({run("a", bold), run("b")}), "**a**b", {}},
        {styled({run("a"), run("b", italic), run("c")}), "a*b*c", {}},
        {styled({run("bold ", bold), run("text")}), "**bold** text", styled({run("bold", bold), run(" text")})},
        {styled({run("a b", bold)}), "**a b**", {}},
        {styled({run("a\tb", bold)}), "**a\tb**", {}},
        {styled({run("  ", bold)}), "  ", styled({run("  ")})},
        {styled({run("a ", italic), run("b", boldItalic), run(" c", italic)}), "*a **b** c*", {}},
        {styled({run("a ", bold), run("b", boldItalic), run(" c", bold)}), "**a *b* c**", {}},
        {styled({run("a", boldItalic)}), "***a***", {}},
        {styled({run("a", bold), run("b", italic)}), "**a*b***", styled({run("a", bold), run("b", boldItalic)})},
        {styled({run("ab", italic), run("c", boldItalic)}), "***abc***", styled({run("abc", boldItalic)})},
        {styled({run("a b", italic), run("c", boldItalic)}), "*a* ***bc***",
         styled({run("a", italic), run(" "), run("bc", boldItalic)})},
        {styled({run("*a", italic)}), "***a**", styled({run("*a", bold)})},
        {styled({run("a *b", italic)}), "*a *b*", {}},
        {styled({run("a*b", italic)}), "*a*b*", styled({run("a", italic), run("b*")})},
        {styled({run("one\ntwo", bold)}), "**one**\n**two**", styled({run("one", bold), run("\n"), run("two", bold)})},
        {styled({run("link", bold, "https://h")}), "**[link](https://h)**", {}},
        {styled({run(" link ", none, "https://h")}), " [link](https://h) ",
         styled({run(" "), run("link", none, "https://h"), run(" ")})},
        {styled({run("a", bold, "https://h"), run("b", italic, "https://h")}), "[**a*b***](https://h)",
         styled({run("a", bold, "https://h"), run("b", boldItalic, "https://h")})},
        {styled({run("[x]", none, "https://h")}), "[x]", styled({run("[x]")})},
        {styled({run("a\nb", none, "https://h")}), "[a](https://h)\n[b](https://h)",
         styled({run("a", none, "https://h"), run("\n"), run("b", none, "https://h")})},
        {styled({run("see "), run("https://h/x", none, "https://h/x")}), "see [https://h/x](https://h/x)", {}},
        {styled({run("see "), run("https://h/a", bold), run("b")}), "see **https://h/ab**",
         styled({run("see "), run("https://h/ab", bold)})},
        {styled({run("x", bold), run("https://h/a")}), "**x**https://h/a", {}},
        {styled({run("_a_")}), "_a_", styled({run("a", italic)})},
        {styled({run("a**b", bold)}), "**a**b**", styled({run("a", bold), run("b**")})},
        {styled({run("a", italic), run("*")}), "*a**", styled({run("*a**")})},
        {styled({run("*", italic)}), "*****", styled({run("*", bold)})},
        {styled({run("wörld 😀", bold), run(" 日本", italic)}), "**wörld 😀** *日本*",
         styled({run("wörld 😀", bold), run(" "), run("日本", italic)})},
    };
    for (const auto& [text, expected, readBack] : cases) {
        const auto written = markup(text);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(styledText(written), readBack.value_or(text.normalized())) << written;
    }
}

TEST(DescriptionMarkupWriting, LongStretchesThatNoMarkerDelimitsAreWrittenInLinearTime) {
    // 20,000 words on one line. A bold word before italic ones is marked alone, then the italic
    // rest as a whole; italic words that each end in bold italic fall back to bold one by one.
    // Looking at every word end with every element before it took minutes for the second.
    constexpr int words = 20'000;
    std::string italicWords, expected;
    for (int k = 0; k < words; ++k) italicWords += " word";
    EXPECT_EQ(markup(styled({run("a", bold), run(italicWords, italic)})), "**a** *" + italicWords.substr(1) + "*");

    StyledText endingInBold;
    for (int k = 0; k < words; ++k) {
        endingInBold.runs.push_back(run("wor", italic));
        endingInBold.runs.push_back(run("d", boldItalic));
        endingInBold.runs.push_back(run("  ", italic));
        expected += "***word***  ";
    }
    EXPECT_EQ(markup(endingInBold), expected);
}

TEST(DescriptionMarkupWriting, MarkupInTheWritersFormSurvivesTheRoundTrip) {
    const std::string texts[] = {
        "**a**b",
        "a *b* c",
        "*a **b** c*",
        "**a *b* c**",
        "***a***",
        "**[a](https://h)**",
        "[a **b**](https://h)",
        "**https://h/x**",
        "just words",
        "**a*",
        "2 * 3",
        "a\nb\rc\r\nd\xE2\x80\xA8"
        "e\xE2\x80\xA9"
        "f",
        "",
        "see https://h/a_b_c.",
        "[x](HTTPS://H/Path?q=1#frag) and mailto:x@y.z",
        "snake_case_name",
        "**héllo** 😀 *wörld*",
        "[😀 émoji](https://h/ü)",
        "日本*語*です",
        "tab\there",
        "(not a link)",
        "[not a link](ftp://h)",
        "a [b] (c) d",
        "\\*literal\\*",
    };
    for (const auto& text : texts) EXPECT_EQ(markup(styledText(text)), text) << text;
}

TEST(DescriptionMarkupWriting, OtherFormsAreRewrittenIntoTheWritersForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"__a__", "**a**"},
        {"_a_", "*a*"},
        {"(_a_)", "(*a*)"},
        {"_[t](https://h)_", "*[t](https://h)*"},
        {"[**a**](https://h)", "**[a](https://h)**"},
        {"😀_a_😀", "😀*a*😀"},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(markup(styledText(text)), written) << text;
}

TEST(DescriptionMarkupWriting, EmphasisIsASet) {
    auto emphasis = bold;
    emphasis.insert(italic);
    EXPECT_EQ(emphasis.rawValue, 3);
    EXPECT_TRUE(emphasis.contains(bold) && emphasis.contains(italic));
    EXPECT_EQ(emphasis ^ bold, italic);
    EXPECT_EQ(emphasis - italic, bold);
    EXPECT_TRUE(bold.isSubset(emphasis));
    EXPECT_TRUE(bold.isDisjoint(italic));
    emphasis.remove(boldItalic);
    EXPECT_TRUE(emphasis.isEmpty());
    EXPECT_EQ(TextEmphasis::of({bold, italic}), boldItalic);
    EXPECT_EQ(TextEmphasis::of({}), none);
}
