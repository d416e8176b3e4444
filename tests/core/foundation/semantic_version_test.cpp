#include "foundation/decoding_error.h"
#include "foundation/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace QuarloCore;

namespace {

SemanticVersion version(std::string_view text) {
    auto parsed = SemanticVersion::parse(text);
    if (!parsed) throw std::invalid_argument(std::string(text));
    return *parsed;
}

} // namespace

TEST(SemanticVersion, ParsesVersionTexts) {
    const std::pair<std::string, SemanticVersion> cases[] = {
        {"1.2.3", {1, 2, 3, {}}},
        {"0.0.0", {0, 0, 0, {}}},
        {"1.2.3-alpha-1", {1, 2, 3, {"alpha-1"}}},
        {"1.2.3-0", {1, 2, 3, {"0"}}},
        {"2.0.0-beta.2", {2, 0, 0, {"beta", "2"}}},
        {"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}}},
        {"1.0.0--", {1, 0, 0, {"-"}}},
        {"1.0.0-0a.a0", {1, 0, 0, {"0a", "a0"}}},
        {"10.20.30", {10, 20, 30, {}}},
        {"9223372036854775807.0.0-9223372036854775807", {9223372036854775807, 0, 0, {"9223372036854775807"}}},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = SemanticVersion::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, expected) << text;
        EXPECT_EQ(parsed->description(), text); // the text form gives back the same text
    }
}

TEST(SemanticVersion, RefusesEverythingElse) {
    const std::string refused[] = {
        "v1.2.3",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "1.2.3-",
        "1.2.3-alpha..1",
        "1.2.3-alpha.",
        "1.2.3-.alpha",
        "1.2.3-01",
        "1.2.3+build",
        "1.2.3-beta+build",
        "1.2.3 ",
        " 1.2.3",
        "1.2.3-" + std::string(20, '1'),
        "9223372036854775808.0.0",
        "",
        "1..3",
        "1.2.",
        "-1.2.3",
        "1.2.-3",
        "1.2.3-caf\u00E9",
        "1.2.3-a_b",
        "\uFF11.2.3",
        "1.2.3\n",
    };
    for (const auto& text : refused) EXPECT_EQ(SemanticVersion::parse(text), std::nullopt) << text;
}

TEST(SemanticVersion, OrdersByPrecedence) {
    const std::vector<SemanticVersion> ascending = {
        version("1.0.0-alpha"),  version("1.0.0-alpha.1"), version("1.0.0-alpha.beta"), version("1.0.0-beta"),
        version("1.0.0-beta.2"), version("1.0.0-beta.11"), version("1.0.0-rc.1"),       version("1.0.0"),
        version("1.0.1"),        version("1.9.0"),         version("1.10.0"),           version("2.0.0-1"),
        version("2.0.0-a"),      version("2.0.0"),         version("10.0.0"),
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const auto& a = ascending[i];
            const auto& b = ascending[j];
            EXPECT_EQ(a < b, i < j) << a << " < " << b;
            EXPECT_EQ(a > b, i > j) << a << " > " << b;
            EXPECT_EQ(a <= b, i <= j) << a << " <= " << b;
            EXPECT_EQ(a >= b, i >= j) << a << " >= " << b;
        }
    }
}

TEST(SemanticVersion, IdentifiersOfOtherFormsStillCompare) {
    // Values made directly, not parsed: a numeric identifier with a leading zero compares as its number.
    const SemanticVersion leadingZero{1, 0, 0, {"01"}};
    const SemanticVersion plain{1, 0, 0, {"1"}};
    EXPECT_FALSE(leadingZero < plain);
    EXPECT_FALSE(plain < leadingZero);
    EXPECT_NE(leadingZero, plain);
    // Digits beyond 64 bits are not numeric, so they rank above numbers.
    const SemanticVersion huge{1, 0, 0, {std::string(20, '9')}};
    EXPECT_TRUE(plain < huge);
    EXPECT_TRUE(huge < (SemanticVersion{1, 0, 0, {"a"}}));
}

TEST(SemanticVersion, EqualAndHashedOverAllFields) {
    EXPECT_EQ(version("1.2.3-a.b"), (SemanticVersion{1, 2, 3, {"a", "b"}}));
    EXPECT_NE(version("1.2.3-a.b"), version("1.2.3-a"));
    EXPECT_NE(version("1.2.3-ab"), version("1.2.3-a.b"));
    const std::unordered_set<SemanticVersion> set{version("1.2.3"), version("1.2.3"),     version("1.2.3-0"),
                                                  version("3.2.1"), version("1.2.3-a.b"), version("1.2.3-ab")};
    EXPECT_EQ(set.size(), 5u);
}

TEST(SemanticVersion, StoredInJsonAsItsText) {
    EXPECT_EQ(toJson(version("2.0.0-beta.2")), json::value("2.0.0-beta.2"));
    EXPECT_EQ(SemanticVersion::fromJson(parseJson(R"("1.4.0")")), version("1.4.0"));
    EXPECT_EQ(writeJson(toJson(version("1.4.0"))), R"("1.4.0")");

    try {
        SemanticVersion::fromJson(json::value("1.2"));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "\u201C1.2\u201D is not a semantic version");
        EXPECT_STREQ(error.what(), "\u201C1.2\u201D is not a semantic version");
    }
    for (const char* text : {"1", "null", "[\"1.2.3\"]", "{\"version\":\"1.2.3\"}"}) {
        try {
            SemanticVersion::fromJson(parseJson(text));
            FAIL() << "decoded " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
        }
    }
}
