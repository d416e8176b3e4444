#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(LowercasedInContext, MapsEachCharacterInItsContext) {
    const std::pair<std::string, std::string> cases[] = {
        {"Harbour WALK 12", "harbour walk 12"},
        {"ΣΟΦΟΣ Λόγος", "σοφος λόγος"}, // a final sigma at each word's end
        {"ΟΔΟΣ.", "οδος."},
        {"Σ", "σ"}, // alone it is no final one
        {"İstanbul", "i\u0307stanbul"},
        {"Straße ÅNGSTRÖM", "straße ångström"},
        {"", ""},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(QuarloCore::lowercasedInContext(text), lowered) << text;
}

TEST(RegularExpression, TellsWhetherTextsBeginningWithAPrefixMatch) {
    struct Case {
        const char* pattern;
        const char* prefix;
        std::optional<bool> matched;
    };
    const Case cases[] = {
        {"^https://media\\.", "https://media.example.test/", true},
        {"^https://media\\.", "https://watch.example.test/", false},
        {"example\\.test", "https://media.example.test/", true},
        {"\\.m3u8$", "https://media.example.test/", std::nullopt},
        {"media\\.example\\.test$", "https://media.example.test", std::nullopt},
        {"^/videos/", "/", std::nullopt},
        {"^/videos/", "/pictures/", false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(QuarloCore::RegularExpression(QuarloCore::utf16FromUTF8(each.pattern))
                      .matchesAfterPrefix(QuarloCore::utf16FromUTF8(each.prefix)),
                  each.matched)
            << each.pattern << " " << each.prefix;
}
