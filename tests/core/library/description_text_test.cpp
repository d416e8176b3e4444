// Links in description texts: link markup, bare addresses and their trimming, and linking.
#include "library/description_text.h"

#include <gtest/gtest.h>

#include <random>

using namespace QuarloCore;
namespace Text = QuarloCore::DescriptionText;

namespace {

const std::string A = "https://example.com/path";
const std::string B = "http://other.example/x?y=1";

std::int64_t len(const std::string& ascii) { return static_cast<std::int64_t>(ascii.size()); }

// The texts of the bare addresses found in `text`.
std::vector<std::string> bareTexts(const std::string& text) {
    const auto utf16 = utf16FromUTF8(text);
    std::vector<std::string> found;
    for (const auto& range : Text::bareLinks(text))
        found.push_back(utf8FromUTF16(std::u16string_view(utf16).substr(static_cast<std::size_t>(range.location),
                                                                        static_cast<std::size_t>(range.length))));
    return found;
}

} // namespace

TEST(DescriptionText, KeepsThePatternsAsWritten) {
    EXPECT_EQ(Text::whitespaceClass.size(), 94u);
    EXPECT_EQ(Text::linkPattern.size(), 401u);
    EXPECT_EQ(Text::bareLinkPattern.size(), 146u);
    EXPECT_EQ(std::string(Text::bareLinkPattern),
              "(?<![A-Za-z0-9])[hH][tT][tT][pP][sS]?://[^" + std::string(Text::whitespaceClass) + "<>\\p{Co}]+");
    const std::string ws(Text::whitespaceClass);
    EXPECT_EQ(std::string(Text::linkPattern),
              "\\[([^" + ws + "\\[\\]](?:[^\\n\\r\\x{2028}\\x{2029}\\[\\]]*[^" + ws +
                  "\\[\\]])?)\\]\\(((?:[hH][tT][tT][pP][sS]?://|[mM][aA][iI][lL][tT][oO]:)[^" + ws + "()]+)\\)");
    EXPECT_EQ(Text::trailingPunctuation().size(), 13u);
}

TEST(DescriptionText, FindsAndTrimsBareAddresses) {
    struct Case {
        std::string text;
        std::vector<std::string> bare;
        std::string linked;
    };
    const Case cases[] = {
        {"See " + A + ".", {A}, "See [" + A + "](" + A + ")."},
        {"Visit " + A + "?x=1, then go.", {A + "?x=1"}, "Visit [" + A + "?x=1](" + A + "?x=1), then go."},
        {"(see " + A + "_(b)).", {A + "_(b)"}, "(see " + A + "_(b))."},
        {A + "_(b)", {A + "_(b)"}, A + "_(b)"},
        {"x" + A, {}, "x" + A},
        {"1" + A + " and _" + A, {A}, "1" + A + " and _[" + A + "](" + A + ")"},
        {"HTTPS://EXAMPLE.COM/X!", {"HTTPS://EXAMPLE.COM/X"}, "[HTTPS://EXAMPLE.COM/X](HTTPS://EXAMPLE.COM/X)!"},
        {"http://", {}, "http://"},
        {"http://.", {}, "http://."},
        {"https://a", {"https://a"}, "[https://a](https://a)"},
        {"https://''", {}, "https://''"},
        {"mailto:me@example.com and example.com/x", {}, "mailto:me@example.com and example.com/x"},
        {"\u201C" + A + "\u201D", {A}, "\u201C[" + A + "](" + A + ")\u201D"},
        {"<" + A + ">", {A}, "<[" + A + "](" + A + ")>"},
        {A + "\uE001rest", {A}, "[" + A + "](" + A + ")\uE001rest"},
        {A + "/\u00E9t\u00E9", {A + "/\u00E9t\u00E9"}, "[" + A + "/\u00E9t\u00E9](" + A + "/\u00E9t\u00E9)"},
        {A + "\u3000next", {A}, "[" + A + "](" + A + ")\u3000next"},
        {A + "*_~'\"\u2019", {A}, "[" + A + "](" + A + ")*_~'\"\u2019"},
        {"(" + A + ")", {A}, "([" + A + "](" + A + "))"},
        {"No links here.", {}, "No links here."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bareTexts(c.text), c.bare) << c.text;
        EXPECT_EQ(Text::linkingBareURLs(c.text), c.linked) << c.text;
    }
}

TEST(DescriptionText, FindsLinkMarkupAndTheBareAddressesOutsideIt) {
    const std::string docs = "[Docs](" + A + ") and " + B;
    const auto links = Text::links(docs);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (Text::Link{{0, 8 + len(A)}, {1, 4}, A}));
    const std::vector<UTF16Range> excluded{links[0].range};
    EXPECT_EQ(Text::bareLinks(docs, excluded), (std::vector<UTF16Range>{{13 + len(A), len(B)}}));
    EXPECT_EQ(Text::linkingBareURLs(docs), "[Docs](" + A + ") and [" + B + "](" + B + ")");

    EXPECT_EQ(Text::linkingBareURLs("[see " + A + "](" + B + ")"), "[see " + A + "](" + B + ")");
    EXPECT_EQ(Text::linkingBareURLs("[a](" + A + ")" + B), "[a](" + A + ")[" + B + "](" + B + ")");
    EXPECT_EQ(Text::links("[mail](MAILTO:me@example.com)").size(), 1u);
    EXPECT_TRUE(Text::links("[x](ftp://host/x)").empty());
    EXPECT_TRUE(Text::links("[a\nb](" + A + ")").empty());
    EXPECT_EQ(Text::links("[a ] b](" + A + ")").size(), 0u);
    for (const std::string& text : std::vector<std::string>{"[ x](" + A + ")", "[x ](" + A + ")", "[](" + A + ")"}) {
        EXPECT_TRUE(Text::links(text).empty()) << text;
        EXPECT_EQ(bareTexts(text), std::vector<std::string>{A}) << text;
        const auto open = text.find("](") + 2;
        EXPECT_EQ(Text::linkingBareURLs(text), text.substr(0, open) + "[" + A + "](" + A + "))") << text;
    }
}

TEST(DescriptionText, LinksAMegabyteOfBareAddressesEachInItsPlace) {
    std::string text, linked;
    for (int i = 0; text.size() < (1u << 20); ++i) {
        const std::string address = "https://a" + std::to_string(i % 10);
        const std::string prose = i % 3 == 0 ? " " : " and [b](" + A + ") ";
        text += address + prose;
        linked += "[" + address + "](" + address + ")" + prose;
    }
    EXPECT_EQ(Text::linkingBareURLs(text), linked);
}

TEST(DescriptionText, CountsRangesInUTF16Units) {
    const std::string text = "\U0001F389 \u00E9 [t\U0001F600](" + A + ") " + A;
    const auto links = Text::links(text);
    ASSERT_EQ(links.size(), 1u);
    // The party popper takes two units, é one.
    EXPECT_EQ(links[0].range, (UTF16Range{5, 7 + len(A)}));
    EXPECT_EQ(links[0].textRange, (UTF16Range{6, 3}));
    EXPECT_EQ(Text::bareLinks(text, {links[0].range}), (std::vector<UTF16Range>{{13 + len(A), len(A)}}));
    // An excluded range masks what it covers, and only that.
    EXPECT_TRUE(Text::bareLinks(A, {{0, 3}}).empty());
    EXPECT_EQ(Text::bareLinks("ab " + A, {{0, 2}}), (std::vector<UTF16Range>{{3, len(A)}}));
    EXPECT_EQ(Text::bareLinks("ab" + A, {{0, 2}}), (std::vector<UTF16Range>{{2, len(A)}}));
}

// Links and bare addresses are found by reading the text by hand; they are what the patterns
// match, over texts made of the pieces where the two could part: schemes in any case, brackets
// and parentheses, white space of every kind, private use, a letter before a scheme and
// characters outside the Basic Multilingual Plane.
TEST(DescriptionText, FindsWhatThePatternsMatch) {
    const RegularExpression linkExpression(utf16FromUTF8(Text::linkPattern));
    const RegularExpression bareExpression(utf16FromUTF8(Text::bareLinkPattern));
    const std::vector<std::string> pieces{"[a](https://b)",
                                          "[",
                                          "](",
                                          "https://x",
                                          ")",
                                          "http://",
                                          "HtTpS://",
                                          "mailto:",
                                          "MAILTO:",
                                          "]",
                                          "(",
                                          " ",
                                          "a",
                                          "1",
                                          ".",
                                          ",",
                                          "*",
                                          "_",
                                          "<",
                                          ">",
                                          "\n",
                                          "\r",
                                          "\t",
                                          "\f",
                                          "\v",
                                          "\u0085",
                                          "\u00A0",
                                          "\u2028",
                                          "\u3000",
                                          "\uFEFF",
                                          "\uE000",
                                          "\U000F0000",
                                          "\U0010FFFD",
                                          "\U000FFFFE",
                                          "\U0001F600",
                                          "\u00E9",
                                          "'",
                                          "~",
                                          "?",
                                          "!",
                                          ":",
                                          "\u2019",
                                          "\u201D",
                                          "//",
                                          "ftp://",
                                          "h",
                                          "http",
                                          "https:/",
                                          "s"};
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        const auto alphabet = 4 + random() % (pieces.size() - 3);
        for (auto n = random() % 40; n > 0; --n) text += pieces[random() % alphabet];
        const auto units = utf16FromUTF8(text);
        const auto part = [&](UTF16Range range) {
            return std::u16string_view(units).substr(static_cast<std::size_t>(range.location),
                                                     static_cast<std::size_t>(range.length));
        };
        std::vector<Text::Link> links;
        for (const auto& match : linkExpression.matches(units))
            links.push_back({*match.groups[0], *match.groups[1], utf8FromUTF16(part(*match.groups[2]))});
        ASSERT_EQ(Text::links(text), links) << text;
        std::vector<UTF16Range> bare;
        for (const auto& match : bareExpression.matches(units))
            if (auto trimmed = Text::trimmedBareLink(units, *match.groups[0])) bare.push_back(*trimmed);
        ASSERT_EQ(Text::bareLinks(text), bare) << text;
    }
}
