#include "foundation/bucket.h"
#include "foundation/open_upload_parts.h"
#include "foundation/quarlo_error.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string listing(std::string_view inside) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                       R"(<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>b</Name>)") +
           std::string(inside) + "</ListBucketResult>";
}

// The text of the QuarloError::status(200, …) that `f` throws.
template <class F>
std::string status200Text(F f) {
    try {
        f();
    } catch (const QuarloError& error) {
        const auto* status = error.as<QuarloError::Status>();
        if (status && status->code == 200) return status->body;
        return "other error: " + error.description();
    }
    return "no error";
}

} // namespace

TEST(BucketXml, ListPagesKeepEntriesInOrderWithTheirETagsAsSent) {
    const auto page = Bucket::parseListPage(
        bytes(listing("<KeyCount>4</KeyCount><IsTruncated>false</IsTruncated>"
                      "<Contents><Key>a/1.mp4</Key><ETag>&quot;abc&quot;</ETag><Size>3</Size></Contents>"
                      "<Contents><Size>3</Size></Contents>"
                      "<Contents><Key>a/2 &amp; 3.mp4</Key></Contents>"
                      "<Contents><Key> </Key><ETag>\"e\"</ETag></Contents>")));
    const std::vector<ListedObject> expected{{"a/1.mp4", "\"abc\""}, {"a/2 & 3.mp4", std::nullopt}, {" ", "\"e\""}};
    EXPECT_EQ(page.objects, expected);
    EXPECT_EQ(page.nextToken, std::nullopt);
}

TEST(BucketXml, ListPagesReadEachEntrysTimeOnTheStoragesClock) {
    namespace chrono = std::chrono;
    const auto at = [](int h, int m, int s, int ms) {
        return chrono::system_clock::time_point(chrono::sys_days(chrono::year(2026) / 1 / 2) + chrono::hours(h) +
                                                chrono::minutes(m) + chrono::seconds(s) + chrono::milliseconds(ms));
    };
    const std::pair<std::string, std::optional<chrono::system_clock::time_point>> cases[] = {
        {"2026-01-02T03:04:05.000Z", at(3, 4, 5, 0)},
        {"2026-01-02T03:04:05.250Z", at(3, 4, 5, 250)},
        {"2026-01-02T03:04:05.5Z", at(3, 4, 5, 500)},
        {"2026-01-02T03:04:05.123456Z", at(3, 4, 5, 123)},
        {"2026-01-02T03:04:05Z", at(3, 4, 5, 0)},
        {"2026-01-02T23:59:59Z", at(23, 59, 59, 0)},
        {"2026-02-30T03:04:05Z", std::nullopt},
        {"2026-01-02T24:00:00Z", std::nullopt},
        {"2026-01-02 03:04:05Z", std::nullopt},
        {"2026-01-02T03:04:05.Z", std::nullopt},
        {"2026-01-02T03:04:05+01:00", std::nullopt},
        {"Fri, 02 Jan 2026 03:04:05 GMT", std::nullopt},
        {"", std::nullopt},
        // The system clock holds 1677-09-21 to 2262-04-11; a date outside it is none.
        {"2262-04-12T00:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59.999Z", std::nullopt},
        {"1677-09-21T00:00:00Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto page = Bucket::parseListPage(
            bytes(listing("<Contents><Key>k</Key><LastModified>" + text + "</LastModified></Contents>")));
        ASSERT_EQ(page.objects.size(), 1u) << text;
        EXPECT_EQ(page.objects[0].lastModified, expected) << text;
    }
}

TEST(BucketXml, UploadsKeepTheirStartWhereTheSystemClockHoldsIt) {
    namespace chrono = std::chrono;
    const auto day = [](int y, unsigned m, unsigned d) {
        return std::optional(chrono::system_clock::time_point(chrono::sys_days(chrono::year(y) / m / d)));
    };
    const std::pair<std::string, std::optional<chrono::system_clock::time_point>> cases[] = {
        {"2026-01-02T00:00:00.000Z", day(2026, 1, 2)},
        {"2026-01-02T00:00:00Z", day(2026, 1, 2)},
        {"2262-04-10T00:00:00.000Z", day(2262, 4, 10)},
        {"2262-04-12T00:00:00.000Z", std::nullopt},
        {"4048-01-01T00:00:00.000Z", std::nullopt},
        {"1600-01-01T00:00:00.000Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto page = Bucket::parseUploadsPage(bytes("<ListMultipartUploadsResult><Upload><Key>k</Key><UploadId>u"
                                                         "</UploadId><Initiated>" +
                                                         text + "</Initiated></Upload></ListMultipartUploadsResult>"));
        ASSERT_EQ(page.uploads.size(), 1u) << text;
        EXPECT_EQ(page.uploads[0].initiated, expected) << text;
    }
}

TEST(BucketXml, OnlyALowerCaseTrueTruncatesAndThenNeedsAToken) {
    const auto truncated = Bucket::parseListPage(
        bytes(listing("<IsTruncated>true</IsTruncated><NextContinuationToken>t+1/=</NextContinuationToken>")));
    EXPECT_EQ(truncated.nextToken, "t+1/=");
    const auto capital = Bucket::parseListPage(
        bytes(listing("<IsTruncated>True</IsTruncated><NextContinuationToken>t</NextContinuationToken>")));
    EXPECT_EQ(capital.nextToken, std::nullopt);
    for (const std::string inside : {"<IsTruncated>true</IsTruncated><NextContinuationToken></NextContinuationToken>",
                                     "<IsTruncated>true</IsTruncated>"}) {
        EXPECT_EQ(status200Text([&] { Bucket::parseListPage(bytes(listing(inside))); }),
                  "truncated list response has no NextContinuationToken");
    }
}

TEST(BucketXml, AnswersThatAreNotTheExpectedXmlFailWithTheirText) {
    const std::string html = "<html><head><meta charset=utf-8></head><body>Bad gateway</body></html>";
    EXPECT_EQ(status200Text([&] { Bucket::parseListPage(bytes(html)); }), "response is not XML: " + html);
    EXPECT_EQ(status200Text([&] { Bucket::parseListPage(bytes("")); }), "response is not XML: ");
    const std::string error = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>";
    EXPECT_EQ(status200Text([&] { Bucket::parseListPage(bytes(error)); }), error);
    EXPECT_EQ(status200Text([&] { Bucket::parseDeleteResult(bytes(listing(""))); }), listing(""));
    // Elements that never close are refused before they are read into a tree.
    std::string unclosed = "<DeleteResult><Error><Key>";
    for (int i = 0; i < 100'000; ++i) unclosed += "<i>";
    EXPECT_EQ(status200Text([&] { Bucket::parseDeleteResult(bytes(unclosed)); }), "response is not XML: " + unclosed);
}

TEST(BucketXml, RootsAndChildrenAreMatchedByLocalName) {
    const auto parsed =
        Bucket::xmlRoot(bytes("<s3:DeleteResult xmlns:s3=\"urn:x\"><s3:Error><s3:Key>k</s3:Key></s3:Error>"
                              "<Deleted><Key>d</Key></Deleted><Error><Key>k2</Key></Error></s3:DeleteResult>"),
                        "DeleteResult");
    EXPECT_EQ(Bucket::xmlChildren(parsed.root, "Error").size(), 2u);
    EXPECT_EQ(Bucket::xmlChildText(Bucket::xmlChildren(parsed.root, "Error")[0], "Key"), "k");
    EXPECT_EQ(Bucket::xmlChildText(parsed.root, "Key"), std::nullopt); // only direct children count
    EXPECT_EQ(Bucket::xmlChildText(parsed.root, "Deleted"), "d");      // all character content
}

TEST(BucketXml, EntitiesOfADocumentTypeAreNeverExpanded) {
    const std::string answer = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                               R"(<ListBucketResult><Contents><Key>&x;&#65;&lt;</Key></Contents></ListBucketResult>)";
    const auto page = Bucket::parseListPage(bytes(answer));
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].key.find("root:"), std::string::npos);
    EXPECT_EQ(page.objects[0].key.substr(page.objects[0].key.size() - 2), "A<");
}

TEST(BucketXml, AKeyNestedInAHundredThousandElementsIsReadInEveryAnswer) {
    std::string nested;
    for (int i = 0; i < 100'000; ++i) nested += "<i>";
    nested += "deep/key.mp4";
    for (int i = 0; i < 100'000; ++i) nested += "</i>";
    const std::string key = "<Key>a/" + nested + "<b>!</b></Key>";
    const auto page = Bucket::parseListPage(bytes(listing("<Contents>" + key + "<ETag>e</ETag></Contents>")));
    const std::vector<ListedObject> expected{{"a/deep/key.mp4!", "e"}};
    EXPECT_EQ(page.objects, expected);
    const auto uploads = Bucket::parseUploadsPage(bytes(
        "<ListMultipartUploadsResult><Upload>" + key + "<UploadId>u</UploadId></Upload></ListMultipartUploadsResult>"));
    ASSERT_EQ(uploads.uploads.size(), 1u);
    EXPECT_EQ(uploads.uploads[0].upload.key, "a/deep/key.mp4!");
    const auto failures = Bucket::parseDeleteResult(
        bytes("<DeleteResult><Error>" + key + "<Code>" + nested + "</Code></Error></DeleteResult>"));
    const std::vector<DeleteFailure> failed{{"a/deep/key.mp4!", "deep/key.mp4", ""}};
    EXPECT_EQ(failures, failed);
}

TEST(BucketXml, DeleteResultsListTheErrorsWithEmptyTextsForMissingParts) {
    const auto failures = Bucket::parseDeleteResult(
        bytes("<DeleteResult><Deleted><Key>gone</Key></Deleted>"
              "<Error><Key>a</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"
              "<Error><Key>b</Key><Code>InternalError</Code></Error><Error></Error></DeleteResult>"));
    const std::vector<DeleteFailure> expected{
        {"a", "AccessDenied", "Access Denied"}, {"b", "InternalError", ""}, {"", "", ""}};
    EXPECT_EQ(failures, expected);
}

TEST(BucketXml, TagTextIsThePlainTextBetweenTheFirstTags) {
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {"<r><KeyCount>3</KeyCount></r>", "KeyCount", "3"},
        {"<r><KeyCount> 3</KeyCount></r>", "KeyCount", " 3"},
        {"<UploadId>a&amp;b</UploadId>", "UploadId", "a&amp;b"},
        {"<UploadId></UploadId>", "UploadId", ""},
        {"</UploadId><UploadId>x", "UploadId", std::nullopt},
        {"<uploadid>x</uploadid>", "UploadId", std::nullopt},
        {"<a>1</a><a>2</a>", "a", "1"},
    };
    for (const auto& [text, name, value] : cases) EXPECT_EQ(Bucket::tagText(text, name), value) << text;
}

TEST(BucketXml, RequestBodiesAreWrittenWithoutWhiteSpace) {
    EXPECT_EQ(Bucket::deleteRequestBody({"a b", "x&<y>\"'", "e\xCC\x81"}),
              R"(<?xml version="1.0" encoding="UTF-8"?><Delete><Quiet>true</Quiet>)"
              "<Object><Key>a b</Key></Object>"
              "<Object><Key>x&amp;&lt;y&gt;&quot;&apos;</Key></Object>"
              "<Object><Key>e\xCC\x81</Key></Object></Delete>");
    EXPECT_EQ(Bucket::completeRequestBody({{2, "bb"}, {1, "a&"}}),
              "<CompleteMultipartUpload><Part><PartNumber>2</PartNumber><ETag>\"bb\"</ETag></Part>"
              "<Part><PartNumber>1</PartNumber><ETag>\"a&\"</ETag></Part></CompleteMultipartUpload>");
}

TEST(BucketXml, AnAmpersandBeforeACombiningMarkIsStillEscaped) {
    EXPECT_EQ(Bucket::xmlEscaped("&\xCC\x81<\xCC\x81"), "&amp;\xCC\x81&lt;\xCC\x81");
}

TEST(BucketXml, KeysOfAListingComeBackWholeFromTheDeleteRequestBody) {
    const auto page = Bucket::parseListPage(
        bytes(listing("<Contents><Key>a&#13;b</Key></Contents><Contents><Key>c\r\nd</Key></Contents>"
                      "<Contents><Key>\te &amp; f\n</Key></Contents>")));
    const auto keys = Bucket::keys(page.objects);
    EXPECT_EQ(keys, (std::vector<std::string>{"a\rb", "c\nd", "\te & f\n"}));
    const std::string body = Bucket::deleteRequestBody(keys);
    const Bytes sent(body.begin(), body.end());
    const auto parsed = Bucket::xmlRoot(sent, "Delete");
    std::vector<std::string> read;
    for (const auto& object : Bucket::xmlChildren(parsed.root, "Object"))
        read.push_back(Bucket::xmlChildText(object, "Key").value_or(""));
    EXPECT_EQ(read, keys);
}

TEST(BucketListing, KeyOrderIsByteOrder) {
    EXPECT_TRUE(Bucket::keyLess("a", "ab"));
    EXPECT_TRUE(Bucket::keyLess("Z", "a"));
    EXPECT_TRUE(Bucket::keyLess("z", "\xC3\xA9")); // é after every ASCII byte
    EXPECT_FALSE(Bucket::keyLess("a", "a"));
}

TEST(BucketListing, SplitKeysMakeOneMoreRangeThanTheirDistinctCount) {
    using R = Bucket::ListRange;
    EXPECT_EQ(R::ranges({}), (std::vector<R>{{std::nullopt, std::nullopt}}));
    EXPECT_EQ(R::ranges({"b", "a", "b"}), (std::vector<R>{{std::nullopt, "a"}, {"a", "b"}, {"b", std::nullopt}}));
    EXPECT_EQ(R::ranges({"\xC3\xA9", "z"}),
              (std::vector<R>{{std::nullopt, "z"}, {"z", "\xC3\xA9"}, {"\xC3\xA9", std::nullopt}}));
}

TEST(BucketListing, ClippingStopsARangeThatPassedItsEnd) {
    using P = Bucket::ListPage;
    const P page{{{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}}, "token"};
    EXPECT_EQ(P::clipped(page, std::nullopt), page);
    EXPECT_EQ(P::clipped(page, "c"), page);
    EXPECT_EQ(P::clipped(page, "b"), (P{{{"a", std::nullopt}, {"b", std::nullopt}}, std::nullopt}));
    EXPECT_EQ(P::clipped(page, "0"), (P{{}, std::nullopt}));
}

// The parts of an open upload tell when it was last written: the newest part's time, under the
// root the storage API names or the one some of its servers answer with.
TEST(BucketXml, APartListingGivesItsNewestPartsTimeAndTheNextMarker) {
    const auto at = [](std::string_view text) { return storageTime(std::string(text)); };
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::chrono::system_clock::time_point> lastStored;
        std::optional<std::string> next;
    };
    const std::string parts = "<Part><PartNumber>1</PartNumber><LastModified>2026-12-30T11:40:03.000Z</LastModified>"
                              "</Part><Part><PartNumber>2</PartNumber><LastModified>2026-12-30T11:41:07Z"
                              "</LastModified></Part><Part><PartNumber>3</PartNumber></Part>";
    const Case cases[] = {
        {"the API's root", "<ListPartsResult>" + parts + "</ListPartsResult>", at("2026-12-30T11:41:07Z"),
         std::nullopt},
        {"another server's root, truncated",
         "<ListPartsResponse xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" + parts +
             "<IsTruncated>true</IsTruncated><NextPartNumberMarker>3</NextPartNumberMarker></ListPartsResponse>",
         at("2026-12-30T11:41:07Z"), "3"},
        {"no part yet", "<ListPartsResult><IsTruncated>false</IsTruncated></ListPartsResult>", std::nullopt,
         std::nullopt},
    };
    ASSERT_TRUE(at("2026-12-30T11:41:07Z"));
    EXPECT_EQ(at("2026-12-30T11:40:03.000Z"), *at("2026-12-30T11:40:03Z"));
    for (const auto& c : cases) {
        const OpenUploadParts::Page page = OpenUploadParts::parsePage(bytes(c.answer));
        EXPECT_EQ(page.lastStored, c.lastStored) << c.name;
        EXPECT_EQ(page.next, c.next) << c.name;
    }
    for (const std::string refused :
         {"<ListPartsResult><IsTruncated>true</IsTruncated></ListPartsResult>", "<ListBucketResult/>"})
        EXPECT_THROW(OpenUploadParts::parsePage(bytes(refused)), QuarloError) << refused;
}
