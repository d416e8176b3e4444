// The S3 peer of the tests: moto's server as MotoServer starts it. Requests are made with
// boto3 (tests/support/s3_probe.py) until our own signer exists.
#include "support/child_process.h"
#include "support/moto_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <stdexcept>
#include <string>
#include <vector>

using QuarloTest::ChildProcess;
using QuarloTest::MotoServer;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

// Runs `operations` with boto3 on `bucket`, signed with the server's key unless an operation
// says otherwise; one result per operation.
json::array probe(const std::string& bucket, json::array operations) {
    const auto& server = MotoServer::shared();
    json::object request{
        {"endpoint", server.endpoint()},
        {"accessKeyID", server.accessKeyID()},
        {"secretAccessKey", server.secretAccessKey()},
        {"region", server.region()},
        {"bucket", bucket},
        {"operations", std::move(operations)},
    };
    ChildProcess process({"python3", QUARLO_TEST_SUPPORT_DIR "/s3_probe.py"});
    process.write(json::serialize(request));
    process.closeInput();
    std::string output;
    bool complete = process.readAll(output, 60s);
    int status = process.finish(5s);
    if (!complete || status != 0)
        throw std::runtime_error("the S3 probe failed (" + ChildProcess::describe(status) + "): " + output);
    auto results = json::parse(output).as_array();
    if (results.size() != request.at("operations").as_array().size())
        throw std::runtime_error("the S3 probe answered " + output);
    return results;
}

json::object put(const std::string& key, const std::string& body) {
    return {{"op", "put"}, {"key", key}, {"body", body}};
}

json::object get(const std::string& key) { return {{"op", "get"}, {"key", key}}; }

json::object with(json::object operation, const char* name, const std::string& value) {
    operation[name] = value;
    return operation;
}

std::string text(const json::value& result, const char* name) { return std::string(result.at(name).as_string()); }

// "200" on success, else "<status> <code>": one value to compare.
std::string outcome(const json::value& result) {
    std::string status = std::to_string(result.at("status").as_int64());
    std::string code = text(result, "code");
    return code.empty() ? status : status + " " + code;
}

std::vector<std::string> strings(const json::value& result, const char* name) {
    std::vector<std::string> values;
    for (const auto& value : result.at(name).as_array()) values.emplace_back(value.as_string());
    return values;
}

} // namespace

TEST(MotoServer, GivesEachCallItsOwnEmptyBucket) {
    auto& server = MotoServer::shared();
    std::string first = server.newBucket();
    std::string second = server.newBucket();
    EXPECT_NE(first, second);
    EXPECT_THAT(first, testing::MatchesRegex("test-[0-9]+-[0-9a-f]{8}"));
    EXPECT_THAT(second, testing::MatchesRegex("test-[0-9]+-[0-9a-f]{8}"));

    auto results = probe(first, {
                                    put("only-here", "in the first bucket"),
                                    {{"op", "list"}, {"prefix", ""}},
                                    {{"op", "head-bucket"}, {"bucket", second}},
                                    {{"op", "list"}, {"prefix", ""}, {"bucket", second}},
                                });
    EXPECT_EQ(outcome(results[0]), "200");
    EXPECT_THAT(strings(results[1], "keys"), testing::ElementsAre("only-here"));
    EXPECT_EQ(outcome(results[2]), "200");
    EXPECT_THAT(strings(results[3], "keys"), testing::IsEmpty());
}

TEST(MotoServer, RefusesUnsignedRequestsAfterSetUp) {
    auto& server = MotoServer::shared();
    EXPECT_EQ(server.scheme(), "http");
    EXPECT_EQ(server.host(), "127.0.0.1");
    EXPECT_EQ(server.endpoint(), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.region(), "us-east-1");
    std::string bucket = server.newBucket();

    httplib::Client client(server.host(), server.port());
    auto stored = client.Put("/" + bucket + "/unsigned", "body", "text/plain");
    auto listed = client.Get("/" + bucket);
    auto buckets = client.Get("/");
    ASSERT_TRUE(stored && listed && buckets);
    EXPECT_EQ(stored->status, 403);
    EXPECT_EQ(listed->status, 403);
    EXPECT_EQ(buckets->status, 403);
    for (const auto* answer : {&stored, &listed, &buckets})
        EXPECT_THAT((*answer)->body, testing::HasSubstr("<Code>AccessDenied</Code>"));

    auto results = probe(bucket, {get("unsigned")});
    EXPECT_EQ(outcome(results[0]), "404 NoSuchKey");
}

TEST(MotoServer, VerifiesSignaturesOfKeysAndPrefixesWithEncodedCharacters) {
    std::string bucket = MotoServer::shared().newBucket();
    const std::vector<std::string> keys = {
        "a b.txt", "a+b", "what?x", "x&y=z", "café/naïve é.txt", "100%", "p%41q", "dir/sub/file", "dir/top", "dirt",
    };
    json::array operations;
    for (const auto& key : keys) operations.push_back(put(key, "body of " + key));
    for (const auto& key : keys) operations.push_back(get(key));
    auto results = probe(bucket, std::move(operations));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(outcome(results[i]), "200") << "put " << keys[i];
        EXPECT_EQ(outcome(results[keys.size() + i]), "200") << "get " << keys[i];
        if (outcome(results[keys.size() + i]) == "200") {
            EXPECT_EQ(text(results[keys.size() + i], "body"), "body of " + keys[i]);
        }
    }

    struct Listing {
        std::string prefix;
        std::vector<std::string> keys, prefixes;
    };
    const std::vector<Listing> listings = {
        {"dir/", {"dir/top"}, {"dir/sub/"}},
        {"dir/sub/", {"dir/sub/file"}, {}},
        {"café/", {"café/naïve é.txt"}, {}},
        {"a b", {"a b.txt"}, {}},
        {"x&y=", {"x&y=z"}, {}},
        {"p%41", {"p%41q"}, {}},
        {"what?", {"what?x"}, {}},
    };
    json::array lists;
    for (const auto& listing : listings)
        lists.push_back({{"op", "list"}, {"prefix", listing.prefix}, {"delimiter", "/"}});
    auto listed = probe(bucket, std::move(lists));
    for (std::size_t i = 0; i < listings.size(); ++i) {
        ASSERT_EQ(outcome(listed[i]), "200") << listings[i].prefix;
        EXPECT_EQ(strings(listed[i], "keys"), listings[i].keys) << listings[i].prefix;
        EXPECT_EQ(strings(listed[i], "prefixes"), listings[i].prefixes) << listings[i].prefix;
    }
}

TEST(MotoServer, RefusesAWrongSecretInAnyRegion) {
    std::string bucket = MotoServer::shared().newBucket();
    auto results = probe(bucket, {
                                     put("key", "original"),
                                     with(put("key", "forged"), "secret", "wrong-secret"),
                                     with(get("key"), "secret", "wrong-secret"),
                                     with(with(put("key", "forged"), "secret", "wrong-secret"), "region", "auto"),
                                     with(put("signed for auto", "auto"), "region", "auto"),
                                     get("key"),
                                     with(get("signed for auto"), "region", "auto"),
                                 });
    EXPECT_EQ(outcome(results[0]), "200");
    EXPECT_EQ(outcome(results[1]), "403 SignatureDoesNotMatch");
    EXPECT_EQ(outcome(results[2]), "403 SignatureDoesNotMatch");
    EXPECT_EQ(outcome(results[3]), "403 SignatureDoesNotMatch");
    EXPECT_EQ(outcome(results[4]), "200");
    ASSERT_EQ(outcome(results[5]), "200");
    EXPECT_EQ(text(results[5], "body"), "original");
    ASSERT_EQ(outcome(results[6]), "200");
    EXPECT_EQ(text(results[6], "body"), "auto");
}

TEST(MotoServer, HonoursConditionalWrites) {
    std::string bucket = MotoServer::shared().newBucket();
    auto versions = probe(bucket, {put("key", "first version"), put("key", "second version")});
    ASSERT_EQ(outcome(versions[0]), "200");
    ASSERT_EQ(outcome(versions[1]), "200");
    std::string stale = text(versions[0], "etag");
    std::string current = text(versions[1], "etag");
    ASSERT_NE(stale, current);

    auto results = probe(bucket, {
                                     with(put("key", "not written"), "ifNoneMatch", "*"),
                                     with(put("key", "not written"), "ifMatch", stale),
                                     get("key"),
                                     with(put("key", "third version"), "ifMatch", current),
                                     with(put("new key", "written"), "ifNoneMatch", "*"),
                                     get("key"),
                                 });
    EXPECT_EQ(outcome(results[0]), "412 PreconditionFailed");
    EXPECT_EQ(outcome(results[1]), "412 PreconditionFailed");
    ASSERT_EQ(outcome(results[2]), "200");
    EXPECT_EQ(text(results[2], "body"), "second version");
    EXPECT_EQ(outcome(results[3]), "200");
    EXPECT_EQ(outcome(results[4]), "200");
    ASSERT_EQ(outcome(results[5]), "200");
    EXPECT_EQ(text(results[5], "body"), "third version");
}
