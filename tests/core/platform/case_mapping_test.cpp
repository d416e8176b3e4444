#include "platform/unicode.h"

#include <gtest/gtest.h>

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
