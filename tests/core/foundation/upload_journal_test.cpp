#include "foundation/quarlo_error.h"
#include "foundation/request_body.h"
#include "foundation/upload_journal.h"
#include "platform/log.h"
#include "platform/url_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

using namespace QuarloCore;
using ::testing::ElementsAre;

namespace {

template <class E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

RequestTransport transport(std::optional<std::string> protocol, bool reused, bool proxy,
                           std::optional<std::string> remote, std::int64_t sent) {
    RequestTransport t;
    t.protocolName = std::move(protocol);
    t.isReusedConnection = reused;
    t.isProxyConnection = proxy;
    t.remote = std::move(remote);
    t.bodyBytesSent = sent;
    return t;
}

} // namespace

TEST(UploadJournal, StampsEachLineWithTheSecondsSinceItsStartAndKeepsTheNewest300) {
    UploadJournal journal;
    for (int i = 1; i <= 301; ++i) journal.record("line " + std::to_string(i));
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries.front(), "    0.0 s line 2");
    EXPECT_EQ(entries.back(), "    0.0 s line 301");
}

TEST(UploadJournal, DescribesUploadErrorsInOneLine) {
    const struct {
        std::exception_ptr error;
        std::string text;
    } cases[] = {
        {error(QuarloError::integrity("a/b", "<Code>BadDigest</Code>")), "storage rejected a checksum"},
        {error(QuarloError::status(503, "<Error><Code>SlowDown</Code><Message>m</Message></Error>")),
         "HTTP 503 SlowDown"},
        {error(QuarloError::status(500, "<Error><Message>m</Message></Error>")), "HTTP 500"},
        {error(QuarloError::status(404, "")), "HTTP 404"},
        {error(QuarloError::status(400, "<Code>Unclosed")), "HTTP 400"},
        {error(QuarloError::status(403, "<Code>A&amp;B</Code>")), "HTTP 403 A&amp;B"},
        {error(UrlError(UrlError::Code::timedOut)), "NSURLErrorDomain -1001"},
        {error(UrlError(UrlError::Code::networkConnectionLost, "Connection reset by peer")),
         "NSURLErrorDomain -1005, underlying Connection reset by peer"},
        {error(FileReadError("/x/y", "The file is shorter than planned.")), "NSCocoaErrorDomain 259"},
        {error(std::filesystem::filesystem_error("cannot open", "/x", std::error_code(ENOENT, std::system_category()))),
         "NSPOSIXErrorDomain 2"},
        {error(QuarloError::conflict("k")), "QuarloCore.QuarloError 8"},
        {error(CancellationError()), "QuarloCore.CancellationError 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadJournal::describe(c.error), c.text);
}

TEST(UploadJournal, CountsAndLogsFailedAttemptsAndTheStop) {
    Log::Capture capture;
    UploadJournal journal;
    for (int i = 0; i < 7; ++i) journal.countStoredRequest();
    journal.countFailedAttempt();
    UploadAttemptReport report;
    report.file = "a/b.m4s";
    report.attempt = 1;
    report.attemptLimit = 6;
    report.bodyBytes = 100;
    journal.attemptFailed(report, error(QuarloError::status(503, "")));
    journal.stopped(error(QuarloError::status(500, "")));

    EXPECT_EQ(journal.storedRequests(), 7);
    EXPECT_EQ(journal.failedAttempts(), 2);
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].substr(10), "failed: a/b.m4s, attempt 1 of 6: 0 of 100 bytes given in 0.0 s: HTTP 503");
    EXPECT_EQ(entries[1].substr(10), "upload stopped: 7 requests stored, 2 attempts failed: HTTP 500");
    EXPECT_THAT(capture.lines(), ElementsAre(LogLine{"upload", LogLevel::error, entries[0].substr(10)},
                                             LogLine{"upload", LogLevel::error, entries[1].substr(10)}));
}

TEST(UploadJournal, LogsNoticesAndErrorsInTheUploadCategory) {
    Log::Capture capture;
    logUploadNotice("stored: x");
    logUploadError("failed: y");
    EXPECT_THAT(capture.lines(), ElementsAre(LogLine{"upload", LogLevel::notice, "stored: x"},
                                             LogLine{"upload", LogLevel::error, "failed: y"}));
}

TEST(UploadAttemptReport, ReadsAsOneLine) {
    UploadAttemptReport plain{"a/b.m4s", std::nullopt, 1, 6, 100, 0, 0.04, std::nullopt};
    EXPECT_EQ(plain.description(), "a/b.m4s, attempt 1 of 6: 0 of 100 bytes given in 0.0 s");

    UploadAttemptReport part{"stream_1/chunk-0004.mp4",
                             3,
                             2,
                             6,
                             33554432,
                             1048576,
                             2.04,
                             transport("http/1.1", true, false, "10.0.0.1:443", 1048576)};
    EXPECT_EQ(part.description(), "stream_1/chunk-0004.mp4 part 3, attempt 2 of 6: 1048576 of 33554432 bytes given in "
                                  "2.0 s, http/1.1, reused connection, 10.0.0.1:443, 1048576 body bytes sent");
}

TEST(UploadAttemptMeter, KeepsTheLastTransportAndCountsGivenBytes) {
    UploadAttemptMeter meter;
    EXPECT_FALSE(meter.storedTransport());
    meter.givenBytes.add(10);
    meter.givenBytes.add(5);
    meter.givenBytes.add(-3);
    meter.storeTransport(transport("h2", false, false, std::nullopt, 1));
    meter.storeTransport(transport("http/1.1", true, false, std::nullopt, 2));
    EXPECT_EQ(meter.givenBytes.value(), 12u);
    EXPECT_EQ(meter.storedTransport(), transport("http/1.1", true, false, std::nullopt, 2));
}

TEST(UploadFileLabel, IsTheLastTwoComponentsOfThePath) {
    EXPECT_EQ(uploadFileLabel("/work/folder/stream_1/chunk-0004.mp4"), "stream_1/chunk-0004.mp4");
    EXPECT_EQ(uploadFileLabel("/poster.jpg"), "poster.jpg");
    EXPECT_EQ(uploadFileLabel("relative/a/b"), "a/b");
}
