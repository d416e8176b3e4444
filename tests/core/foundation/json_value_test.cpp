#include "foundation/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

using namespace QuarloCore;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// "é" as one code point and as "e" with a combining accent.
const std::string composed = "\u00E9";
const std::string decomposed = "e\u0301";

JSONValue decode(std::string_view text) { return JSONValue::fromJson(parseJson(text)); }

std::size_t hashOf(const JSONValue& value) { return std::hash<JSONValue>{}(value); }

} // namespace

TEST(JSONValue, DecodesEachJsonKindToItsCase) {
    EXPECT_EQ(decode("1").value().index(), 1u);
    ASSERT_NE(decode("1").as<double>(), nullptr);
    EXPECT_EQ(*decode("1").as<double>(), 1.0);
    EXPECT_EQ(*decode("-2.5").as<double>(), -2.5);
    EXPECT_EQ(*decode("18446744073709551615").as<double>(), 18446744073709551615.0);
    ASSERT_NE(decode("true").as<bool>(), nullptr);
    EXPECT_TRUE(*decode("true").as<bool>());
    EXPECT_FALSE(*decode("false").as<bool>());
    EXPECT_EQ(decode("false").as<double>(), nullptr);
    ASSERT_NE(decode(R"("1")").as<std::string>(), nullptr);
    EXPECT_EQ(*decode(R"("1")").as<std::string>(), "1");
    EXPECT_TRUE(decode("null").isNull());

    EXPECT_EQ(decode(R"([1, "a", [true, null], {}])"),
              JSONValue::array({1, "a", JSONValue::array({true, nullptr}), JSONValue::object({})}));
    EXPECT_EQ(decode(R"({"a": {"b": [1.5]}, "c": "d/e"})"),
              JSONValue::object({{"a", JSONValue::object({{"b", JSONValue::array({1.5})}})}, {"c", "d/e"}}));
}

TEST(JSONValue, EqualityByCaseAndPayload) {
    const struct {
        JSONValue a;
        JSONValue b;
        bool equal;
    } cases[] = {
        {0.0, -0.0, true},
        {notANumber, notANumber, false},
        {JSONValue::array({notANumber}), JSONValue::array({notANumber}), false},
        {1.0, 1, true},
        {true, 1, false},
        {false, 0, false},
        {"1", 1, false},
        {nullptr, nullptr, true},
        {nullptr, false, false},
        {"a", "b", false},
        {composed, decomposed, true},
        {JSONValue::array({1, 2}), JSONValue::array({1, 2}), true},
        {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {JSONValue::array({1}), JSONValue::array({1, 1}), false},
        {JSONValue::array({}), JSONValue::object({}), false},
        {JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}), true},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 2}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}}), false},
        {JSONValue::object({{composed, 1}}), JSONValue::object({{decomposed, 1}}), true},
        {JSONValue::object({{"k", JSONValue::object({{"x", composed}})}}),
         JSONValue::object({{"k", JSONValue::object({{"x", decomposed}})}}), true},
    };
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << "case " << index;
        EXPECT_EQ(c.b == c.a, c.equal) << "case " << index;
        if (c.equal) {
            EXPECT_EQ(hashOf(c.a), hashOf(c.b)) << "case " << index;
        }
        ++index;
    }
    const JSONValue object = JSONValue::object({{"x", notANumber}});
    EXPECT_TRUE(object == object); // the same object is equal to itself at once
}

TEST(JSONValue, HashesEqualValuesAlike) {
    const std::unordered_set<JSONValue> set{
        0.0,
        -0.0,
        composed,
        decomposed,
        JSONValue::object({{"a", 1}, {"b", JSONValue::array({true, nullptr})}}),
        JSONValue::object({{"b", JSONValue::array({true, nullptr})}, {"a", 1}}),
        true,
        1,
        "1",
        nullptr,
        JSONValue::array({}),
        JSONValue::object({}),
    };
    EXPECT_EQ(set.size(), 9u);
    // Different cases with the same bits of payload hash apart (not required, but a good sign).
    EXPECT_NE(hashOf(JSONValue::array({})), hashOf(JSONValue::object({})));
}

TEST(JSONValue, ContainmentReachesIntoObjectsOnly) {
    const struct {
        JSONValue whole;
        JSONValue part;
        bool contained;
    } cases[] = {
        {JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"a", 1}}), true},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 2}}), false},
        {JSONValue::object({}), JSONValue::object({}), true},
        {JSONValue::object({{"x", 1}}), JSONValue::object({}), true},
        {JSONValue::object({}), JSONValue::object({{"a", 1}}), false},
        {1, JSONValue::object({}), false},
        {JSONValue::array({}), JSONValue::object({}), false},
        {JSONValue::object({{"k", JSONValue::array({1, 2, 3})}}), JSONValue::object({{"k", JSONValue::array({1, 2})}}),
         false},
        {JSONValue::object({{"k", JSONValue::array({1, 2})}}), JSONValue::object({{"k", JSONValue::array({1, 2})}}),
         true},
        {JSONValue::object({{"a", JSONValue::array({JSONValue::object({{"x", 1}, {"y", 2}})})}}),
         JSONValue::object({{"a", JSONValue::array({JSONValue::object({{"x", 1}})})}}), false},
        {JSONValue::object({{"a", JSONValue::object({{"b", 1}, {"c", 2}})}}),
         JSONValue::object({{"a", JSONValue::object({{"b", 1}})}}), true},
        {JSONValue::array({1, 2, 3}), JSONValue::array({1, 2}), false},
        {JSONValue::array({1, 2}), JSONValue::array({1, 2}), true},
        {nullptr, nullptr, true},
        {1, true, false},
        {1, 1.0, true},
        {"x", "x", true},
        {decomposed, composed, true},
        {JSONValue::object({{"k", notANumber}}), JSONValue::object({{"k", notANumber}}), false},
        // The rule parameters an existing rule must hold, with fields of its own besides.
        {JSONValue::object({{"cache", true},
                            {"edge_ttl", JSONValue::object({{"mode", "override_origin"}, {"default", 31536000}})},
                            {"origin_error_page_passthru", false}}),
         JSONValue::object({{"cache", true}, {"edge_ttl", JSONValue::object({{"mode", "override_origin"}})}}), true},
    };
    int index = 0;
    for (const auto& c : cases) EXPECT_EQ(c.whole.contains(c.part), c.contained) << "case " << index++;
}

TEST(JSONValue, LiteralsOfEveryKind) {
    EXPECT_TRUE(JSONValue().isNull());
    EXPECT_TRUE(JSONValue(nullptr).isNull());
    EXPECT_TRUE(JSONValue::null().isNull());
    EXPECT_EQ(*JSONValue(true).as<bool>(), true);
    EXPECT_EQ(*JSONValue(3).as<double>(), 3.0);
    EXPECT_EQ(*JSONValue(std::int64_t(1) << 53).as<double>(), 9007199254740992.0);
    EXPECT_EQ(*JSONValue(2.5).as<double>(), 2.5);
    EXPECT_EQ(*JSONValue("x").as<std::string>(), "x");
    EXPECT_EQ(*JSONValue(std::string("x")).as<std::string>(), "x");
    EXPECT_EQ(JSONValue::array({1, "a"}).as<JSONValue::Array>()->size(), 2u);
    // A key given twice keeps the value given last.
    const auto object = JSONValue::object({{"a", 1}, {"b", 2}, {"a", 3}});
    EXPECT_EQ(object, JSONValue::object({{"a", 3}, {"b", 2}}));
}

TEST(JSONValue, EncodesThroughTheSystemWriter) {
    const auto value = JSONValue::object({
        {"z", JSONValue::array({1, 1.5, -0.25, true, nullptr})},
        {"a", JSONValue::object({{"path", "/media/"}, {"n", 1e21}})},
        {"m", composed},
    });
    const std::string text = writeJson(toJson(value));
    EXPECT_EQ(text, R"({"a":{"n":1e+21,"path":"/media/"},"m":")" + composed + R"(","z":[1,1.5,-0.25,true,null]})");
    EXPECT_EQ(decode(text), value);
}

TEST(JSONValue, NonFiniteNumbersCannotBeEncoded) {
    for (double number : {notANumber, infinity, -infinity}) {
        EXPECT_THROW(toJson(number), std::invalid_argument);
        EXPECT_THROW(toJson(JSONValue::object({{"k", JSONValue::array({number})}})), std::invalid_argument);
    }
}
