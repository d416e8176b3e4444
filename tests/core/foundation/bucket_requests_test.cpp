// What the bucket client sends and how it reads answers, against a stand-in of the storage API.
#include "foundation/bucket.h"
#include "platform/crypto.h"
#include "platform/tasks.h"
#include "support/stand_in_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

const S3Credentials testCredentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};

std::string xml(std::string_view inside) { return R"(<?xml version="1.0" encoding="UTF-8"?>)" + std::string(inside); }

// The status code and body of the QuarloError::status that `f` throws.
template <class F>
std::optional<QuarloError::Status> thrownStatus(F f) {
    try {
        f();
    } catch (const QuarloError& error) {
        if (const auto* status = error.as<QuarloError::Status>()) return *status;
        ADD_FAILURE() << "another error: " << error.description();
    }
    return std::nullopt;
}

class BucketRequests : public ::testing::Test {
protected:
    std::shared_ptr<Bucket> makeBucket(std::string bucketName = "b") {
        return std::make_shared<Bucket>(
            BucketLocation{"acct", std::move(bucketName)}, testCredentials, 32, UrlSessionOptions{},
            StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(server.port()), false});
    }

    // Runs `op` on the bucket and blocks until it ends.
    template <class F>
    auto run(F op) {
        return runBlocking([this, op]() { return op(*bucket); });
    }

    // The signature that the request's own signed headers, method, path and query give.
    static std::string expectedAuthorization(const RecordedRequest& request) {
        const auto authorization = request.header("Authorization").value_or("");
        std::smatch match;
        const std::string text = authorization;
        if (!std::regex_search(text, match, std::regex("SignedHeaders=([^,]+)"))) return "no signed headers";
        SigV4::Request signing;
        signing.method = request.method;
        const auto question = request.target.find('?');
        signing.path = request.target.substr(0, question);
        if (question != std::string::npos) {
            // The query as sent is already canonical; signing it again must not change it.
            std::stringstream items(request.target.substr(question + 1));
            std::string item;
            while (std::getline(items, item, '&')) {
                const auto equals = item.find('=');
                signing.query.push_back({uriDecode(item.substr(0, equals)), uriDecode(item.substr(equals + 1))});
            }
        }
        std::stringstream names(match[1].str());
        std::string name;
        while (std::getline(names, name, ';')) signing.headers[name] = request.header(name).value_or("");
        signing.payloadHash = std::string(SigV4::unsignedPayload);
        return SigV4::authorization(testCredentials, SigV4::bucketScope, signing,
                                    request.header("x-amz-date").value_or(""));
    }

    static std::string uriDecode(const std::string& text) {
        std::string decoded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += text[i];
            }
        }
        return decoded;
    }

    StandInServer server;
    std::shared_ptr<Bucket> bucket = makeBucket();
};

} // namespace

TEST_F(BucketRequests, SignsThePathQueryAndHeadersExactlyAsSent) {
    server.route("GET", ".*", [](const RecordedRequest&) { return StandInResponse{200, {}, "data"}; });
    server.route("POST", ".*", [](const RecordedRequest&) { return StandInResponse{200, {}, xml("<DeleteResult/>")}; });
    const std::vector<std::pair<std::string, std::string>> keys{
        {"videos/my film/master.m3u8", "/b/videos/my%20film/master.m3u8"},
        {"x/./y/../z", "/b/x/./y/../z"},
        {"a+b=c&d?é", "/b/a%2Bb%3Dc%26d%3F%C3%A9"},
    };
    for (const auto& [key, _] : keys)
        EXPECT_EQ(run([key](Bucket& b) { return b.getObject(key); }), Bytes({'d', 'a', 't', 'a'}));
    run([](Bucket& b) { return b.deleteBatch({"k"}); });

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), keys.size() + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(requests[i].target, keys[i].second);
    EXPECT_EQ(requests.back().target, "/b?delete=");
    for (const auto& request : requests) {
        const auto authorization = request.header("Authorization").value_or("");
        EXPECT_TRUE(authorization.starts_with("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/")) << authorization;
        EXPECT_NE(authorization.find("/auto/s3/aws4_request, SignedHeaders="), std::string::npos) << authorization;
        EXPECT_EQ(authorization, expectedAuthorization(request)) << request.target;
        EXPECT_EQ(request.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
        EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(authorization.find(testCredentials.secretAccessKey), std::string::npos);
    }
    EXPECT_NE(requests.back()
                  .header("Authorization")
                  ->find("SignedHeaders=content-length;content-md5;content-type;host;x-amz-content-sha256;x-amz-date,"),
              std::string::npos);
}

TEST_F(BucketRequests, WritesCarryTheirLengthAndADigestOnlyWhenAsked) {
    server.route("PUT", ".*", [](const RecordedRequest&) { return StandInResponse{200, {{"ETag", "\"e1\""}}, ""}; });
    const ObjectHeaders headers{"application/json", "no-cache", {{"Origin", "test"}}};
    const auto etag = run([&](Bucket& b) {
        return b.putObject("_quarlo/site.json", RequestBody::fromText("{}"), headers, WriteCondition::absent());
    });
    EXPECT_EQ(etag, "\"e1\"");
    run([](Bucket& b) -> Async<void> {
        co_await b.send({.method = "PUT", .key = std::string("k"), .body = RequestBody::fromText("abc")});
    });
    run([](Bucket& b) -> Async<void> {
        co_await b.send({.method = "PUT", .key = std::string("k"), .contentMD5 = true});
    });

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("content-md5"), base64Encode(md5(std::string_view("{}"))));
    EXPECT_EQ(requests[0].header("content-length"), "2");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].header("x-amz-meta-origin"), "test");
    EXPECT_EQ(requests[0].header("if-none-match"), "*");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[1].header("content-length"), "3");
    EXPECT_FALSE(requests[1].header("content-md5"));
    EXPECT_FALSE(requests[2].header("content-md5"));
}

TEST_F(BucketRequests, AnswersBecomeConflictsIntegrityErrorsOrStatuses) {
    std::atomic<int> status{412};
    std::string body;
    server.route("PUT", ".*", [&](const RecordedRequest&) { return StandInResponse{status.load(), {}, body}; });
    const auto put = [&](std::optional<WriteCondition> condition) {
        run([condition](Bucket& b) {
            return b.putObject("v/video.json", RequestBody::fromText("{}"), ObjectHeaders::noCacheJSON(), condition);
        });
    };
    for (const auto& condition : {WriteCondition::absent(), WriteCondition::unchanged("\"old\"")}) {
        try {
            put(condition);
            ADD_FAILURE() << "no conflict";
        } catch (const QuarloError& error) {
            EXPECT_EQ(error, QuarloError::conflict("v/video.json"));
        }
    }
    EXPECT_EQ(thrownStatus([&] { put(std::nullopt); })->code, 412);

    status = 400;
    body = "<Error><Code>BadDigest</Code></Error>";
    try {
        put(std::nullopt);
        ADD_FAILURE() << "no integrity error";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error, QuarloError::integrity("v/video.json", body));
    }
    body = "<Error><Code>InvalidArgument</Code></Error>";
    EXPECT_EQ(thrownStatus([&] { put(WriteCondition::absent()); }), (QuarloError::Status{400, body}));
    status = 503;
    body = "bad \xFF bytes";
    EXPECT_EQ(thrownStatus([&] { put(std::nullopt); }), (QuarloError::Status{503, "bad \xEF\xBF\xBD bytes"}));
}

TEST_F(BucketRequests, MissingObjectsReadAsNoneButTheirDeletionFails) {
    server.route("DELETE", ".*", [](const RecordedRequest&) { return StandInResponse{404, {}, "NoSuchKey"}; });
    EXPECT_EQ(run([](Bucket& b) { return b.getObject("gone"); }), std::nullopt);
    EXPECT_EQ(run([](Bucket& b) { return b.getTaggedObject("gone"); }), std::nullopt);
    EXPECT_EQ(run([](Bucket& b) { return b.objectInfo("gone"); }), std::nullopt);
    EXPECT_FALSE(run([](Bucket& b) { return b.objectExists("gone"); }));
    EXPECT_EQ(thrownStatus([&] { run([](Bucket& b) { return b.deleteObject("gone"); }); }),
              (QuarloError::Status{404, "NoSuchKey"}));
}

TEST_F(BucketRequests, TaggedReadsAskForIdentityAndNeedAnETag) {
    server.route("GET", "/b/tagged", [](const RecordedRequest&) {
        return StandInResponse{200, {{"ETag", "\"abc\""}}, "x"};
    });
    server.route("GET", "/b/untagged", [](const RecordedRequest&) { return StandInResponse{200, {}, "x"}; });
    EXPECT_EQ(run([](Bucket& b) { return b.getTaggedObject("tagged"); }), (TaggedObject{{'x'}, "\"abc\""}));
    EXPECT_EQ(server.requests()[0].header("accept-encoding"), "identity");
    EXPECT_EQ(thrownStatus([&] { run([](Bucket& b) { return b.getTaggedObject("untagged"); }); }),
              (QuarloError::Status{200, "the response for untagged has no ETag"}));
}

TEST_F(BucketRequests, AnAccountIDThatMakesNoSoundAddressIsRefusedBeforeSending) {
    for (const std::string account : {"a b", "a/b", "evil.example@", "a?b", "a#b"}) {
        Bucket remote(BucketLocation{account, "b"}, testCredentials, 32, UrlSessionOptions{});
        try {
            runBlocking(remote.getObject("k"));
            ADD_FAILURE() << account;
        } catch (const QuarloError& error) {
            EXPECT_EQ(error, QuarloError::config("“" + account + "” is not a valid account ID"));
        }
    }
}

TEST_F(BucketRequests, ListPagesSendTheirStartOrTokenAndRetryTransientFailures) {
    std::atomic<int> failuresLeft{2};
    server.route("GET", "/b", [&](const RecordedRequest& request) {
        if (request.query.count("continuation-token") && request.query.find("continuation-token")->second == "same")
            return StandInResponse{200,
                                   {},
                                   xml("<ListBucketResult><IsTruncated>true</IsTruncated>"
                                       "<NextContinuationToken>same</NextContinuationToken></ListBucketResult>")};
        if (request.query.count("prefix") && request.query.find("prefix")->second == "flaky/" && failuresLeft-- > 0)
            return StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        return StandInResponse{200, {}, xml("<ListBucketResult><Contents><Key>k</Key></Contents></ListBucketResult>")};
    });
    const RetryPolicy quick{3, std::chrono::milliseconds(1)};
    run([&](Bucket& b) { return b.listPage("p/", "p/a", "tok/en", quick); });
    run([&](Bucket& b) { return b.listPage("p/", "p/a b", std::nullopt, quick); });
    run([&](Bucket& b) { return b.listPage("", std::nullopt, std::nullopt, quick); });
    const auto page = run([&](Bucket& b) { return b.listPage("flaky/", std::nullopt, std::nullopt, quick); });
    EXPECT_EQ(page.objects, (std::vector<ListedObject>{{"k", std::nullopt}}));
    EXPECT_EQ(thrownStatus([&] { run([&](Bucket& b) { return b.listPage("p/", std::nullopt, "same", quick); }); }),
              (QuarloError::Status{200, "list response repeats its continuation token"}));
    failuresLeft = 1;
    EXPECT_EQ(thrownStatus([&] {
                  run([&](Bucket& b) { return b.listPage("flaky/", std::nullopt, std::nullopt, {0, {}}); });
              })->code,
              503);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].target, "/b?continuation-token=tok%2Fen&list-type=2&prefix=p%2F");
    EXPECT_EQ(requests[1].target, "/b?list-type=2&prefix=p%2F&start-after=p%2Fa%20b");
    EXPECT_EQ(requests[2].target, "/b?list-type=2&prefix=");
    EXPECT_EQ(requests[5].target, "/b?list-type=2&prefix=flaky%2F"); // the third attempt
}

TEST_F(BucketRequests, AListingThatNeverEndsIsRefusedAfterItsLastAllowedPage) {
    // Every page is truncated and names a token, or a marker, never given before.
    // Counted by kind: a page of the split listing cancelled in flight may still reach the server
    // while the listing of uploads runs.
    std::atomic<std::size_t> served{0};
    std::atomic<std::size_t> servedUploads{0};
    server.route("GET", "/b", [&](const RecordedRequest& request) {
        const bool uploads = request.query.count("uploads") > 0;
        const std::string next = std::to_string(uploads ? ++servedUploads : ++served);
        if (uploads)
            return StandInResponse{200,
                                   {},
                                   xml("<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k" +
                                       next + "</NextKeyMarker></ListMultipartUploadsResult>")};
        return StandInResponse{200,
                               {},
                               xml("<ListBucketResult><Contents><Key>endless/a" + next +
                                   "</Key></Contents>"
                                   "<IsTruncated>true</IsTruncated><NextContinuationToken>t" +
                                   next + "</NextContinuationToken></ListBucketResult>")};
    });
    bucket->setListPageLimit(1000); // the default, Bucket::maxListPages, takes minutes to reach here
    const auto refusal = QuarloError::Status{200, "the listing of \u201Cendless/\u201D goes on past 1000 pages"};
    const std::vector<std::pair<std::string, std::function<Async<void>(Bucket&)>>> listings{
        {"keys", [](Bucket& b) -> Async<void> { co_await b.listKeys("endless/"); }},
        {"ranges",
         [](Bucket& b) -> Async<void> {
             co_await b.listRanges("endless/", {"endless/m"}, RetryPolicy{0, {}}, [](const auto&) {});
         }},
        {"uploads", [](Bucket& b) -> Async<void> { co_await b.listMultipartUploads("endless/"); }},
    };
    for (const auto& [name, listing] : listings) {
        served = 0;
        servedUploads = 0;
        EXPECT_EQ(thrownStatus([&] { run(listing); }), refusal) << name;
        // Of a split listing's two ranges, the one still in flight at the refusal may be cancelled unanswered.
        const std::size_t pages = name == "uploads" ? servedUploads.load() : served.load();
        EXPECT_LE(pages, 1000u) << name;
        EXPECT_GE(pages, name == "ranges" ? 999u : 1000u) << name;
    }
}

TEST_F(BucketRequests, PrefixExistenceReadsTheKeyCountAsText) {
    const std::vector<std::pair<std::string, std::optional<bool>>> answers{
        {"<KeyCount>0</KeyCount>", false},       {"<KeyCount>1</KeyCount>", true},
        {"<KeyCount>+2</KeyCount>", true},       {"<KeyCount> 1</KeyCount>", std::nullopt},
        {"<KeyCount></KeyCount>", std::nullopt}, {"", std::nullopt},
    };
    std::atomic<std::size_t> next{0};
    server.route("GET", "/b", [&](const RecordedRequest&) {
        return StandInResponse{200, {}, "<ListBucketResult>" + answers[next++].first + "</ListBucketResult>"};
    });
    for (const auto& [answer, exists] : answers) {
        if (exists) {
            EXPECT_EQ(run([](Bucket& b) { return b.prefixExists("v/"); }), *exists) << answer;
        } else {
            EXPECT_EQ(thrownStatus([&] { run([](Bucket& b) { return b.prefixExists("v/"); }); }),
                      (QuarloError::Status{200, "list response has no KeyCount"}))
                << answer;
        }
    }
    EXPECT_EQ(server.requests()[0].target, "/b?list-type=2&max-keys=1&prefix=v%2F");
}

TEST_F(BucketRequests, BatchDeletionsSendAtMostAThousandKeysAndReportFailures) {
    server.route("POST", "/b", [](const RecordedRequest& request) {
        if (request.body.find("<Key>fail-request</Key>") != std::string::npos) return StandInResponse{500, {}, "boom"};
        return StandInResponse{200,
                               {},
                               xml("<DeleteResult><Deleted><Key>k0</Key></Deleted>"
                                   "<Error><Key>k1</Key><Code>AccessDenied</Code><Message>no</Message></Error>"
                                   "</DeleteResult>")};
    });
    std::vector<std::string> keys;
    for (int i = 0; i < 2500; ++i) keys.push_back("k" + std::to_string(i));
    keys[7] = "a&<b>";
    const auto failures = run([&](Bucket& b) { return b.deleteObjects(keys); });
    EXPECT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], (DeleteFailure{"k1", "AccessDenied", "no"}));
    EXPECT_TRUE(run([](Bucket& b) { return b.deleteObjects({}); }).empty());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto count = [](const std::string& body, std::string_view tag) {
        std::size_t n = 0;
        for (auto at = body.find(tag); at != std::string::npos; at = body.find(tag, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(requests[0].body, "<Object>"), 1000u);
    EXPECT_EQ(count(requests[1].body, "<Object>"), 1000u);
    EXPECT_EQ(count(requests[2].body, "<Object>"), 500u);
    EXPECT_NE(requests[0].body.find("<Key>a&amp;&lt;b&gt;</Key>"), std::string::npos);
    EXPECT_EQ(requests[0].header("content-type"), "application/xml");
    EXPECT_EQ(requests[0].header("content-md5"), base64Encode(md5(requests[0].body)));

    // A failed batch ends the deletion: later batches are not sent.
    keys[1500] = "fail-request";
    EXPECT_EQ(thrownStatus([&] { run([&](Bucket& b) { return b.deleteObjects(keys); }); })->code, 500);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(BucketRequests, CopiesNameTheirSourceEncodedAndFailOnAnErrorDocument) {
    std::atomic<bool> fail{false};
    server.route("PUT", ".*", [&](const RecordedRequest&) {
        return StandInResponse{
            200, {}, fail ? xml("<Error><Code>InternalError</Code></Error>") : xml("<CopyObjectResult/>")};
    });
    run([](Bucket& b) { return b.copyObject("old folder/a b.mp4", "new folder/a b.mp4"); });
    fail = true;
    EXPECT_EQ(thrownStatus([&] { run([](Bucket& b) { return b.copyObject("x", "y"); }); }),
              (QuarloError::Status{200, xml("<Error><Code>InternalError</Code></Error>")}));
    const auto request = server.requests()[0];
    EXPECT_EQ(request.target, "/b/new%20folder/a%20b.mp4");
    // The stand-in decodes header values; moto's copy of a key with "%" shows the encoding.
    EXPECT_EQ(request.header("x-amz-copy-source"), "b/old folder/a b.mp4");
    EXPECT_FALSE(request.header("content-type"));
    EXPECT_FALSE(request.header("content-md5"));
}

TEST_F(BucketRequests, MultipartRequestsCarryTheUploadAndItsParts) {
    server.route("POST", "/b/big.mp4", [](const RecordedRequest& request) {
        if (request.query.count("uploads"))
            return StandInResponse{
                200,
                {},
                xml("<InitiateMultipartUploadResult><UploadId>id+1/x</UploadId></InitiateMultipartUploadResult>")};
        return StandInResponse{200, {}, xml("<CompleteMultipartUploadResult/>")};
    });
    server.route("PUT", "/b/big.mp4", [](const RecordedRequest& request) {
        // The digest check that moto leaves out.
        if (request.header("content-md5") != base64Encode(md5(request.body)))
            return StandInResponse{400, {}, "<Code>BadDigest</Code>"};
        if (request.query.find("uploadId")->second != "id+1/x")
            return StandInResponse{404, {}, "<Code>NoSuchUpload</Code>"};
        return StandInResponse{200, {{"ETag", "\"part-" + request.query.find("partNumber")->second + "\""}}, ""};
    });
    server.route("DELETE", "/b/big.mp4", [](const RecordedRequest&) { return StandInResponse{204, {}, ""}; });

    const auto upload =
        run([](Bucket& b) { return b.createMultipart("big.mp4", ObjectHeaders::forMediaFile("big.mp4")); });
    EXPECT_EQ(upload, (MultipartUpload{"big.mp4", "id+1/x"}));
    const auto part = run([&](Bucket& b) { return b.uploadPart(upload, 2, RequestBody::fromText("second")); });
    EXPECT_EQ(part, (CompletedPart{2, "part-2"}));
    run([&](Bucket& b) { return b.completeMultipart(upload, {{2, "part-2"}, {1, "part-1"}}); });
    run([&](Bucket& b) { return b.abortMultipart(upload); });
    EXPECT_EQ(thrownStatus([&] {
                  run([&](Bucket& b) {
                      return b.uploadPart(MultipartUpload{"big.mp4", "unknown"}, 1, RequestBody::fromText("x"));
                  });
              })->code,
              404);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].target, "/b/big.mp4?uploads=");
    EXPECT_EQ(requests[0].header("content-type"), "video/mp4");
    EXPECT_EQ(requests[0].header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(requests[1].target, "/b/big.mp4?partNumber=2&uploadId=id%2B1%2Fx");
    EXPECT_FALSE(requests[1].header("content-type"));
    EXPECT_EQ(requests[2].target, "/b/big.mp4?uploadId=id%2B1%2Fx");
    EXPECT_EQ(requests[2].body,
              "<CompleteMultipartUpload><Part><PartNumber>2</PartNumber><ETag>\"part-2\"</ETag></Part>"
              "<Part><PartNumber>1</PartNumber><ETag>\"part-1\"</ETag></Part></CompleteMultipartUpload>");
    EXPECT_EQ(requests[2].header("content-type"), "application/xml");
    EXPECT_FALSE(requests[2].header("content-md5"));
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(requests[3].target, "/b/big.mp4?uploadId=id%2B1%2Fx");
}

TEST_F(BucketRequests, MultipartAnswersWithoutTheirFactsFail) {
    server.route("POST", ".*", [](const RecordedRequest& request) {
        if (request.query.count("uploads")) return StandInResponse{200, {}, xml("<InitiateMultipartUploadResult/>")};
        return StandInResponse{200, {}, xml("<Error><Code>InvalidPart</Code></Error>")};
    });
    server.route("PUT", ".*", [](const RecordedRequest& request) {
        if (request.body == "bad") return StandInResponse{400, {}, "<Error><Code>InvalidDigest</Code></Error>"};
        return StandInResponse{200, {}, ""};
    });
    const MultipartUpload upload{"k", "u"};
    EXPECT_EQ(
        thrownStatus([&] { run([](Bucket& b) { return b.createMultipart("k", ObjectHeaders::noCacheJSON()); }); }),
        (QuarloError::Status{200, "multipart response has no UploadId"}));
    EXPECT_EQ(
        thrownStatus([&] { run([&](Bucket& b) { return b.uploadPart(upload, 1, RequestBody::fromText("x")); }); }),
        (QuarloError::Status{200, "part response has no ETag"}));
    try {
        run([&](Bucket& b) { return b.uploadPart(upload, 1, RequestBody::fromText("bad")); });
        ADD_FAILURE() << "no integrity error";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error, QuarloError::integrity("k", "<Error><Code>InvalidDigest</Code></Error>"));
    }
    EXPECT_EQ(thrownStatus([&] { run([&](Bucket& b) {
                                     return b.completeMultipart(upload, {{1, "e"}});
                                 }); }),
              (QuarloError::Status{200, xml("<Error><Code>InvalidPart</Code></Error>")}));
}

TEST_F(BucketRequests, RangedListingsClipEachRangeAndHandEveryKeyOnce) {
    // Keys a..h; pages of two keys at most; the start-after and token decide where a page begins.
    const std::vector<std::string> all{"a", "b", "c", "d", "e", "f", "g", "h"};
    server.route("GET", "/b", [&](const RecordedRequest& request) {
        std::string after;
        if (auto token = request.query.find("continuation-token"); token != request.query.end())
            after = token->second;
        else if (auto start = request.query.find("start-after"); start != request.query.end())
            after = start->second;
        std::string inside;
        std::size_t taken = 0;
        std::string last;
        for (const auto& key : all) {
            if (key <= after || taken == 2) continue;
            inside += "<Contents><Key>" + key + "</Key></Contents>";
            last = key;
            ++taken;
        }
        const bool more = !last.empty() && last != all.back();
        if (more)
            inside += "<IsTruncated>true</IsTruncated><NextContinuationToken>" + last + "</NextContinuationToken>";
        return StandInResponse{200, {}, xml("<ListBucketResult>" + inside + "</ListBucketResult>")};
    });
    std::vector<std::string> seen;
    std::size_t pages = 0;
    run([&](Bucket& b) {
        return b.listRanges("", {"f", "c"}, RetryPolicy{0, {}}, [&](const std::vector<ListedObject>& objects) {
            ++pages;
            for (const auto& object : objects) seen.push_back(object.key);
        });
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, all);
    // (…, c]: a b | c (d cut off, no more pages); (c, f]: d e | f (g cut); (f, …): g h.
    EXPECT_EQ(pages, 5u);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(BucketRequests, ARangedListingEndsWithTheFirstFailure) {
    server.route("GET", "/b", [](const RecordedRequest& request) {
        if (request.query.count("start-after")) return StandInResponse{403, {}, "<Code>AccessDenied</Code>"};
        return StandInResponse{200, {}, xml("<ListBucketResult><Contents><Key>a</Key></Contents></ListBucketResult>")};
    });
    EXPECT_EQ(thrownStatus([&] {
                  run([](Bucket& b) { return b.listRanges("", {"m"}, RetryPolicy{0, {}}, [](const auto&) {}); });
              })->code,
              403);
}
