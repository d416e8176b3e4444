#include "foundation/quarlo_error.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace QuarloCore;

TEST(PlaylistLines, CutsAtLineFeedsKeepingEmptyLinesWithoutTheCarriageReturnsBefore) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\nb", {"a", "b"}},
        {"a\rb\r\r", {"a\rb"}},
        {"a\n\n", {"a", ""}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(playlistLines(text), lines) << text;
}

TEST(PlaylistLines, JoinEndsInOneLineFeed) {
    EXPECT_EQ(joinPlaylistLines({}), "\n");
    EXPECT_EQ(joinPlaylistLines({"a", "", "b"}), "a\n\nb\n");
    // Lines read from "a\r\r\n" are written so that they read back the same.
    EXPECT_EQ(joinPlaylistLines(playlistLines("a\r\r\nb\r\r\r\n\r")), "a\nb\n");
    EXPECT_EQ(playlistLines("a\r\r\nb\r\r\r\n\r"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(playlistLines(joinPlaylistLines(playlistLines("a\r\r\nb"))), (std::vector<std::string>{"a", "b"}));
}

TEST(PlaylistAttributes, ReadsQuotedAndPlainValues) {
    const auto attributes = playlistAttributes(
        R"(TYPE=SUBTITLES, URI="a,b.m3u8",GROUP-ID="subs",DEFAULT=NO,CHARACTERISTICS="x,y", NAME ="N")");
    const std::map<std::string, std::string> expected{
        {"TYPE", "SUBTITLES"}, {"URI", "a,b.m3u8"},        {"GROUP-ID", "subs"},
        {"DEFAULT", "NO"},     {"CHARACTERISTICS", "x,y"}, {"NAME", "N"},
    };
    EXPECT_EQ(attributes, expected);
}

TEST(PlaylistAttributes, ToleratesMalformedLists) {
    EXPECT_TRUE(playlistAttributes("").empty());
    EXPECT_EQ(playlistAttributes("JUNK,A=1"), (std::map<std::string, std::string>{{"A", "1"}}));
    EXPECT_EQ(playlistAttributes(R"(A="open)"), (std::map<std::string, std::string>{{"A", "open"}}));
    EXPECT_EQ(playlistAttributes("A=1,A=2"), (std::map<std::string, std::string>{{"A", "2"}}));
    EXPECT_EQ(playlistAttributes(R"(A="x"junk,B=2)"), (std::map<std::string, std::string>{{"A", "x"}, {"B", "2"}}));
}

TEST(MPDDocument, RefusesTextsThatAreNoManifest) {
    const std::pair<std::string, std::string> cases[] = {
        {"not xml", "manifest: MPD XML: "},
        {"<MPD><Period>", "manifest: MPD XML: "},
        {"", "manifest: MPD XML: "},
        {"<MPD><AdaptationSet/></MPD>", "manifest: the MPD has no Period"},
        {"<MPD><X><Period/></X></MPD>", "manifest: the MPD has no Period"},
    };
    for (const auto& [text, prefix] : cases) {
        try {
            parseMPDPeriod(text);
            ADD_FAILURE() << text;
        } catch (const QuarloError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, prefix.size()), prefix) << text;
            EXPECT_NE(error.as<QuarloError::Manifest>(), nullptr);
        }
    }
}

TEST(MPDDocument, WalksDescendantsInDocumentOrder) {
    const MPDDocument mpd = parseMPDPeriod("<a><Period><b><c/><!--x--><d/></b><e/></Period><f/></a>");
    std::vector<std::string> names;
    for (auto node : descendantElements(mpd.document->document_element())) names.emplace_back(node.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Period", "b", "c", "d", "e", "f"}));
    EXPECT_TRUE(descendantElements(mpd.document->document_element().child("f")).empty());
}

TEST(MPDDocument, WritesWithoutStandaloneFlagPrettyAndCompact) {
    MPDDocument mpd = parseMPDPeriod(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><!--made here--><MPD><Period><Role a="1"></Role></Period></MPD>)");
    const std::string text = serializeMPD(*mpd.document);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--made here-->\n<MPD>\n  <Period>\n"
                    "    <Role a=\"1\" />\n  </Period>\n</MPD>\n");
}

TEST(MPDDocument, NeverExpandsDeclaredEntities) {
    MPDDocument mpd = parseMPDPeriod(R"(<?xml version="1.0"?>
<!DOCTYPE MPD [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<MPD><Period><BaseURL>&secret;</BaseURL></Period></MPD>)");
    const std::string text = serializeMPD(*mpd.document);
    EXPECT_EQ(text.find("root:"), std::string::npos);
    EXPECT_NE(text.find("&amp;secret;"), std::string::npos);
}
