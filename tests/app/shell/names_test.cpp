#include "common/names.h"
#include "foundation/decoding_error.h"

#include <gtest/gtest.h>

using namespace Quarlo;

TEST(Hostname, ParsesLowerCaseDnsNames) {
    const std::string label63(63, 'a');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Media.Example.COM ", "media.example.com"},
        {"localhost", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"a..b", std::nullopt},
        {label63 + "a.com", std::nullopt},
        {label63 + ".com", label63 + ".com"},
        {std::string(250, 'a').insert(100, ".") + ".com", std::nullopt},
        {"-a.com", std::nullopt},
        {"a-.com", std::nullopt},
        {"a.b1", "a.b1"},
        {"bücher.de", std::nullopt},
        {"a_b.com", std::nullopt},
    };
    for (const auto& [text, name] : cases) {
        auto host = Hostname::parse(text);
        EXPECT_EQ(host ? std::optional(host->name()) : std::nullopt, name) << text;
    }
    EXPECT_FALSE(Hostname::withLabel("   ", "example.com"));
    EXPECT_EQ(Hostname::withLabel(" watch ", "example.com")->name(), "watch.example.com");

    try {
        Hostname::fromJson(boost::json::value("not a host"));
        FAIL();
    } catch (const QuarloCore::DecodingError& error) {
        EXPECT_EQ(error.description(), "“not a host” is not a valid hostname.");
    }
    EXPECT_EQ(Hostname::fromJson(boost::json::value("A.example.com")).name(), "a.example.com");
}

TEST(LinkAddress, NormalisesTypedAddresses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"example.com/path", "https://example.com/path"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"ftp://example.com", std::nullopt},
        {"localhost:8080", "https://localhost:8080"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https://", std::nullopt},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://exa mple.com", std::nullopt},
        {"https://example.com/(x)", "https://example.com/%28x%29"},
        {"https://example.com/a\u00a0b", "https://example.com/a%C2%A0b"},
        {"  ", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"example.com/über", "https://example.com/über"},
        {"https://bücher.de/😀", "https://bücher.de/😀"},
    };
    for (const auto& [text, address] : cases) {
        auto link = LinkAddress::parse(text);
        EXPECT_EQ(link ? std::optional(link->string()) : std::nullopt, address) << text;
    }
    EXPECT_FALSE(LinkAddress::bareAddress("see https://example.com"));

    // Stored addresses: white space and parentheses encoded, nothing else checked.
    const std::pair<const char*, std::optional<std::string>> stored[] = {
        {"https://h/a b(c)", "https://h/a%20b%28c%29"},
        {"MAILTO:x", "MAILTO:x"},
        {"https://", std::nullopt},
        {"ftp://h", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"h.com", std::nullopt},
    };
    for (const auto& [text, address] : stored) {
        auto link = LinkAddress::escaped(text);
        EXPECT_EQ(link ? std::optional(link->string()) : std::nullopt, address) << text;
    }
    EXPECT_EQ(LinkAddress::bareAddress(" https://example.com/a ")->string(), "https://example.com/a");
    EXPECT_FALSE(LinkAddress::bareAddress("example.com"));
    EXPECT_TRUE(containsSpaceOrParenthesis("a(b"));
    EXPECT_TRUE(containsSpaceOrParenthesis("a\u3000b"));
    EXPECT_FALSE(containsSpaceOrParenthesis(""));
    EXPECT_FALSE(containsSpaceOrParenthesis("abc"));
}

TEST(SiteNames, ProblemsWithTheirMessages) {
    using Kind = SiteNames::Problem::Kind;
    const std::pair<std::string, std::optional<Kind>> buckets[] = {
        {"", Kind::empty},
        {"ab", Kind::bucketLength},
        {"Media", Kind::bucketCharacters},
        {"-media", Kind::bucketEnds},
        {"quarlo-media", std::nullopt},
        {std::string(64, 'A'), Kind::bucketLength},
    };
    for (const auto& [name, kind] : buckets) {
        auto problem = SiteNames::bucketProblem(name);
        EXPECT_EQ(problem ? std::optional(problem->kind()) : std::nullopt, kind) << name;
    }
    EXPECT_STREQ(SiteNames::Problem::bucketEnds().what(), "Start and end the name with a letter or a digit.");
    EXPECT_STREQ(SiteNames::Problem::hostnameLabel().what(),
                 "Use lowercase letters, digits and hyphens, for example “media”.");

    EXPECT_EQ(SiteNames::hostnameLabelProblem(" ", "example.com")->kind(), Kind::empty);
    EXPECT_EQ(SiteNames::hostnameLabelProblem("me dia", "example.com")->kind(), Kind::hostnameLabel);
    EXPECT_EQ(SiteNames::hostnameLabelProblem("a..b", "example.com")->kind(), Kind::hostnameLabel);
    EXPECT_EQ(SiteNames::hostnameLabelProblem(std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                  std::string(63, 'c') + "." + std::string(50, 'd'),
                                              "example.com")
                  ->kind(),
              Kind::hostnameLength);
    EXPECT_FALSE(SiteNames::hostnameLabelProblem("Videos.Media", "example.com"));

    const std::pair<const char*, std::optional<std::string>> paths[] = {
        {"/", ""},
        {"   ", ""},
        {"/videos/2024/", "videos/2024"},
        {"videos//2024", std::nullopt},
        {"Videos", std::nullopt},
    };
    for (const auto& [text, path] : paths) EXPECT_EQ(SiteNames::folderPath(text), path) << text;
    EXPECT_FALSE(SiteNames::checkedFolderPath("/"));

    EXPECT_EQ(SiteNames::suggestedBucketName({}), "quarlo-media");
    EXPECT_EQ(SiteNames::suggestedBucketName({"quarlo-media", "quarlo-media-2"}), "quarlo-media-3");
}
