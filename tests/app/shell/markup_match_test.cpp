#include "description/markup_match.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::DescriptionMarkup;

namespace {
std::int64_t length(std::u16string_view text) { return static_cast<std::int64_t>(text.size()); }
} // namespace

TEST(MarkupMatch, TheElementClosedAtTheCaret) {
    const std::u16string bold = u"see **this**";
    auto found = match(length(bold), bold);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->range, (UTF16Range{4, 8}));
    EXPECT_EQ(found->textRange, (UTF16Range{6, 4}));
    EXPECT_EQ(std::get<Match::Emphasis>(found->style).emphasis, TextEmphasis{TextEmphasis::bold});

    EXPECT_FALSE(match(7, u"**this**")) << "the run read with the next asterisk ends later";
    EXPECT_FALSE(match(length(u"[a](b*c*"), u"[a](b*c*")) << "an address being typed";
    const std::u16string afterLink = u"[a](b) _c_";
    auto italic = match(length(afterLink), afterLink);
    ASSERT_TRUE(italic);
    EXPECT_EQ(std::get<Match::Emphasis>(italic->style).emphasis, TextEmphasis{TextEmphasis::italic});

    const std::u16string link = u"read [the docs](https://example.com/a)";
    auto linked = match(length(link), link);
    ASSERT_TRUE(linked);
    EXPECT_EQ(std::get<Match::Link>(linked->style).address.string(), "https://example.com/a");
    EXPECT_EQ(linked->textRange, (UTF16Range{6, 8}));

    EXPECT_FALSE(match(0, u"*a*"));
    EXPECT_FALSE(match(4, u"*a*"));
    EXPECT_FALSE(match(length(u"https://x.org/*a*"), u"https://x.org/*a*")) << "inside a bare address";
    EXPECT_TRUE(match(length(u"2*3*"), u"2*3*")) << "star markers work inside words";
    EXPECT_FALSE(match(length(u"a_b_"), u"a_b_")) << "underscores only at word edges";
}

TEST(DescriptionMarkup, LinkMatchesKeepTheAddressAsWritten) {
    const auto links = linkMatches("[x](HTTPS://Example.com/A) [y](ftp://a.b) [z](https://)");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(std::get<Match::Link>(links[0].style).address.string(), "HTTPS://Example.com/A");
}
