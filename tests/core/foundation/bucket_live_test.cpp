// The bucket client against moto's S3 server: real requests with real signatures.
#include "foundation/bucket.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/task_group.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace QuarloCore;
using QuarloTest::MotoServer;

namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes patternBytes(std::size_t count, unsigned seed) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 977) & 0xFF);
    return data;
}

std::shared_ptr<Bucket> bucketOnMoto(const std::string& name, S3Credentials credentials) {
    auto& moto = MotoServer::shared();
    return std::make_shared<Bucket>(BucketLocation{"account", name}, std::move(credentials), 32, UrlSessionOptions{},
                                    StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
}

class BucketOnMoto : public ::testing::Test {
protected:
    BucketOnMoto()
        : name(MotoServer::shared().newBucket()),
          bucket(bucketOnMoto(name, {MotoServer::shared().accessKeyID(), MotoServer::shared().secretAccessKey()})) {}

    template <class F>
    auto run(F op) {
        return runBlocking([this, op]() { return op(*bucket); });
    }

    void put(const std::string& key, std::string_view content = "x") {
        run([&](Bucket& b) { return b.putObject(key, RequestBody::fromText(content), ObjectHeaders::noCacheJSON()); });
    }

    // Stores `count` small objects "prefix" + 0000… in parallel.
    std::vector<std::string> putMany(const std::string& prefix, std::size_t count) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%04zu", i);
            keys.push_back(prefix + number);
        }
        runBlocking(runBounded(32, keys.size(), [this, &keys](std::size_t i) -> Async<void> {
            co_await bucket->putObject(keys[i], RequestBody::fromText(keys[i]), ObjectHeaders::noCacheJSON());
        }));
        return keys;
    }

    std::string name;
    std::shared_ptr<Bucket> bucket;
};

} // namespace

TEST_F(BucketOnMoto, StoresReadsDescribesAndDeletesObjects) {
    const ObjectHeaders headers{"application/json", "no-cache", {{"Title", "A film"}, {"kind", "record"}}};
    const std::string key = "videos/my film/vid\xC3\xA9o+1 & (2).json";
    const auto etag = run([&](Bucket& b) { return b.putObject(key, RequestBody::fromText("{\"a\":1}"), headers); });
    ASSERT_TRUE(etag);
    EXPECT_EQ(*etag, "\"" + hexEncode(md5(std::string_view("{\"a\":1}"))) + "\"");

    EXPECT_EQ(run([&](Bucket& b) { return b.getObject(key); }), bytes("{\"a\":1}"));
    EXPECT_EQ(run([&](Bucket& b) { return b.getTaggedObject(key); }), (TaggedObject{bytes("{\"a\":1}"), *etag}));
    const auto info = run([&](Bucket& b) { return b.objectInfo(key); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 7);
    EXPECT_EQ(info->metadata, (std::map<std::string, std::string>{{"title", "A film"}, {"kind", "record"}}));
    ASSERT_TRUE(info->lastModified);
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *info->lastModified), std::chrono::minutes(5));
    EXPECT_TRUE(run([&](Bucket& b) { return b.objectExists(key); }));

    run([&](Bucket& b) { return b.deleteObject(key); });
    EXPECT_FALSE(run([&](Bucket& b) { return b.objectExists(key); }));
    EXPECT_EQ(run([&](Bucket& b) { return b.getObject(key); }), std::nullopt);
    EXPECT_EQ(run([&](Bucket& b) { return b.getTaggedObject(key); }), std::nullopt);
}

TEST_F(BucketOnMoto, SignsHeaderValuesWithTabsAsTheServerDoes) {
    const ObjectHeaders headers{"text/plain", "no-cache", {{"note", "\ttwo\t\ttabs \t"}}};
    run([&](Bucket& b) { return b.putObject("tabs.txt", RequestBody::fromText("t"), headers); });
    EXPECT_EQ(run([](Bucket& b) { return b.getObject("tabs.txt"); }), bytes("t"));
}

TEST_F(BucketOnMoto, StoresAFileRangeByteForByte) {
    QuarloTest::TempDir directory;
    const auto data = patternBytes(900'000, 1);
    writeFileAtomically(directory / "media.mp4", data);
    run([&](Bucket& b) {
        return b.putObject("v/chunk-0001.mp4", RequestBody(directory / "media.mp4", 100'000, 700'000),
                           ObjectHeaders::forMediaFile("chunk-0001.mp4"));
    });
    EXPECT_EQ(run([](Bucket& b) { return b.getObject("v/chunk-0001.mp4"); }),
              Bytes(data.begin() + 100'000, data.begin() + 700'000));
}

TEST_F(BucketOnMoto, ConditionalWritesRefuseChangedOrExistingObjects) {
    const std::string key = "_quarlo/site.json";
    const auto write = [&](std::string_view content, WriteCondition condition) {
        return run([&](Bucket& b) {
            return b.putObject(key, RequestBody::fromText(content), ObjectHeaders::noCacheJSON(), condition);
        });
    };
    const auto first = write("1", WriteCondition::absent());
    ASSERT_TRUE(first);
    try {
        write("2", WriteCondition::absent());
        ADD_FAILURE() << "an existing object was replaced";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error, QuarloError::conflict(key));
        EXPECT_FALSE(isTransient(std::make_exception_ptr(error)));
    }
    const auto read = run([&](Bucket& b) { return b.getTaggedObject(key); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->etag, *first);
    const auto second = write("3", WriteCondition::unchanged(read->etag));
    ASSERT_TRUE(second);
    EXPECT_THROW(write("4", WriteCondition::unchanged(read->etag)), QuarloError);
    EXPECT_EQ(run([&](Bucket& b) { return b.getObject(key); }), bytes("3"));
}

TEST_F(BucketOnMoto, ListsAPrefixAcrossPagesAndFromAStartKey) {
    const auto keys = putMany("p/", 1500);
    put("other/x");
    put("p");

    const auto pages = run([](Bucket& b) { return b.listPages("p/"); });
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].objects.size(), 1000u);
    EXPECT_TRUE(pages[0].nextToken);
    EXPECT_FALSE(pages[1].nextToken);
    ASSERT_TRUE(pages[0].objects[0].etag);
    EXPECT_EQ(*pages[0].objects[0].etag, "\"" + hexEncode(md5(keys[0])) + "\"");
    EXPECT_EQ(run([](Bucket& b) { return b.listKeys("p/"); }), keys);
    EXPECT_EQ(run([](Bucket& b) { return b.firstKeys("p/"); }),
              std::vector<std::string>(keys.begin(), keys.begin() + 1000));

    const auto after = run([](Bucket& b) { return b.listPage("p/", "p/1049", std::nullopt, RetryPolicy{}); });
    EXPECT_EQ(Bucket::keys(after.objects), std::vector<std::string>(keys.begin() + 1050, keys.end()));
    EXPECT_FALSE(after.nextToken);

    EXPECT_TRUE(run([](Bucket& b) { return b.prefixExists("p/"); }));
    EXPECT_TRUE(run([](Bucket& b) { return b.prefixExists("other/"); }));
    EXPECT_FALSE(run([](Bucket& b) { return b.prefixExists("none/"); }));
}

TEST_F(BucketOnMoto, ListsRangesInParallelHandingEveryKeyOnce) {
    const auto keys = putMany("lib/", 1600);
    put("lib-other");
    std::multiset<std::string> seen;
    std::size_t pages = 0;
    run([&](Bucket& b) {
        return b.listRanges("lib/", {"lib/1550", "lib/0400", "lib/0400", "lib/1599", "lib/9"}, RetryPolicy{},
                            [&](const std::vector<ListedObject>& objects) {
                                ++pages;
                                for (const auto& object : objects) seen.insert(object.key);
                            });
    });
    EXPECT_EQ(seen, std::multiset<std::string>(keys.begin(), keys.end()));
    EXPECT_GE(pages, 6u); // (lib/0400, lib/1550] takes two pages
}

TEST_F(BucketOnMoto, DeletesInBatchesAndCopiesAndKeysWithEncodedCharactersSurvive) {
    auto keys = putMany("del/", 1001);
    EXPECT_EQ(run([&](Bucket& b) { return b.deleteObjects(keys); }), std::vector<DeleteFailure>{});
    EXPECT_TRUE(run([](Bucket& b) { return b.listKeys("del/"); }).empty());

    const std::string source = "old folder/100%41 a+b.mp4";
    put(source, "media");
    run([&](Bucket& b) { return b.copyObject(source, "new folder/100%41 a+b.mp4"); });
    EXPECT_EQ(run([](Bucket& b) { return b.getObject("new folder/100%41 a+b.mp4"); }), bytes("media"));
    EXPECT_EQ(run([](Bucket& b) { return b.listKeys("new folder/"); }),
              std::vector<std::string>{"new folder/100%41 a+b.mp4"});
}

TEST_F(BucketOnMoto, StoresAnObjectInPartsAndAbortsAnUpload) {
    QuarloTest::TempDir directory;
    const auto data = patternBytes(5 * 1024 * 1024 + 300'000, 2);
    writeFileAtomically(directory / "big.mp4", data);
    const std::uint64_t split = 5 * 1024 * 1024;
    const ObjectHeaders headers{"video/mp4", "public, max-age=31536000, immutable", {{"source", "big.mp4"}}};

    const auto upload = run([&](Bucket& b) { return b.createMultipart("v/big.mp4", headers); });
    EXPECT_EQ(upload.key, "v/big.mp4");
    EXPECT_FALSE(upload.uploadID.empty());
    const auto second =
        run([&](Bucket& b) { return b.uploadPart(upload, 2, RequestBody(directory / "big.mp4", split, data.size())); });
    const auto first =
        run([&](Bucket& b) { return b.uploadPart(upload, 1, RequestBody(directory / "big.mp4", 0, split)); });
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.etag.find('"'), std::string::npos);
    run([&](Bucket& b) { return b.completeMultipart(upload, {first, second}); });
    EXPECT_EQ(run([](Bucket& b) { return b.getObject("v/big.mp4"); }), data);
    const auto info = run([](Bucket& b) { return b.objectInfo("v/big.mp4"); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(info->metadata.at("source"), "big.mp4");

    const auto aborted =
        run([](Bucket& b) { return b.createMultipart("v/gone.mp4", ObjectHeaders::forMediaFile("gone.mp4")); });
    run([&](Bucket& b) { return b.uploadPart(aborted, 1, RequestBody::fromText("part")); });
    run([&](Bucket& b) { return b.abortMultipart(aborted); });
    EXPECT_THROW(run([&](Bucket& b) { return b.completeMultipart(aborted, {{1, "x"}}); }), QuarloError);
    EXPECT_FALSE(run([](Bucket& b) { return b.objectExists("v/gone.mp4"); }));
}

TEST_F(BucketOnMoto, AWrongSecretIsRefusedWithoutShowingIt) {
    const S3Credentials wrong{MotoServer::shared().accessKeyID(), "not-the-secret-at-all"};
    auto refused = bucketOnMoto(name, wrong);
    const Log::Capture log;
    try {
        runBlocking(refused->getObject("k"));
        ADD_FAILURE() << "a wrong secret was accepted";
    } catch (const QuarloError& error) {
        const auto* status = error.as<QuarloError::Status>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 403);
        EXPECT_NE(status->body.find("SignatureDoesNotMatch"), std::string::npos);
        // The user reads the refusal in words; the log keeps the request, the status and the
        // storage's code, and no secret.
        EXPECT_EQ(error.description().rfind("The storage refused access to the site\u2019s bucket.", 0), 0u)
            << error.description();
        EXPECT_EQ(error.description().find("403"), std::string::npos);
        const auto lines = log.texts("sites");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("GET \u201Ck\u201D: storage returned 403: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("(SignatureDoesNotMatch)"), std::string::npos) << lines[0];
        for (const std::string& text : {error.description(), lines[0]}) {
            EXPECT_EQ(text.find(wrong.secretAccessKey), std::string::npos);
            EXPECT_EQ(text.find(MotoServer::shared().secretAccessKey()), std::string::npos);
        }
    }
}
