// The uploader against moto's S3 server: real multipart uploads, read back and compared.
#include "foundation/quarlo_error.h"
#include "foundation/uploader.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/fault_proxy.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace QuarloCore;
using QuarloTest::FaultProxy;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

class UploaderOnMoto : public ::testing::Test {
protected:
    UploaderOnMoto() {
        auto& moto = MotoServer::shared();
        bucket = std::make_shared<Bucket>(
            BucketLocation{"account", moto.newBucket()}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        options.concurrency = 4;
        options.partSize = 5 * mib; // the smallest part the storage takes
        options.retryDelay = std::chrono::milliseconds(10);
    }

    // A file of `size` bytes that differ from part to part; its key is "v/" + name.
    UploadFile file(const std::string& name, std::uint64_t size) {
        const auto path = directory / name;
        Bytes data(size);
        for (std::uint64_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>((i * 7 + i / 4099 + name.size()) & 0xFF);
        writeFileAtomically(path, data);
        digests["v/" + name] = md5(data);
        return UploadFile{path, "v/" + name, ObjectHeaders{"video/mp4", "public, max-age=31536000, immutable", {}}};
    }

    void upload(std::vector<UploadFile> files, std::shared_ptr<RateLimiter> limiter = nullptr) {
        Uploader uploader(bucket, std::move(limiter), options, journal);
        runBlocking(uploader.uploadAll(std::move(files), counter));
    }

    // The multipart uploads the bucket still lists as open.
    std::size_t openUploads() {
        const auto answer = runBlocking([this]() -> Async<UrlResponse> {
            std::vector<SigV4::QueryItem> query{{"uploads", std::nullopt}};
            co_return co_await bucket->send({.method = "GET", .query = std::move(query)});
        });
        const std::string text = answer.text();
        std::size_t count = 0;
        for (auto at = text.find("<Upload>"); at != std::string::npos; at = text.find("<Upload>", at + 1)) ++count;
        return count;
    }
    std::optional<Bytes> object(const std::string& key) {
        return runBlocking([this, key]() { return bucket->getObject(key); });
    }
    std::size_t lines(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& line : journal->entries()) count += line.find(text) != std::string::npos;
        return count;
    }

    TempDir directory;
    std::shared_ptr<Bucket> bucket;
    UploadOptions options;
    std::shared_ptr<UploadJournal> journal = std::make_shared<UploadJournal>();
    std::shared_ptr<ByteCounter> counter = std::make_shared<ByteCounter>();
    std::map<std::string, Md5Digest> digests;
};

} // namespace

TEST_F(UploaderOnMoto, StoresEveryFileByteForByteSmallOnesWholeLargeOnesInParts) {
    const std::vector<UploadFile> files{file("empty.json", 0), file("poster.jpg", 10'000), file("exact.mp4", 5 * mib),
                                        file("one-more.mp4", 5 * mib + 1), file("long.mp4", 12 * mib + 12345)};
    upload(files);

    for (const auto& [key, digest] : digests) {
        const auto stored = object(key);
        ASSERT_TRUE(stored) << key;
        EXPECT_EQ(md5(*stored), digest) << key;
    }
    const auto info = runBlocking([this]() { return bucket->objectInfo("v/long.mp4"); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, static_cast<std::int64_t>(12 * mib + 12345));
    EXPECT_EQ(counter->value(), 10'000 + 5 * mib + 5 * mib + 1 + 12 * mib + 12345);
    // 3 whole objects, 2 + 3 parts.
    EXPECT_EQ(journal->storedRequests(), 8);
    EXPECT_EQ(lines("stored: "), 8u);
    EXPECT_EQ(lines("stored: " + uploadFileLabel(files[4].url) +
                    " part 3, attempt 1 of 6: 2109497 of 2109497 bytes given in "),
              1u);
    EXPECT_EQ(lines(", new connection, 127.0.0.1:" + std::to_string(MotoServer::shared().port()) + ", "), 8u);
    EXPECT_EQ(openUploads(), 0u);
}

TEST_F(UploaderOnMoto, ATransferThatFailsForGoodAbortsEveryOpenUpload) {
    // A directory has a size but cannot be read as a file.
    std::filesystem::create_directories(directory / "folder.mp4" / "inside");
    const UploadFile unreadable{directory / "folder.mp4", "v/folder.mp4", {}};
    options.concurrency = 1;
    EXPECT_THROW(upload({file("a.mp4", 11 * mib), file("b.mp4", 6 * mib), unreadable}),
                 std::filesystem::filesystem_error);

    EXPECT_EQ(openUploads(), 0u);
    EXPECT_FALSE(object("v/a.mp4"));
    EXPECT_FALSE(object("v/b.mp4"));
    EXPECT_EQ(lines("failed: " + uploadFileLabel(unreadable.url) + ", attempt 1 of 6: "), 1u);
    EXPECT_EQ(lines("NSPOSIXErrorDomain 21"), 1u);
}

// A process id that no running process has: a child that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return child;
}

TEST_F(UploaderOnMoto, AbortsTheRecordedUploadsOfARunThatEndedAndNoOthers) {
    const OpenUploadRecord record(directory / "sites" / "s1" / OpenUploadRecord::fileName);
    const auto open = [this](const std::string& key) {
        return runBlocking([this, key]() -> Async<MultipartUpload> {
            const MultipartUpload upload =
                co_await bucket->createMultipart(key, ObjectHeaders{"video/mp4", "no-cache", {}});
            co_await bucket->uploadPart(upload, 1, RequestBody{Bytes(5 * mib, 0x5A)});
            co_return upload;
        });
    };
    // A run that was killed: its two uploads hold parts and stay in its record.
    const MultipartUpload killedA = open("v/killed-a.mp4");
    const MultipartUpload killedB = open("v/killed-b.mp4");
    const pid_t ended = endedProcess();
    const std::string recorded = "{\"uploads\":[" + [&] {
        std::string entries;
        for (const auto& upload : {killedA, killedB}) {
            if (!entries.empty()) entries += ",";
            entries += "{\"account\":\"account\",\"bucket\":\"" + bucket->location().bucket + "\",\"key\":\"" +
                       upload.key + "\",\"process\":" + std::to_string(ended) + ",\"processStart\":1,\"uploadID\":\"" +
                       upload.uploadID + "\"}";
        }
        return entries;
    }() + "]}";
    std::filesystem::create_directories(record.file().parent_path());
    writeFileAtomically(record.file(), std::string_view(recorded));
    ASSERT_EQ(record.uploads().size(), 2u);
    // Another computer's upload, never recorded here, and one of a run of this computer that
    // still goes on (this process).
    const MultipartUpload elsewhere = open("v/elsewhere.mp4");
    const MultipartUpload running = open("v/running.mp4");
    record.add(bucket->location(), running);

    runBlocking(record.abortUnfinished(bucket));
    std::set<std::string> left;
    for (const auto& listed : runBlocking([this]() { return bucket->listMultipartUploads("v/"); }))
        left.insert(listed.upload.uploadID);
    EXPECT_EQ(left, (std::set<std::string>{elsewhere.uploadID, running.uploadID}));
    ASSERT_EQ(record.uploads().size(), 1u);
    EXPECT_EQ(record.uploads()[0].upload, running);

    // The uploader records what it opens only until it completes or aborts it.
    Uploader uploader(bucket, nullptr, options, journal);
    uploader.record = std::make_shared<const OpenUploadRecord>(record.file());
    runBlocking(uploader.uploadAll({file("done.mp4", 11 * mib)}, counter));
    std::filesystem::create_directories(directory / "folder.mp4" / "inside");
    EXPECT_THROW(runBlocking(uploader.uploadAll(
                     {file("failed.mp4", 6 * mib), UploadFile{directory / "folder.mp4", "v/folder.mp4", {}}}, counter)),
                 std::filesystem::filesystem_error);
    ASSERT_EQ(record.uploads().size(), 1u);
    EXPECT_EQ(record.uploads()[0].upload, running);
}

TEST_F(UploaderOnMoto, AnUploadThatCouldNotBeAbortedStaysRecordedForTheNextStart) {
    auto& moto = MotoServer::shared();
    FaultProxy proxy(moto.host(), moto.port());
    const auto proxied =
        std::make_shared<Bucket>(bucket->location(), S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
                                 UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), proxy.port(), false});
    proxy.failAfter(1); // the start gets through; the parts and the abort do not
    options.maxRetries = 1;
    Uploader uploader(proxied, nullptr, options, journal);
    const auto record = std::make_shared<const OpenUploadRecord>(directory / "site" / OpenUploadRecord::fileName);
    uploader.record = record;
    EXPECT_THROW(runBlocking(uploader.uploadAll({file("stuck.mp4", 6 * mib)}, counter)), QuarloError);

    const auto listed = runBlocking([this]() { return bucket->listMultipartUploads("v/"); });
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(record->uploads().size(), 1u);
    EXPECT_EQ(record->uploads()[0].upload, listed[0].upload);
    EXPECT_EQ(record->uploads()[0].bucket, bucket->location());
    EXPECT_EQ(record->uploads()[0].processID, ::getpid());
    runBlocking([this, upload = listed[0].upload]() { return bucket->abortMultipart(upload); });
}

TEST_F(UploaderOnMoto, AStartWhoseAnswerWasLostLeavesNoOpenUploadBehind) {
    auto& moto = MotoServer::shared();
    QuarloTest::FaultProxy proxy(moto.host(), moto.port());
    const std::string name = moto.newBucket();
    bucket = std::make_shared<Bucket>(
        BucketLocation{"account", name}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
        UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(proxy.port()), false});
    // An open upload of the same key from before this run stays.
    const MultipartUpload earlier =
        runBlocking(bucket->createMultipart("v/long.mp4", ObjectHeaders{"video/mp4", "no-cache", {}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    proxy.cutAnswers(1, [](const std::string& method, const std::string& target) {
        return method == "POST" && target.find("?uploads") != std::string::npos;
    });
    const UploadFile long_ = file("long.mp4", 11 * mib);
    upload({long_});

    EXPECT_EQ(md5(*object("v/long.mp4")), digests["v/long.mp4"]);
    const auto requests = proxy.requests();
    const auto creates = std::count_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.method == "POST" && request.target.find("?uploads") != std::string::npos;
    });
    EXPECT_EQ(creates, 3); // the earlier one, the lost one and the one used
    EXPECT_EQ(lines("failed: start of " + uploadFileLabel(long_.url) + ", attempt 1 of 6: "), 1u);
    EXPECT_EQ(lines("aborted an upload of v/long.mp4 whose start was not answered: "), 1u);
    const auto open = runBlocking(bucket->listMultipartUploads("v/"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].upload, earlier);
    EXPECT_TRUE(open[0].initiated);
}

TEST_F(UploaderOnMoto, AFileThatCannotBeFoundAbortsTheUploadsOpenedBeforeIt) {
    const UploadFile missing{directory / "missing.mp4", "v/missing.mp4", {}};
    EXPECT_THROW(upload({file("a.mp4", 6 * mib), file("b.mp4", 6 * mib), missing}), std::filesystem::filesystem_error);
    EXPECT_EQ(openUploads(), 0u);
    EXPECT_EQ(counter->value(), 0u);
}

TEST_F(UploaderOnMoto, KeepsToTheRateOfItsLimiter) {
    const std::uint64_t size = 3 * mib;
    const auto limiter = std::make_shared<RateLimiter>(1'000'000);
    const UploadFile media = file("limited.mp4", size);
    const auto started = std::chrono::steady_clock::now();
    upload({media}, limiter);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Half a second of data may go at once.
    const double expected = (static_cast<double>(size) - 500'000.0) / 1'000'000.0;
    EXPECT_GT(seconds, expected * 0.5);
    EXPECT_LT(seconds, expected * 3.0);
    EXPECT_EQ(md5(*object("v/limited.mp4")), digests["v/limited.mp4"]);
}

namespace {

// The uploader through a fault proxy that holds back the PUT of "v/sent.mp4" once it has come
// in whole, until the bucket has answered a DELETE.
class UploaderBehindAProxy : public UploaderOnMoto {
protected:
    UploaderBehindAProxy() {
        auto& moto = MotoServer::shared();
        proxied =
            std::make_shared<Bucket>(BucketLocation{"account", bucket->location().bucket},
                                     S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32, UrlSessionOptions{},
                                     StorageEndpoint{moto.scheme(), moto.host(), proxy.port(), false});
        options.concurrency = 2;
        proxy.holdBack(
            isPut("/v/sent.mp4"), [](const std::string& method, const std::string&) { return method == "DELETE"; },
            std::chrono::milliseconds(1500));
    }

    static FaultProxy::Selector isPut(std::string key) {
        return [key](const std::string& method, const std::string& target) {
            return method == "PUT" && target.ends_with(key);
        };
    }
    bool forwarded(const std::string& key) const {
        for (const auto& request : proxy.requests())
            if (request.forwarded && isPut(key)(request.method, request.target)) return true;
        return false;
    }

    FaultProxy proxy{MotoServer::shared().host(), MotoServer::shared().port()};
    std::shared_ptr<Bucket> proxied;
};

} // namespace

TEST_F(UploaderBehindAProxy, AFailureWaitsForTheAnswerOfARequestWhoseBodyWentWhole) {
    const std::vector<UploadFile> files{file("sent.mp4", 20'000), file("refused.mp4", 20'000)};
    proxy.failAfter(0, isPut("/v/refused.mp4"), 403);
    Uploader uploader(proxied, nullptr, options, journal);
    EXPECT_THROW(runBlocking(uploader.uploadAll(files, counter)), QuarloError);

    // A clean-up after the failed call: nothing of the call may land after it.
    runBlocking([this]() { return proxied->deleteObject("v/sent.mp4"); });
    for (int i = 0; i < 300 && !forwarded("/v/sent.mp4"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(forwarded("/v/sent.mp4"));
    EXPECT_FALSE(object("v/sent.mp4"));
    EXPECT_EQ(lines("stored: " + uploadFileLabel(files[0].url) + ", attempt 1 of 6: "), 1u);
}

TEST_F(UploaderBehindAProxy, TheCallersCancellationDoesNotWaitForAnAnswer) {
    const std::vector<UploadFile> files{file("sent.mp4", 20'000)};
    Uploader uploader(proxied, nullptr, options, journal);
    std::promise<Outcome<void>> ended;
    const TaskHandle task = spawn<void>(uploader.uploadAll(files, counter),
                                        [&ended](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
    ASSERT_TRUE(proxy.waitUntilHeld(std::chrono::seconds(10)));
    task.cancel();
    const Outcome<void> outcome = ended.get_future().get();

    EXPECT_TRUE(outcome.cancelled());
    EXPECT_FALSE(forwarded("/v/sent.mp4")); // still held: the call did not wait for it
    EXPECT_EQ(lines("cancelled: " + uploadFileLabel(files[0].url) + ", attempt 1 of 6: "), 1u);
}
