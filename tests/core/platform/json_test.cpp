#include "platform/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

using namespace QuarloCore;

TEST(Json, SortsKeysByUtf8BytesAtEveryLevel) {
    const json::value value = {
        {"b", 1},
        {"a", {{"z", true}, {"Z", false}, {"é", 1}, {"e", 2}}},
        {"A", json::array{json::object{{"y", 1}, {"x", 2}}}},
        {"", nullptr},
    };
    EXPECT_EQ(writeJson(value), R"({"":null,"A":[{"x":2,"y":1}],"a":{"Z":false,"e":2,"z":true,"é":1},"b":1})");
}

TEST(Json, EscapesOnlyWhatJsonRequires) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", R"("a/b")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"café ✓ 😀", "\"café ✓ 😀\""},
        {"</script>", R"("</script>")"},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(writeJson(json::value(text)), written) << text;
        EXPECT_EQ(parseJson(written), json::value(text)) << written;
    }
}

TEST(Json, WritesNumbersAsIntegersOrShortestDecimals) {
    const std::pair<json::value, std::string> cases[] = {
        {json::value(0), "0"},
        {json::value(-42), "-42"},
        {json::value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {json::value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {json::value(1.5), "1.5"},
        {json::value(0.1), "0.1"},
        {json::value(3.0), "3"},
        {json::value(-2.25), "-2.25"},
        {json::value(0.0), "0"},
        {json::value(1234567.125), "1234567.125"},
        {json::value(1e20), "100000000000000000000"},
        {json::value(0.000001), "0.000001"},
        {json::value(1e300), "1e+300"},
        {json::value(1.5e-9), "1.5e-09"},
    };
    for (const auto& [value, written] : cases) {
        EXPECT_EQ(writeJson(value), written);
        const json::value back = parseJson(written);
        if (value.is_double()) {
            EXPECT_EQ(back.to_number<double>(), value.get_double()) << written;
        }
    }
    EXPECT_THROW(writeJson(json::value(std::numeric_limits<double>::infinity())), std::invalid_argument);
    EXPECT_THROW(writeJson(json::value(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
}

TEST(Json, PrettyLayoutIndentsByTwoWithSpacedColons) {
    const json::value value = {
        {"name", "clip/1"},
        {"tags", json::array{"a", 2, json::object{}}},
        {"empty", json::array{}},
        {"nested", {{"b", json::object{}}, {"a", 1.5}}},
    };
    EXPECT_EQ(writeJson(value, JsonStyle::pretty), "{\n"
                                                   "  \"empty\" : [],\n"
                                                   "  \"name\" : \"clip/1\",\n"
                                                   "  \"nested\" : {\n"
                                                   "    \"a\" : 1.5,\n"
                                                   "    \"b\" : {}\n"
                                                   "  },\n"
                                                   "  \"tags\" : [\n"
                                                   "    \"a\",\n"
                                                   "    2,\n"
                                                   "    {}\n"
                                                   "  ]\n"
                                                   "}");
    EXPECT_EQ(writeJson(json::object{}, JsonStyle::pretty), "{}");
    EXPECT_EQ(writeJson(json::value(7), JsonStyle::pretty), "7");
}

TEST(Json, WrittenTextParsesBackToTheSameValue) {
    const std::string text =
        R"({"a":[1,-2,3.25,true,false,null,"x\"y"],"b":{"c":{"d":[]},"e":"ü/ß"},"n":18446744073709551615})";
    const json::value value = parseJson(text);
    EXPECT_EQ(writeJson(value), text);
    EXPECT_EQ(parseJson(writeJson(value, JsonStyle::pretty)), value);
    EXPECT_EQ(parseJson(writeJson(value)), value);
}

TEST(Json, NumbersReadBackExactlyAndThoseBeyondADoubleAreRefused) {
    EXPECT_EQ(parseJson("7.822222222222222e+48").get_double(), 7.822222222222222e+48);
    EXPECT_EQ(parseJson("[0e309, 1e-400, -0.0]"), (json::value{0.0, 0.0, -0.0}));
    // Every double, written and read again, is the same double.
    std::mt19937_64 random(3);
    for (int i = 0; i < 200'000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        const std::string written = writeJson(json::value(value));
        ASSERT_EQ(parseJson(written).to_number<double>(), value) << written;
    }
    for (const char* text : {"1e999", "-1e999", "1.8e308", "[1, {\"a\": 123e99999}]", "1e309"}) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("is beyond the range of a number that JSON can hold"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(Json, ARefusedNumberIsQuotedByItsBeginning) {
    const std::string number = "1" + std::string(1 << 20, '0') + "e999";
    try {
        parseJson("[" + number + "]");
        ADD_FAILURE() << "a number of a megabyte beyond a double was read";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "the number " + std::string("1") + std::string(39, '0') +
                                                 "\u2026 is beyond the range of a number that JSON can hold");
    }
}

TEST(Json, ParseRefusesMalformedDocumentsWithTheParserMessage) {
    const char* refused[] = {"", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "tru", "1 2", "'x'", "[1] x", "\"\x01\""};
    for (const char* text : refused) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_FALSE(std::string(error.what()).empty()) << text;
        }
    }
    EXPECT_EQ(parseJson("  {\"a\" : [ 1 ] }\n"), (json::value{{"a", json::array{1}}}));
}
