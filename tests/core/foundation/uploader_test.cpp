// The uploader against an in-process storage stand-in that keeps objects and multipart uploads
// and can be told to fail, delay or record chosen requests.
#include "foundation/uploader.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/tasks.h"
#include "support/raw_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using QuarloTest::TempDir;
using ::testing::HasSubstr;

namespace {

std::string patternText(std::size_t count, unsigned seed) {
    std::string data(count, '\0');
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 31 + seed * 17 + i / 251) & 0xFF);
    return data;
}

bool hasQuery(const RecordedRequest& request, const std::string& name) { return request.query.count(name) > 0; }
std::string queryValue(const RecordedRequest& request, const std::string& name) {
    auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

bool isCreate(const RecordedRequest& r) { return r.method == "POST" && hasQuery(r, "uploads"); }
bool isComplete(const RecordedRequest& r) { return r.method == "POST" && hasQuery(r, "uploadId"); }
bool isAbort(const RecordedRequest& r) { return r.method == "DELETE" && hasQuery(r, "uploadId"); }
bool isPart(const RecordedRequest& r, int number = 0) {
    return r.method == "PUT" && hasQuery(r, "partNumber") &&
           (number == 0 || queryValue(r, "partNumber") == std::to_string(number));
}
bool isObjectPut(const RecordedRequest& r) { return r.method == "PUT" && !hasQuery(r, "partNumber"); }

StandInResponse errorAnswer(int status, const std::string& code) {
    return {status,
            {{"Content-Type", "application/xml"}},
            "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message>m</Message></Error>"};
}

// A bucket named "bucket" on a stand-in server with just enough of the storage API.
class FakeStorage {
public:
    // Called for every request before it is answered; an answer given replaces the normal one.
    using Fault = std::function<std::optional<StandInResponse>(const RecordedRequest&)>;

    FakeStorage() {
        for (const char* method : {"POST", "PUT", "DELETE", "GET"})
            server.route(method, "/bucket/.+", [this](const RecordedRequest& request) { return answer(request); });
    }

    void setFault(Fault fault) {
        std::lock_guard lock(mutex);
        fault_ = std::move(fault);
    }

    std::shared_ptr<Bucket> bucket() const {
        return std::make_shared<Bucket>(
            BucketLocation{"account", "bucket"}, S3Credentials{"AKID", "secret"}, 32, UrlSessionOptions{},
            StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(server.port()), false});
    }

    std::optional<std::string> object(const std::string& key) const {
        std::lock_guard lock(mutex);
        auto found = objects.find(key);
        if (found == objects.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::string> openUploadIDs() const {
        std::lock_guard lock(mutex);
        std::vector<std::string> ids;
        for (const auto& [id, upload] : uploads) ids.push_back(id);
        return ids;
    }
    // The part numbers of each completion, in the order sent.
    std::vector<std::vector<int>> completions() const {
        std::lock_guard lock(mutex);
        return completions_;
    }
    std::vector<RecordedRequest> requests(const std::function<bool(const RecordedRequest&)>& which) const {
        std::vector<RecordedRequest> chosen;
        for (const auto& request : server.requests())
            if (which(request)) chosen.push_back(request);
        return chosen;
    }

    StandInServer server;

private:
    struct Upload {
        std::string key;
        std::map<int, std::string> parts;
    };

    StandInResponse answer(const RecordedRequest& request) {
        Fault fault;
        {
            std::lock_guard lock(mutex);
            fault = fault_;
        }
        if (fault) {
            if (auto replaced = fault(request)) return *replaced;
        }
        const std::string key = request.path.substr(std::string("/bucket/").size());
        std::lock_guard lock(mutex);
        if (isCreate(request)) {
            const std::string id = "upload-" + std::to_string(++uploadCount);
            uploads[id] = Upload{key, {}};
            return {200,
                    {{"Content-Type", "application/xml"}},
                    "<InitiateMultipartUploadResult><Bucket>bucket</Bucket><Key>" + key + "</Key><UploadId>" + id +
                        "</UploadId></InitiateMultipartUploadResult>"};
        }
        if (isPart(request)) {
            auto upload = uploads.find(queryValue(request, "uploadId"));
            if (upload == uploads.end()) return errorAnswer(404, "NoSuchUpload");
            upload->second.parts[std::stoi(queryValue(request, "partNumber"))] = request.body;
            return {200, {{"ETag", "\"" + hexEncode(md5(request.body)) + "\""}}, ""};
        }
        if (isComplete(request)) {
            auto upload = uploads.find(queryValue(request, "uploadId"));
            if (upload == uploads.end()) return errorAnswer(404, "NoSuchUpload");
            std::vector<int> numbers;
            std::string assembled;
            static const std::regex partNumber("<PartNumber>([0-9]+)</PartNumber>");
            for (auto it = std::sregex_iterator(request.body.begin(), request.body.end(), partNumber);
                 it != std::sregex_iterator(); ++it) {
                const int number = std::stoi((*it)[1]);
                numbers.push_back(number);
                assembled += upload->second.parts.at(number);
            }
            completions_.push_back(numbers);
            objects[upload->second.key] = assembled;
            uploads.erase(upload);
            return {200, {{"Content-Type", "application/xml"}}, "<CompleteMultipartUploadResult/>"};
        }
        if (isAbort(request)) {
            uploads.erase(queryValue(request, "uploadId"));
            return {204, {}, ""};
        }
        if (request.method == "PUT") {
            objects[key] = request.body;
            return {200, {{"ETag", "\"" + hexEncode(md5(request.body)) + "\""}}, ""};
        }
        if (request.method == "GET" || request.method == "HEAD") {
            auto found = objects.find(key);
            if (found == objects.end()) return errorAnswer(404, "NoSuchKey");
            return {200, {}, found->second};
        }
        return errorAnswer(400, "InvalidRequest");
    }

    mutable std::mutex mutex;
    Fault fault_;
    std::map<std::string, std::string> objects;
    std::map<std::string, Upload> uploads;
    std::vector<std::vector<int>> completions_;
    int uploadCount = 0;
};

UploadOptions testOptions(std::uint64_t partSize, int concurrency = 4, int maxRetries = 5) {
    UploadOptions options;
    options.concurrency = concurrency;
    options.partSize = partSize;
    options.maxRetries = maxRetries;
    options.retryDelay = std::chrono::milliseconds(1);
    return options;
}

class UploaderTest : public ::testing::Test {
protected:
    // Writes a file "media/<name>" of `size` pattern bytes; its key is "video/<name>".
    UploadFile file(const std::string& name, std::size_t size, unsigned seed = 1) {
        std::filesystem::create_directories(directory / "media");
        const auto path = directory / "media" / name;
        const std::string content = patternText(size, seed);
        writeFileAtomically(path, content);
        contents["video/" + name] = content;
        return UploadFile{path, "video/" + name, ObjectHeaders{"video/mp4", "public, max-age=60", {}}};
    }

    void upload(std::vector<UploadFile> files, UploadOptions options) {
        Uploader uploader(storage.bucket(), nullptr, options, journal);
        runBlocking(uploader.uploadAll(std::move(files), counter));
    }
    std::exception_ptr failedUpload(std::vector<UploadFile> files, UploadOptions options) {
        try {
            upload(std::move(files), options);
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the upload succeeded";
        return nullptr;
    }
    std::vector<std::string> lines(const std::string& start) const {
        std::vector<std::string> chosen;
        for (const auto& line : journal->entries())
            if (line.find(start) != std::string::npos) chosen.push_back(line);
        return chosen;
    }

    TempDir directory;
    FakeStorage storage;
    std::shared_ptr<UploadJournal> journal = std::make_shared<UploadJournal>();
    std::shared_ptr<ByteCounter> counter = std::make_shared<ByteCounter>();
    std::map<std::string, std::string> contents;
};

int statusOf(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status ? status->code : -1;
}

} // namespace

TEST(UploaderPlanning, SplitsFilesLargerThanThePartSizeIntoCeilingParts) {
    using R = Uploader::PartRange;
    const std::uint64_t mib = 1024 * 1024;
    const struct {
        std::uint64_t size, partSize;
        std::vector<R> ranges;
    } cases[] = {
        {0, 100, {{0, 0}}},
        {100, 100, {{0, 100}}},
        {101, 100, {{0, 100}, {100, 101}}},
        {10, 3, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {300, 100, {{0, 100}, {100, 200}, {200, 300}}},
        {12 * mib, 5 * mib, {{0, 5 * mib}, {5 * mib, 10 * mib}, {10 * mib, 12 * mib}}},
        {2, 1, {{0, 1}, {1, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Uploader::partRanges(c.size, c.partSize), c.ranges) << c.size << " / " << c.partSize;
        EXPECT_EQ(Uploader::goesMultipart(c.size, c.partSize), c.ranges.size() > 1) << c.size;
    }
}

TEST_F(UploaderTest, AnEmptyListSendsNothing) {
    upload({}, testOptions(100));
    EXPECT_TRUE(storage.server.requests().empty());
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(UploaderTest, StoresSmallFilesWholeAndLargerOnesInPartsCompletedInOrder) {
    std::vector<UploadFile> files{file("empty.mp4", 0), file("exact.mp4", 1000), file("one-more.mp4", 1001),
                                  file("odd.mp4", 2500, 2)};
    upload(files, testOptions(1000));

    for (const auto& [key, content] : contents) EXPECT_EQ(storage.object(key), content) << key;
    EXPECT_EQ(storage.requests(isObjectPut).size(), 2u);
    EXPECT_EQ(storage.requests(isCreate).size(), 2u);
    const auto parts = storage.requests([](const RecordedRequest& r) { return isPart(r); });
    ASSERT_EQ(parts.size(), 5u); // 1000 + 1, and 1000 + 1000 + 500
    std::multiset<std::size_t> partSizes;
    for (const auto& part : parts) partSizes.insert(part.body.size());
    EXPECT_EQ(partSizes, (std::multiset<std::size_t>{1, 500, 1000, 1000, 1000}));
    EXPECT_EQ(storage.completions(), (std::vector<std::vector<int>>{{1, 2}, {1, 2, 3}}));
    EXPECT_TRUE(storage.openUploadIDs().empty());
    // Every multipart upload is opened before the first byte goes.
    std::vector<std::string> order;
    for (const auto& request : storage.server.requests())
        order.push_back(isCreate(request) ? "create" : request.method);
    EXPECT_EQ(std::find(order.begin(), order.end(), "PUT") - order.begin(), 2) << ::testing::PrintToString(order);

    EXPECT_EQ(counter->value(), 0u + 1000 + 1001 + 2500);
    EXPECT_EQ(journal->storedRequests(), 7);
    EXPECT_EQ(journal->failedAttempts(), 0);
    // One line per stored request; none for the starts and completions.
    EXPECT_EQ(lines("stored: ").size(), 7u);
    EXPECT_EQ(journal->entries().size(), 7u);
    EXPECT_EQ(lines("stored: media/odd.mp4 part 3, attempt 1 of 6: 500 of 500 bytes given in ").size(), 1u);
    EXPECT_EQ(lines("stored: media/empty.mp4, attempt 1 of 6: 0 of 0 bytes given in ").size(), 1u);
    // The whole-object PUT carries the file's headers.
    const auto puts = storage.requests(isObjectPut);
    EXPECT_EQ(puts.front().header("content-type"), "video/mp4");
    EXPECT_EQ(puts.front().header("cache-control"), "public, max-age=60");
}

TEST_F(UploaderTest, KeepsAtMostTheConcurrencyOfTransfersInFlight) {
    for (const auto& [concurrency, expected] : {std::pair{0, 1}, {1, 1}, {3, 3}}) {
        std::atomic<int> inFlight{0}, most{0};
        storage.setFault([&](const RecordedRequest& request) -> std::optional<StandInResponse> {
            if (request.method != "PUT") return std::nullopt;
            const int now = ++inFlight;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            --inFlight;
            return std::nullopt;
        });
        upload({file("a.mp4", 3000), file("b.mp4", 50), file("c.mp4", 2500)}, testOptions(1000, concurrency));
        EXPECT_EQ(most.load(), expected) << "concurrency " << concurrency;
    }
}

TEST_F(UploaderTest, RetriesAFailedPartAloneAndTakesBackItsBytes) {
    std::atomic<int> failures{0};
    storage.setFault([&](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isPart(request, 2) && failures++ < 2) return errorAnswer(503, "SlowDown");
        return std::nullopt;
    });
    upload({file("clip.mp4", 2500)}, testOptions(1000));

    EXPECT_EQ(storage.object("video/clip.mp4"), contents["video/clip.mp4"]);
    EXPECT_EQ(counter->value(), 2500u);
    EXPECT_EQ(storage.requests([](const RecordedRequest& r) { return isPart(r, 1); }).size(), 1u);
    EXPECT_EQ(storage.requests([](const RecordedRequest& r) { return isPart(r, 2); }).size(), 3u);
    const auto failed = lines("failed: ");
    ASSERT_EQ(failed.size(), 2u);
    const std::string port = std::to_string(storage.server.port());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto& line = failed[attempt - 1];
        EXPECT_THAT(line, HasSubstr("failed: media/clip.mp4 part 2, attempt " + std::to_string(attempt) +
                                    " of 6: 1000 of 1000 bytes given in "));
        // The connection facts of the attempt, then the storage error.
        EXPECT_THAT(line, HasSubstr(" s, http/1.1, "));
        EXPECT_THAT(line, HasSubstr(", 127.0.0.1:" + port + ", 1000 body bytes sent: HTTP 503 SlowDown"));
    }
    EXPECT_EQ(lines("stored: media/clip.mp4 part 2, attempt 3 of 6: 1000 of 1000 bytes given in ").size(), 1u);
    EXPECT_EQ(journal->failedAttempts(), 2);
    EXPECT_EQ(journal->storedRequests(), 3);
}

TEST_F(UploaderTest, TellsNewFromReusedConnectionsInItsLines) {
    upload({file("a.mp4", 10), file("b.mp4", 10), file("c.mp4", 10)}, testOptions(1000, 1));
    EXPECT_EQ(lines(", new connection, 127.0.0.1:").size(), 1u);
    EXPECT_EQ(lines(", reused connection, 127.0.0.1:").size(), 2u);
}

TEST_F(UploaderTest, WithoutRetriesTriesOnceAndAbortsTheOpenUpload) {
    storage.setFault([](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isPart(request, 1)) return errorAnswer(500, "InternalError");
        return std::nullopt;
    });
    const auto error = failedUpload({file("clip.mp4", 1500)}, testOptions(1000, 1, 0));
    EXPECT_EQ(statusOf(error), 500);
    EXPECT_EQ(storage.requests([](const RecordedRequest& r) { return isPart(r, 1); }).size(), 1u);
    EXPECT_THAT(lines("failed: ").at(0), HasSubstr("failed: media/clip.mp4 part 1, attempt 1 of 1: "));
    EXPECT_EQ(storage.requests(isAbort).size(), 1u);
    EXPECT_TRUE(storage.openUploadIDs().empty());
    EXPECT_EQ(counter->value(), 0u);
}

TEST_F(UploaderTest, APartThatFailsForGoodAbortsEveryOpenUpload) {
    storage.setFault([](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isPart(request) && request.path.find("second") != std::string::npos)
            return errorAnswer(403, "AccessDenied");
        return std::nullopt;
    });
    const auto error =
        failedUpload({file("first.mp4", 1500), file("second.mp4", 1500), file("small.mp4", 10)}, testOptions(1000, 1));
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_EQ(storage.requests(isAbort).size(), 2u);
    EXPECT_TRUE(storage.openUploadIDs().empty());
    EXPECT_TRUE(storage.requests(isComplete).empty());
    // A failure that is not transient is not tried again; the file after it is not started.
    EXPECT_EQ(lines("failed: media/second.mp4 part 1, attempt 1 of 6").size(), 1u);
    EXPECT_TRUE(storage.requests(isObjectPut).empty());
}

TEST_F(UploaderTest, ARejectedChecksumOfAWholeObjectIsRetried) {
    std::atomic<int> rejected{0};
    storage.setFault([&](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isObjectPut(request) && rejected++ == 0) return errorAnswer(400, "BadDigest");
        return std::nullopt;
    });
    upload({file("poster.jpg", 100)}, testOptions(1000));
    EXPECT_EQ(storage.object("video/poster.jpg"), contents["video/poster.jpg"]);
    ASSERT_EQ(lines("failed: ").size(), 1u);
    EXPECT_THAT(lines("failed: ")[0], HasSubstr(": storage rejected a checksum"));
    // Every attempt sends the digest of the whole file.
    for (const auto& put : storage.requests(isObjectPut))
        EXPECT_EQ(put.header("content-md5"), base64Encode(md5(contents["video/poster.jpg"])));
}

TEST_F(UploaderTest, CompletesInAscendingPartOrderWhateverOrderThePartsEnded) {
    storage.setFault([](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isPart(request, 1)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::nullopt;
    });
    upload({file("clip.mp4", 3500)}, testOptions(1000, 4));
    const auto stored = lines("stored: ");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_THAT(stored.back(), HasSubstr("part 1,"));
    EXPECT_EQ(storage.completions(), (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
    EXPECT_EQ(storage.object("video/clip.mp4"), contents["video/clip.mp4"]);
}

TEST_F(UploaderTest, ALostCompletionCountsWhenTheObjectExists) {
    // The first try fails with `first`; later tries are told there is no such upload.
    const struct {
        const char* name;
        StandInResponse first;
        bool objectExists;
        int expectedStatus; // 0: success
        std::size_t expectedHeads;
    } cases[] = {
        {"404 at once", errorAnswer(404, "NoSuchUpload"), true, 404, 0},
        {"503, then 404, object there", errorAnswer(503, "SlowDown"), true, 0, 1},
        {"503, then 404, no object", errorAnswer(503, "SlowDown"), false, 404, 1},
    };
    for (const auto& c : cases) {
        FakeStorage fresh;
        std::atomic<int> tries{0};
        fresh.setFault([&](const RecordedRequest& request) -> std::optional<StandInResponse> {
            if (isComplete(request)) return ++tries == 1 ? c.first : errorAnswer(404, "NoSuchUpload");
            if (request.method == "HEAD") return StandInResponse{c.objectExists ? 200 : 404, {}, ""};
            return std::nullopt;
        });
        Uploader uploader(fresh.bucket(), nullptr, testOptions(1000), journal);
        std::exception_ptr error;
        try {
            runBlocking(uploader.uploadAll({file("clip.mp4", 1500)}, counter));
        } catch (...) {
            error = std::current_exception();
        }
        if (c.expectedStatus == 0)
            EXPECT_FALSE(error) << c.name;
        else
            EXPECT_EQ(statusOf(error), c.expectedStatus) << c.name;
        EXPECT_EQ(fresh.requests([](const RecordedRequest& r) { return r.method == "HEAD"; }).size(), c.expectedHeads)
            << c.name;
        EXPECT_EQ(fresh.requests(isAbort).size(), c.expectedStatus == 0 ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(lines("failed: finish of media/clip.mp4, attempt 1 of 6: HTTP 404 NoSuchUpload").size(), 1u);
    EXPECT_EQ(lines("failed: finish of media/clip.mp4, attempt 1 of 6: HTTP 503 SlowDown").size(), 2u);
    EXPECT_EQ(lines("failed: finish of media/clip.mp4, attempt 2 of 6: HTTP 404 NoSuchUpload").size(), 1u);
}

TEST_F(UploaderTest, WhenTheSecondCompletionFailsBothUploadsAreAbortedAndTheFirstObjectStays) {
    storage.setFault([](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isComplete(request) && request.path.find("second") != std::string::npos)
            return errorAnswer(400, "InvalidPart");
        return std::nullopt;
    });
    const auto error = failedUpload({file("first.mp4", 1500), file("second.mp4", 1500)}, testOptions(1000));
    EXPECT_EQ(statusOf(error), 400);
    EXPECT_EQ(storage.requests(isAbort).size(), 2u);
    EXPECT_EQ(storage.object("video/first.mp4"), contents["video/first.mp4"]);
    EXPECT_FALSE(storage.object("video/second.mp4"));
    EXPECT_TRUE(storage.openUploadIDs().empty());
}

TEST_F(UploaderTest, AStartThatFailsForGoodAbortsTheUploadsOpenedSoFar) {
    storage.setFault([](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (isCreate(request) && request.path.find("second") != std::string::npos) return errorAnswer(503, "SlowDown");
        return std::nullopt;
    });
    const auto error = failedUpload({file("first.mp4", 1500), file("second.mp4", 1500)}, testOptions(1000, 4, 2));
    EXPECT_EQ(statusOf(error), 503);
    const auto failed = lines("failed: start of media/second.mp4, attempt ");
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_THAT(failed[2], HasSubstr("failed: start of media/second.mp4, attempt 3 of 3: HTTP 503 SlowDown"));
    EXPECT_EQ(journal->failedAttempts(), 3);
    EXPECT_EQ(storage.requests(isAbort).size(), 1u);
    EXPECT_TRUE(storage.requests([](const RecordedRequest& r) { return r.method == "PUT"; }).empty());
}

TEST_F(UploaderTest, LinesOfAttemptsLostInTransportTellTheirConnection) {
    // The first connection is cut after a little of the body, the second after the whole
    // body, before any answer (a stalled answer is the HTTP client's own test: the bucket
    // waits a minute).
    constexpr std::size_t size = 8 * 1024 * 1024;
    std::atomic<int> connections{0};
    QuarloTest::RawServer server([&connections](QuarloTest::RawConnection& connection) {
        if (!connection.readHead()) return;
        connection.read(connections++ == 0 ? 1000 : size);
    });
    const auto bucket =
        std::make_shared<Bucket>(BucketLocation{"account", "bucket"}, S3Credentials{"AKID", "secret"}, 32,
                                 UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", server.port(), false});
    Uploader uploader(bucket, nullptr, testOptions(64 * 1024 * 1024, 1, 1), journal);
    EXPECT_THROW(runBlocking(uploader.uploadAll({file("clip.mp4", size)}, counter)), UrlError);

    const auto failed = lines("failed: ");
    ASSERT_EQ(failed.size(), 2u);
    const std::string connection = "http/1.1, new connection, 127.0.0.1:" + std::to_string(server.port()) + ", ";
    EXPECT_THAT(failed[0], HasSubstr("failed: media/clip.mp4, attempt 1 of 2: "));
    EXPECT_THAT(failed[0], HasSubstr(connection));
    EXPECT_THAT(failed[0], HasSubstr("body bytes sent: NSURLErrorDomain -1005"));
    EXPECT_THAT(failed[1], HasSubstr("failed: media/clip.mp4, attempt 2 of 2: "));
    EXPECT_THAT(failed[1], HasSubstr(connection + std::to_string(size) + " body bytes sent: NSURLErrorDomain -1005"));
    // The cut attempt sent part of its body.
    std::smatch sent;
    ASSERT_TRUE(std::regex_search(failed[0], sent, std::regex(", ([0-9]+) body bytes sent: ")));
    EXPECT_GE(std::stoull(sent[1]), 1000u);
    EXPECT_LT(std::stoull(sent[1]), size);
}

TEST_F(UploaderTest, AFileWithoutAttributesEndsTheCallWithoutAJournalLine) {
    const auto error = failedUpload(
        {file("first.mp4", 1500), UploadFile{directory / "missing.mp4", "video/missing.mp4", {}}}, testOptions(1000));
    EXPECT_THROW(std::rethrow_exception(error), std::filesystem::filesystem_error);
    EXPECT_EQ(storage.requests(isAbort).size(), 1u);
    EXPECT_TRUE(storage.openUploadIDs().empty());
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(UploaderTest, CancellingStopsEveryTransferAbortsAndRetriesNothing) {
    std::atomic<int> puts{0};
    storage.setFault([&](const RecordedRequest& request) -> std::optional<StandInResponse> {
        if (request.method == "PUT") {
            ++puts;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return std::nullopt;
    });
    Uploader uploader(storage.bucket(), nullptr, testOptions(1000, 2), journal);
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Outcome<void>> result;
    auto task = spawn<void>(uploader.uploadAll({file("a.mp4", 3000), file("b.mp4", 3000)}, counter),
                            [&](Outcome<void> outcome) {
                                std::lock_guard lock(mutex);
                                result = std::move(outcome);
                                ended.notify_one();
                            });
    while (puts.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto cancelledAt = std::chrono::steady_clock::now();
    task.cancel();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return result.has_value(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
    EXPECT_TRUE(result->cancelled());
    EXPECT_EQ(lines("cancelled: ").size(), 2u);
    EXPECT_TRUE(lines("failed: ").empty());
    EXPECT_EQ(journal->failedAttempts(), 0);
    EXPECT_EQ(storage.requests(isAbort).size(), 2u);
    EXPECT_EQ(counter->value(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(puts.load(), 2) << "no transfer was started or retried after the cancellation";
}

TEST(OpenUploadRecord, AFileThatIsNoRecordIsKeptAsideAndNamedInTheLog) {
    const struct {
        const char* what;
        std::string text;
        bool readFirst; // read before the next write
    } cases[] = {
        {"not JSON", "{\"uploads\":[{\"account\":\"a\",\"bucket\"", false},
        {"an entry without its fields", R"({"uploads":[{"key":"v/a.mp4"}]})", false},
        {"no uploads list", "[1, 2]", true},
    };
    const BucketLocation location{"account", "media"};
    const MultipartUpload upload{"v/new.mp4", "id-new"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const OpenUploadRecord record(dir / "site" / OpenUploadRecord::fileName);
        std::filesystem::create_directories(record.file().parent_path());
        writeFileAtomically(record.file(), std::string_view(c.text));

        Log::Capture log;
        if (c.readFirst) EXPECT_TRUE(record.uploads().empty());
        record.add(location, upload);
        ASSERT_EQ(record.uploads().size(), 1u);
        EXPECT_EQ(record.uploads()[0].upload, upload);

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(record.file().parent_path()))
            if (entry.path().filename().string().starts_with("open-uploads.json.unreadable-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readTextFile(aside[0]), c.text);
        const auto lines = log.texts("upload");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("it is kept as " + aside[0].string() +
                                                     " and its uploads are not aborted") != std::string::npos;
                                }),
                  1);
    }
}
