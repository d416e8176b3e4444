#include "foundation/decoding_error.h"
#include "foundation/hostname.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace QuarloCore;

namespace {

std::string labels(int count, int length, char letter) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += '.';
        text += std::string(static_cast<std::size_t>(length), letter);
    }
    return text;
}

std::optional<std::string> hostText(const std::string& text) {
    auto host = Hostname::make(text);
    if (!host) return std::nullopt;
    return host->name();
}

std::optional<std::string> originText(const std::string& text) {
    auto origin = WebOrigin::make(text);
    if (!origin) return std::nullopt;
    return origin->text();
}

std::optional<std::string> addressOrigin(const std::string& address) {
    auto origin = WebOrigin::fromAddress(address);
    if (!origin) return std::nullopt;
    return origin->text();
}

} // namespace

TEST(Hostname, RuleAcceptsAndLowerCases) {
    // 253 bytes: three labels of 63, one of 61 (with three dots).
    const std::string longest = labels(3, 63, 'a') + "." + std::string(61, 'b');
    ASSERT_EQ(longest.size(), 253u);
    const struct {
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {"Media.Example.COM", "media.example.com"},
        {" media.example.com", std::nullopt},
        {"media.example.com ", std::nullopt},
        {longest, longest},
        {longest + "b", std::nullopt},
        {std::string(63, 'x') + ".com", std::string(63, 'x') + ".com"},
        {std::string(64, 'x') + ".com", std::nullopt},
        {"-media.example.com", std::nullopt},
        {"media-.example.com", std::nullopt},
        {"me-dia.example.com", "me-dia.example.com"},
        {"me--dia.com", "me--dia.com"},
        {"localhost", "localhost"},
        {"example.com.", std::nullopt},
        {".example.com", std::nullopt},
        {"a..b", std::nullopt},
        {"", std::nullopt},
        {"192.168.0.1", "192.168.0.1"},
        {"my_host.com", std::nullopt},
        {"b\xC3\xBC"
         "cher.de",
         std::nullopt}, // ü
        {"\xE2\x84\xAA"
         "ite.com",
         "kite.com"}, // the Kelvin sign lower-cases to k
    };
    for (const auto& c : cases) EXPECT_EQ(hostText(c.text), c.expected) << c.text;
}

TEST(Hostname, OrderEqualityAndJson) {
    const auto a = *Hostname::make("a.example.com");
    const auto b = *Hostname::make("B.example.com");
    EXPECT_LT(a, b);
    EXPECT_EQ(*Hostname::make("A.EXAMPLE.com"), a);
    EXPECT_EQ(Hostname::fromJson(a.toJson()), a);
    EXPECT_EQ(Hostname::fromJson(json::value("Media.Example.com")).name(), "media.example.com");

    try {
        Hostname::fromJson(json::value("Bad_Host.com"));
        FAIL() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "\u201C"
                                       "Bad_Host.com"
                                       "\u201D is not a hostname");
    }
    try {
        Hostname::fromJson(json::value(3));
        FAIL() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(WebOrigin, RuleForStoredText) {
    const struct {
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://example.com", "https://example.com"},
        {"https://example.com/", std::nullopt},
        {"HTTP://Example.com", "http://example.com"},
        {"https://example.com:1", "https://example.com:1"},
        {"https://example.com:65535", "https://example.com:65535"},
        {"https://example.com:443", "https://example.com:443"},
        {"https://example.com:0", std::nullopt},
        {"https://example.com:080", std::nullopt},
        {"https://example.com:65536", std::nullopt},
        {"https://example.com:123456", std::nullopt},
        {"https://example.com:", std::nullopt},
        {"https://example.com:8a", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"https://user@example.com", std::nullopt},
        {"https://example.com?x=1", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(originText(c.text), c.expected) << c.text;
    EXPECT_NE(*WebOrigin::make("https://example.com:443"), *WebOrigin::make("https://example.com"));
}

TEST(WebOrigin, ReducesTypedAddresses) {
    const struct {
        std::string address;
        std::optional<std::string> expected;
    } cases[] = {
        {"  https://WWW.Example.com:443/Some/Path?q=1#top \n", "https://www.example.com"},
        {"https://example.com:8080/x", "https://example.com:8080"},
        {"https://example.com:80", "https://example.com:80"},
        {"http://example.com:80/", "http://example.com"},
        {"http://example.com:443", "http://example.com:443"},
        {"HTTPS://example.com", "https://example.com"},
        {"example.com", std::nullopt},
        {"example.com/path", std::nullopt},
        {"https://user@example.com", std::nullopt},
        {"https://user:secret@example.com", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https://example.com:99999", std::nullopt},
        {"https://example.com:http", std::nullopt},
        {"https://example.com:1x", std::nullopt},
        {"https://example.com:/", "https://example.com"},
        {"https://example.com:0443", "https://example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(addressOrigin(c.address), c.expected) << c.address;
}

TEST(WebOrigin, JsonAndLenientList) {
    const auto origin = *WebOrigin::make("https://example.com");
    EXPECT_EQ(WebOrigin::fromJson(origin.toJson()), origin);
    try {
        WebOrigin::fromJson(json::value("https://Example.com/"));
        FAIL() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "\u201C"
                                       "https://Example.com/"
                                       "\u201D is not a web origin");
    }

    const auto list = WebOrigin::decodeList(JSONValue::array(
        {"https://b.example", "https://a.example", 5, "not an origin", "HTTPS://B.example", JSONValue::null()}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text(), "https://b.example");
    EXPECT_EQ(list[1].text(), "https://a.example");
    EXPECT_TRUE(WebOrigin::decodeList(JSONValue::object({{"a", "https://a.example"}})).empty());
    EXPECT_TRUE(WebOrigin::decodeList(JSONValue("https://a.example")).empty());
}
