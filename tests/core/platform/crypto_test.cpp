#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace QuarloCore;

TEST(Crypto, DigestsMatchKnownVectors) {
    EXPECT_EQ(hexEncode(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexEncode(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexEncode(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexEncode(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // RFC 4231, test case 2.
    EXPECT_EQ(hexEncode(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 4231, test case 6: a key longer than the block.
    const std::string longKey(131, '\xaa');
    EXPECT_EQ(hexEncode(hmacSha256(longKey, "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(hexEncode(hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Crypto, IncrementalHashingEqualsOneShotAndResetsAfterFinish) {
    Sha256 sha;
    sha.update("a");
    sha.update("");
    sha.update("bc");
    EXPECT_EQ(sha.finish(), sha256("abc"));
    sha.update("abc");
    EXPECT_EQ(sha.finish(), sha256("abc"));

    Md5 md;
    md.update("ab");
    md.update("c");
    EXPECT_EQ(md.finish(), md5("abc"));
    EXPECT_EQ(md.finish(), md5(""));
}

TEST(Crypto, Base64RoundTripsEveryLengthAndByte) {
    EXPECT_EQ(base64Encode(asBytes("")), "");
    EXPECT_EQ(base64Encode(asBytes("f")), "Zg==");
    EXPECT_EQ(base64Encode(asBytes("fo")), "Zm8=");
    EXPECT_EQ(base64Encode(asBytes("foo")), "Zm9v");
    EXPECT_EQ(base64Encode(asBytes("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");

    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(std::uint8_t(i));
    for (std::size_t length = 0; length <= all.size(); length += 1) {
        const Bytes bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        const auto decoded = base64Decode(base64Encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(*decoded, bytes) << length;
    }
}

TEST(Crypto, Base64DecodingRefusesAnythingButCanonicalPaddedText) {
    const char* refused[] = {
        "Zg",       // missing padding
        "Zg=",      // short padding
        "Z===",     // too much padding
        "Zm9v\n",   // line break
        "Zm 9v",    // blank
        "Zm9v====", // a padded empty group
        "Zg==Zm9v", // padding before the end
        "Zm=v",     // padding inside a group
        "Zh==",     // non-zero hidden bits
        "Zm9=",     // non-zero hidden bits
        "Zm-_",     // URL-safe alphabet
        "Zm9v!",    // foreign character
    };
    for (const char* text : refused) EXPECT_FALSE(base64Decode(text).has_value()) << text;
    EXPECT_EQ(base64Decode(""), Bytes{});
    EXPECT_EQ(base64Decode("+/8="), (Bytes{0xfb, 0xff}));
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    const Bytes a = secureRandomBytes(32), b = secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(Crypto, RandomUUIDIsVersion4InUpperCase) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = randomUUID();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Crypto, SecureRandomBelowStaysInRangeAndCoversItEvenly) {
    EXPECT_EQ(secureRandomBelow(1), 0u);
    EXPECT_THROW(secureRandomBelow(0), std::invalid_argument);

    constexpr std::uint64_t bound = 6;
    constexpr int draws = 60000;
    std::vector<int> counts(bound);
    for (int i = 0; i < draws; ++i) {
        const std::uint64_t value = secureRandomBelow(bound);
        ASSERT_LT(value, bound);
        ++counts[value];
    }
    // Expected 10000 each; a loose band that a biased or stuck generator leaves.
    for (int count : counts) {
        EXPECT_GT(count, 9000);
        EXPECT_LT(count, 11000);
    }

    // A bound just above 2^63 rejects almost half of all draws; both halves must still appear.
    const std::uint64_t large = (std::uint64_t(1) << 63) + 1;
    bool low = false, high = false;
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t value = secureRandomBelow(large);
        ASSERT_LT(value, large);
        (value < (std::uint64_t(1) << 62) ? low : high) = true;
    }
    EXPECT_TRUE(low && high);
}
