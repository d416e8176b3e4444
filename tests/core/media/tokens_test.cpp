#include "media/tokens.h"

#include <gtest/gtest.h>

#include <set>

using namespace QuarloCore;

TEST(Tokens, RandomTokensAreUnpaddedBase64URL) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto token = randomBase64URLToken(16);
        EXPECT_EQ(token.size(), 22u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(base64URLDecoded(token)->size(), 16u);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(randomBase64URLToken(32).size(), 43u);
}

TEST(Tokens, Base64URLDecoding) {
    using B = std::vector<std::uint8_t>;
    const struct {
        const char* text;
        std::optional<B> bytes;
    } cases[] = {
        {"-_8", B{0xFB, 0xFF}}, // "+/8=" in standard Base64
        {"AA", B{0x00}},        {"AAA", B{0x00, 0x00}}, {"AAAA", B{0x00, 0x00, 0x00}},
        {"", std::nullopt},     {"AA==", std::nullopt}, {"+/8", std::nullopt},
        {"A/8", std::nullopt},  {"A", std::nullopt}, // one character left over never decodes
        {"A*B", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(base64URLDecoded(c.text), c.bytes) << c.text;
    EXPECT_EQ(base64URLEncoded({0xFB, 0xFF}), "-_8");
}
