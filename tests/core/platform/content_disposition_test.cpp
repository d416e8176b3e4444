#include "platform/content_disposition.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

TEST(ContentDisposition, SuggestsTheExtendedNameThenThePlainOneAsABaseName) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"attachment; filename=\"clip.mp4\"", "clip.mp4"},
        {"attachment; filename=clip.mp4", "clip.mp4"},
        {"attachment; FILENAME=\"a \\\"quoted\\\" name.mp4\"", "a \"quoted\" name.mp4"},
        {"attachment; filename=\"plain.mp4\"; filename*=UTF-8''caf%C3%A9%201.mp4", "caf\xC3\xA9 1.mp4"},
        {"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"attachment; filename=\"C:\\\\Users\\\\x\\\\v.mp4\"", "v.mp4"},
        {"attachment; filename*=UTF-8''%2E%2E; filename=\"kept.mp4\"", "kept.mp4"},
        {"attachment; filename*=broken; filename=\"fallback.mp4\"", "fallback.mp4"},
        {"attachment; filename=\"..\"", std::nullopt},
        {"attachment", std::nullopt},
        {"inline; name=\"field\"", std::nullopt},
    };
    for (const auto& [value, name] : cases) EXPECT_EQ(Http::dispositionFileName(value), name) << value;
    EXPECT_EQ(Http::baseName("a/b/c.txt"), "c.txt");
    EXPECT_EQ(Http::baseName(""), std::nullopt);
}
