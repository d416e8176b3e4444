#include "foundation/sig_v4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int h, int min, int s) {
    using namespace std::chrono;
    return sys_days(year_month_day(year(y), month(m), day(d))) + hours(h) + minutes(min) + std::chrono::seconds(s);
}

// A PUT of one part as the bucket client sends it: unsigned payload, region "auto".
SigV4::Request partUpload() {
    SigV4::Request request;
    request.method = "PUT";
    request.path = "/site-media/" + SigV4::uriEncode("videos/a b+c.mp4", false);
    request.query = {{"uploadId", "x/y"}, {"partNumber", "3"}};
    request.headers = {
        {"host", "0123456789abcdef.r2.cloudflarestorage.com"},
        {"x-amz-date", "20250131T235959Z"},
        {"x-amz-content-sha256", std::string(SigV4::unsignedPayload)},
        {"Content-Type", "video/mp4"},
        {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
    };
    request.payloadHash = SigV4::unsignedPayload;
    return request;
}

} // namespace

TEST(SigV4, EncodesEachByteOfTheText) {
    const std::pair<std::string, std::string> keptSlash[] = {
        {"videos/a b+c.mp4", "videos/a%20b%2Bc.mp4"},
        {"a*b=c", "a%2Ab%3Dc"},
        {"é", "%C3%A9"},
        {"😀", "%F0%9F%98%80"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"?&%#:@!$'(),;", "%3F%26%25%23%3A%40%21%24%27%28%29%2C%3B"},
        {"", ""},
        {std::string("\0\x7f", 2), "%00%7F"},
    };
    for (const auto& [text, encoded] : keptSlash) EXPECT_EQ(SigV4::uriEncode(text, false), encoded) << text;

    EXPECT_EQ(SigV4::uriEncode("videos/a b+c.mp4", true), "videos%2Fa%20b%2Bc.mp4");
    EXPECT_EQ(SigV4::uriEncode("/", true), "%2F");
    EXPECT_EQ(SigV4::uriEncode("/", false), "/");
}

TEST(SigV4, CanonicalQuerySortsEncodedPairsAndKeepsTheEqualsSign) {
    const std::pair<std::vector<SigV4::QueryItem>, std::string> cases[] = {
        {{{"uploadId", "x/y"}, {"partNumber", "3"}}, "partNumber=3&uploadId=x%2Fy"},
        {{{"delete", std::nullopt}}, "delete="},
        {{{"uploads", std::nullopt}}, "uploads="},
        {{}, ""},
        {{{"list-type", "2"}, {"prefix", "a b/"}, {"max-keys", "1"}}, "list-type=2&max-keys=1&prefix=a%20b%2F"},
        // Equal names are ordered by value; "B" sorts before "a" in character order.
        {{{"k", "b"}, {"k", "a"}, {"a", ""}, {"B", "1"}}, "B=1&a=&k=a&k=b"},
        // Sorted by the encoded name: "%2A" comes before "-".
        {{{"-x", "1"}, {"*x", "2"}}, "%2Ax=2&-x=1"},
        {{{"key", "é+="}}, "key=%C3%A9%2B%3D"},
    };
    for (const auto& [items, query] : cases) EXPECT_EQ(SigV4::canonicalQuery(items), query) << query;
}

TEST(SigV4, TimeStampIsBasicIso8601InUtc) {
    const std::pair<std::chrono::system_clock::time_point, std::string> cases[] = {
        {utc(2025, 1, 31, 23, 59, 59), "20250131T235959Z"}, {utc(2025, 1, 31, 23, 59, 59) + 999ms, "20250131T235959Z"},
        {utc(2024, 2, 29, 0, 0, 0), "20240229T000000Z"},    {utc(1970, 1, 1, 0, 0, 0), "19700101T000000Z"},
        {utc(2013, 5, 24, 0, 0, 0), "20130524T000000Z"},
    };
    for (const auto& [date, stamp] : cases) EXPECT_EQ(SigV4::amzDate(date), stamp);
    EXPECT_EQ(SigV4::credentialScope(SigV4::bucketScope, "20250131T235959Z"), "20250131/auto/s3/aws4_request");
}

TEST(SigV4, CanonicalHeadersAreLowerCaseTrimmedFoldedAndSorted) {
    const auto headers = SigV4::canonicalHeaders({
        {"Content-Type", " text/vtt; charset=utf-8 "},
        {"X-Amz-Meta-Title", "two  blanks   inside"},
        {"x-amz-date", "\t20250131T235959Z\r\n"},
        {"Host", "example.com"},
        {"x-amz-meta-tab", "a\tb"},
        {"x-amz-meta-tabs", "\t\ta \t\tb\t \t"},
    });
    EXPECT_EQ(headers.block, "content-type:text/vtt; charset=utf-8\n"
                             "host:example.com\n"
                             "x-amz-date:20250131T235959Z\n"
                             "x-amz-meta-tab:a b\n"
                             "x-amz-meta-tabs:a b\n"
                             "x-amz-meta-title:two blanks inside\n");
    EXPECT_EQ(headers.signedHeaders, "content-type;host;x-amz-date;x-amz-meta-tab;x-amz-meta-tabs;x-amz-meta-title");

    // Two names that differ only in case become one name, ordered by value.
    const auto twice = SigV4::canonicalHeaders({{"X-Amz-Meta-A", "2"}, {"x-amz-meta-a", "1"}});
    EXPECT_EQ(twice.block, "x-amz-meta-a:1\nx-amz-meta-a:2\n");
    EXPECT_EQ(twice.signedHeaders, "x-amz-meta-a;x-amz-meta-a");
}

TEST(SigV4, CanonicalRequestHasSixPartsWithAnEmptyLineAfterTheHeaders) {
    EXPECT_EQ(SigV4::canonicalRequest(partUpload()), "PUT\n"
                                                     "/site-media/videos/a%20b%2Bc.mp4\n"
                                                     "partNumber=3&uploadId=x%2Fy\n"
                                                     "content-md5:1B2M2Y8AsgTpgAmY7PhCfg==\n"
                                                     "content-type:video/mp4\n"
                                                     "host:0123456789abcdef.r2.cloudflarestorage.com\n"
                                                     "x-amz-content-sha256:UNSIGNED-PAYLOAD\n"
                                                     "x-amz-date:20250131T235959Z\n"
                                                     "\n"
                                                     "content-md5;content-type;host;x-amz-content-sha256;x-amz-date\n"
                                                     "UNSIGNED-PAYLOAD");

    SigV4::Request get;
    get.method = "GET";
    get.path = "/b/k";
    get.headers = {{"host", "h"}};
    get.payloadHash = SigV4::unsignedPayload;
    EXPECT_EQ(SigV4::canonicalRequest(get), "GET\n/b/k\n\nhost:h\n\nhost\nUNSIGNED-PAYLOAD");
}

// Expected values worked out step by step from the signing procedure (SHA-256 of the canonical
// request, the chain of HMACs, the header text), and the same as another SigV4 signer gives.
TEST(SigV4, SignsAPartUploadForTheBucket) {
    const S3Credentials credentials{"AKIDEXAMPLE", "test-secret-not-real"};
    const auto request = partUpload();
    EXPECT_EQ(SigV4::stringToSign(SigV4::bucketScope, "20250131T235959Z", SigV4::canonicalRequest(request)),
              "AWS4-HMAC-SHA256\n"
              "20250131T235959Z\n"
              "20250131/auto/s3/aws4_request\n"
              "3424da98d7560390d970984bae8dbb39364c29fed4476934067c070e7e915cd2");
    EXPECT_EQ(hexEncode(SigV4::signingKey(credentials.secretAccessKey, "20250131", SigV4::bucketScope)),
              "a0659bfd652116b16663d2d6945f1c14c4d132dcf972a5f6a1d88980416f5e22");
    EXPECT_EQ(SigV4::authorization(credentials, SigV4::bucketScope, request, "20250131T235959Z"),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20250131/auto/s3/aws4_request, "
              "SignedHeaders=content-md5;content-type;host;x-amz-content-sha256;x-amz-date, "
              "Signature=406145a142e6e95a9d87c703e4bf691d60ea93dd6e8fba45b971dd383e9fbb76");
}

// The published example of a ranged GET signed with a hashed empty payload.
TEST(SigV4, SignsThePublishedRangedGetExample) {
    const S3Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
    const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    SigV4::Request request;
    request.method = "GET";
    request.path = "/test.txt";
    request.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                       {"Range", "bytes=0-9"},
                       {"x-amz-content-sha256", emptyHash},
                       {"x-amz-date", "20130524T000000Z"}};
    request.payloadHash = emptyHash;
    const SigV4::Scope scope{"us-east-1", "s3"};
    EXPECT_EQ(hexEncode(sha256(SigV4::canonicalRequest(request))),
              "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
    EXPECT_EQ(SigV4::authorization(credentials, scope, request, "20130524T000000Z"),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    // The published signing key of another scope.
    EXPECT_EQ(hexEncode(SigV4::signingKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20150830",
                                          SigV4::Scope{"us-east-1", "iam"})),
              "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
}

TEST(SigV4, EveryInputChangesTheSignature) {
    const S3Credentials credentials{"AKIDEXAMPLE", "test-secret-not-real"};
    const auto base = SigV4::authorization(credentials, SigV4::bucketScope, partUpload(), "20250131T235959Z");
    std::vector<std::string> variants;
    variants.push_back(
        SigV4::authorization({"AKIDEXAMPLE", "other-secret"}, SigV4::bucketScope, partUpload(), "20250131T235959Z"));
    variants.push_back(SigV4::authorization(credentials, {"us-east-1", "s3"}, partUpload(), "20250131T235959Z"));
    variants.push_back(SigV4::authorization(credentials, SigV4::bucketScope, partUpload(), "20250131T235958Z"));
    auto request = partUpload();
    request.method = "POST";
    variants.push_back(SigV4::authorization(credentials, SigV4::bucketScope, request, "20250131T235959Z"));
    request = partUpload();
    request.query[1].value = "4";
    variants.push_back(SigV4::authorization(credentials, SigV4::bucketScope, request, "20250131T235959Z"));
    request = partUpload();
    request.headers["content-type"] = "video/mp2t";
    variants.push_back(SigV4::authorization(credentials, SigV4::bucketScope, request, "20250131T235959Z"));
    for (const auto& variant : variants) {
        EXPECT_NE(variant.substr(variant.find("Signature=")), base.substr(base.find("Signature=")));
        EXPECT_EQ(variant.find("secret"), std::string::npos);
    }
}

TEST(S3Credentials, TextFormHidesTheSecret) {
    const S3Credentials credentials{"AKIDEXAMPLE", "very-secret-value"};
    EXPECT_EQ(credentials.description(), "S3Credentials(accessKeyID: AKIDEXAMPLE, \u2026)");
    std::ostringstream printed;
    printed << credentials;
    EXPECT_EQ(printed.str(), credentials.description());
    EXPECT_EQ(::testing::PrintToString(credentials).find("very-secret-value"), std::string::npos);
}

TEST(S3Credentials, ComparedAndHashedByBothFields) {
    const S3Credentials a{"id", "one"};
    const S3Credentials b{"id", "two"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (S3Credentials{"id", "one"}));
    const std::unordered_set<S3Credentials> set{a, b, S3Credentials{"id", "one"}};
    EXPECT_EQ(set.size(), 2u);
}
