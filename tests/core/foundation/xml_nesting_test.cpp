#include "foundation/xml_nesting.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuarloCore;

TEST(XmlNesting, CountsElementsAndReadsPastWhatIsNoElement) {
    const struct {
        std::string text;
        XmlNesting nesting;
    } cases[] = {
        {"", {0, false}},
        {"plain text", {0, false}},
        {"<a/>", {1, true}},
        {"<a><b><c/></b><b/></a>", {3, true}},
        {R"(<?xml version="1.0"?><a x="1>2" y='/>'><b/></a>)", {2, true}},
        {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]><?pi <g>?></a>", {1, true}},
        {R"(<!DOCTYPE a [<!ENTITY x "<b>">]><a>&x;</a>)", {1, true}},
        {"<a >text with > and ' and \" in it</a >", {1, true}},
        // What is left open, or closes what was never opened.
        {"<a><b></b>", {2, false}},
        {"<a></a></a>", {1, false}},
        {"<a><!-- never ends </a>", {1, false}},
        {"<a><![CDATA[ never ends </a>", {1, false}},
        {R"(<a x="never ends></a>)", {0, false}},
        {"<a></a", {1, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlNesting(c.text), c.nesting) << c.text;
}

TEST(XmlNesting, ElementsThatNeverCloseNestAsDeepAsTheyAreMany) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "<i>";
    EXPECT_EQ(xmlNesting(text), (XmlNesting{100'000, false}));
    for (int i = 0; i < 100'000; ++i) text += "</i>";
    EXPECT_EQ(xmlNesting(text), (XmlNesting{100'000, true}));
}
