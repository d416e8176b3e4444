#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

using QuarloCore::localizedStandardCompare;

TEST(LocalizedStandardCompare, OrdersNamesAsTheFileBrowserLists) {
    struct Case {
        std::string a, b;
        int order; // the sign of the comparison
    };
    const Case cases[] = {
        {"Viewer 2", "Viewer 10", -1},
        {"file9", "file10", -1},
        {"Ada", "ada", 0},
        {"apple", "Banana", -1},
        {"resume", "résumé", -1},
        {"Zoë", "Zoe", 1},
        {"", "a", -1},
        {"Émile", "Eva", -1},
        {"10", "9", 1},
        {"x01", "x1", 0},
    };
    for (const std::string locale : {"en_US", "de_DE", "en_US_POSIX", "C"}) {
        for (const auto& [a, b, order] : cases) {
            const int result = localizedStandardCompare(a, b, locale);
            EXPECT_EQ((result > 0) - (result < 0), order) << locale << ": " << a << " / " << b;
            const int reverse = localizedStandardCompare(b, a, locale);
            EXPECT_EQ((reverse > 0) - (reverse < 0), -order) << locale << ": " << b << " / " << a;
        }
    }
}

TEST(BaseLetterCompare, IgnoresCaseAndAccentsAndReadsNumbersByValue) {
    struct Case {
        std::string a, b;
        int order;
    };
    const Case cases[] = {
        {"Éclair au café", "Eclair au cafe", 0},
        {"part 2", "Part 10", -1},
        {"Zoë", "zoe", 0},
        {"apple", "Banana", -1},
        {"", "a", -1},
        {"x01", "x1", 0},
    };
    for (const auto& [a, b, order] : cases) {
        const int result = QuarloCore::baseLetterCompare(a, b, "en");
        EXPECT_EQ((result > 0) - (result < 0), order) << a << " / " << b;
        const int reverse = QuarloCore::baseLetterCompare(b, a, "en");
        EXPECT_EQ((reverse > 0) - (reverse < 0), -order) << b << " / " << a;
    }
    // The order with accents seen is still the other one's, whichever of the two a thread asked first.
    EXPECT_LT(localizedStandardCompare("resume", "résumé", "en"), 0);
}
