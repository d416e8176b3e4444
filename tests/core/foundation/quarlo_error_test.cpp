#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/status_detail.h"
#include "platform/log.h"
#include "platform/url_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace QuarloCore;

TEST(QuarloError, DescribesEveryCase) {
    const std::pair<QuarloError, std::string> cases[] = {
        {QuarloError::tool("ffmpeg", "exit status 1"), "ffmpeg failed: exit status 1"},
        {QuarloError::source("The file has no video track."), "The file has no video track."},
        {QuarloError::manifest("no segments"), "manifest: no segments"},
        // A storage failure is told in words; the code and what the storage said are for the logs.
        {QuarloError::status(403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"),
         "The storage refused access to the site\u2019s bucket. Check that this computer\u2019s R2 API Token is "
         "still valid, then try again."},
        {QuarloError::integrity("v/a.mp4", "BadDigest"),
         "The storage refused \u201Cv/a.mp4\u201D: the file did not arrive as it was sent. Try again."},
        {QuarloError::config("“x” is not a valid API URL"), "“x” is not a valid API URL"},
        {QuarloError::metadata("video.json is not readable"), "video.json is not readable"},
        {QuarloError::notDeleted({{"a", "AccessDenied", "no"}, {"b/c", "InternalError", "later"}}),
         "The storage did not delete 2 files: \u201Ca\u201D, \u201Cb/c\u201D."},
        {QuarloError::notDeleted({{"a", "AccessDenied", "no"}}), "The storage did not delete \u201Ca\u201D."},
        {QuarloError::notDeleted({{"a", "E", ""}, {"b", "E", ""}, {"c", "E", ""}, {"d", "E", ""}, {"e", "E", ""}}),
         "The storage did not delete 5 files: \u201Ca\u201D, \u201Cb\u201D, \u201Cc\u201D and 2 more."},
        {QuarloError::notDeleted({}), "The storage did not delete every file."},
        {QuarloError::conflict("site.json"), "site.json changed after it was read, or it exists already"},
        {QuarloError::download("example.com", 404), "The file is not on the server \u201Cexample.com\u201D."},
        {QuarloError::incompleteDownload("h", 10, 20),
         "The download from the server \u201Ch\u201D stopped before the end of the file. Try again."},
        {QuarloError::incompleteDownload("h", 18446744073709551615u, 0),
         "The download from the server \u201Ch\u201D is longer than the server announced. Try again."},
        {QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "Studio Mac"),
         "“Studio Mac” is running a bulk upload on this site. Start this run when that run ends. "
         "If that computer stopped, you can start this run after about 5 minutes."},
        {QuarloError::batchRunInProgress(BatchRunKind::vimeoSync, "Laptop"),
         "“Laptop” is running a Vimeo sync on this site. Start this run when that run ends. "
         "If that computer stopped, you can start this run after about 5 minutes."},
        {QuarloError::batchRunLost(),
         "Another run started on this site while this run could not report to the bucket, for example while this "
         "computer was asleep. So this run stopped. A later run continues with the videos that are left."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

// What the storage said is quoted for the logs by its S3 message and code, never by the raw body.
TEST(QuarloError, AStatusDetailQuotesTheStoragesMessageAndCode) {
    const std::pair<QuarloError, std::string> cases[] = {
        {QuarloError::status(503, "<?xml version=\"1.0\"?>\n<Error><Code>SlowDown</Code><Message>Please reduce your "
                                  "request rate &amp; retry.</Message><RequestId>1</RequestId></Error>"),
         "storage returned 503: Please reduce your request rate & retry. (SlowDown)"},
        {QuarloError::status(404, "<Error><Code>NoSuchKey</Code></Error>"), "storage returned 404: NoSuchKey"},
        {QuarloError::status(502, "<html><body><h1>Bad Gateway</h1></body></html>"),
         "storage returned 502: an unreadable answer"},
        {QuarloError::status(500, "Internal\nError"), "storage returned 500: Internal Error"},
        {QuarloError::status(500, std::string(300, 'x')), "storage returned 500: " + std::string(200, 'x') + "…"},
        {QuarloError::status(7, ""), "storage returned 7: "},
        // A megabyte of message is quoted by its beginning; its entities are read in one pass.
        {QuarloError::status(400, "<Error><Code>" + std::string(1 << 20, 'C') + "</Code><Message>" +
                                      std::string(300, 'm') + "</Message></Error>"),
         "storage returned 400: " + std::string(200, 'm') + "… (" + std::string(40, 'C') + "…)"},
        {QuarloError::status(
             400, "<Error><Code>E</Code><Message>" +
                      [] {
                          std::string entities;
                          for (int i = 0; i < 200000; ++i) entities += "&lt;";
                          return entities;
                      }() +
                      "</Message></Error>"),
         "storage returned 400: " + std::string(200, '<') + "… (E)"},
        {QuarloError::status(400, "<Error><Code>E</Code><Message>a &amp;lt; b &quot;c&apos;</Message></Error>"),
         "storage returned 400: a &lt; b \"c' (E)"},
    };
    for (const auto& [error, detail] : cases) EXPECT_EQ(statusDetail(*error.as<QuarloError::Status>()), detail);
}

// The words of a status failure name its cause and hold neither the status code nor the body.
TEST(QuarloError, AStatusFailureReadsInWords) {
    const std::string slowDown =
        "<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>";
    const std::tuple<int, std::string, std::string> cases[] = {
        {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>",
         "The storage refused access to the site\u2019s bucket."},
        {401, "", "The storage refused access to the site\u2019s bucket."},
        {403, "GET https://media.example.com/videos/a/master.m3u8", "The server refused access to the file."},
        {404, "<Error><Code>NoSuchBucket</Code></Error>", "The site\u2019s bucket does not exist in the storage."},
        {404, "<Error><Code>NoSuchKey</Code></Error>", "The file is not in the site\u2019s bucket."},
        {404, "GET https://media.example.com/videos/a/poster.jpg", "The file was not found."},
        {412, "<Error><Code>PreconditionFailed</Code></Error>", "The file changed while it was being written."},
        {503, slowDown, "The storage is busy. Try again later."},
        {400, slowDown, "The storage is busy. Try again later."},
        {500, "<Error><Code>InternalError</Code></Error>", "The storage had a problem"},
        {200, "list response has no KeyCount", "The storage returned an answer that cannot be read."},
        {400, "<Error><Code>InvalidArgument</Code></Error>", "The storage refused the request."},
    };
    for (const auto& [code, body, start] : cases) {
        const std::string text = QuarloError::status(code, body).description();
        EXPECT_EQ(text.rfind(start, 0), 0u) << code << " " << body << ": " << text;
        EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << text;
        EXPECT_EQ(text.find("https"), std::string::npos) << text;
        EXPECT_EQ(text.find('<'), std::string::npos) << text;
    }
}

// A rejected checksum and a failed download read in words: neither the status, nor the storage's
// code, nor the byte counts; the log keeps them.
TEST(QuarloError, ARejectedChecksumAndAFailedDownloadReadInWordsWithTheirDetailInTheLog) {
    struct Case {
        std::function<QuarloError()> make;
        std::string start;
        std::vector<std::string> hidden; // in the log, never in the words
    };
    const std::string badDigest = "<Error><Code>BadDigest</Code><Message>The Content-MD5 you specified did not "
                                  "match what was received.</Message></Error>";
    const Case cases[] = {
        {[&] { return QuarloError::integrity("videos/a/master.m3u8", badDigest); },
         "The storage refused \u201Cvideos/a/master.m3u8\u201D: the file did not arrive as it was sent.",
         {"BadDigest", "Content-MD5", "400"}},
        {[] { return QuarloError::download("player.vimeo.test", 403); },
         "The server \u201Cplayer.vimeo.test\u201D refused access to the file.",
         {"403"}},
        {[] { return QuarloError::download("player.vimeo.test", 401); },
         "The server \u201Cplayer.vimeo.test\u201D refused access to the file.",
         {"401"}},
        {[] { return QuarloError::download("media.example.test", 410); },
         "The file is not on the server \u201Cmedia.example.test\u201D.",
         {"410"}},
        {[] { return QuarloError::download("fonts.test", 429); },
         "The server \u201Cfonts.test\u201D is busy. Try again later.",
         {"429"}},
        {[] { return QuarloError::download("fonts.test", 502); },
         "The server \u201Cfonts.test\u201D had a problem and did not send the file.",
         {"502"}},
        {[] { return QuarloError::download("css.test", 400); },
         "The server \u201Ccss.test\u201D refused the download.",
         {"400"}},
        {[] { return QuarloError::download("css.test", 304); },
         "The server \u201Ccss.test\u201D did not send the file.",
         {"304"}},
        // An address without a host names no host.
        {[] { return QuarloError::download("the server", 403); }, "The server refused access to the file.", {"403"}},
        {[] { return QuarloError::incompleteDownload("player.vimeo.test", 1000, 52000); },
         "The download from the server \u201Cplayer.vimeo.test\u201D stopped before the end of the file.",
         {"1000", "52000"}},
    };
    for (const auto& c : cases) {
        const Log::Capture log;
        const QuarloError error = c.make();
        const std::string text = error.description();
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        EXPECT_EQ(text.find("HTTP"), std::string::npos) << text;
        EXPECT_EQ(text.find('<'), std::string::npos) << text;
        std::string logged;
        for (const auto& line : log.lines()) logged += line.text + "\n";
        for (const auto& detail : c.hidden) {
            EXPECT_EQ(text.find(detail), std::string::npos) << text;
            // The bucket logs the answer that it turns into a checksum rejection (its own test).
            if (!error.as<QuarloError::Integrity>())
                EXPECT_NE(logged.find(detail), std::string::npos) << detail << " not in the log: " << logged;
        }
    }
}

TEST(QuarloError, ThrownAndCaughtAsAStandardException) {
    try {
        throw QuarloError::conflict("k");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "k changed after it was read, or it exists already");
        const auto* error = dynamic_cast<const QuarloError*>(&e);
        ASSERT_NE(error, nullptr);
        ASSERT_NE(error->as<QuarloError::Conflict>(), nullptr);
        EXPECT_EQ(error->as<QuarloError::Conflict>()->key, "k");
        EXPECT_EQ(error->as<QuarloError::Status>(), nullptr);
    }
}

TEST(QuarloError, ComparedByCaseAndPayload) {
    // Same texts in different cases are different errors.
    EXPECT_NE(QuarloError::source("x"), QuarloError::config("x"));
    EXPECT_NE(QuarloError::config("x"), QuarloError::metadata("x"));
    EXPECT_EQ(QuarloError::status(404, "b"), QuarloError::status(404, "b"));
    EXPECT_NE(QuarloError::status(404, "b"), QuarloError::status(404, "c"));
    EXPECT_NE(QuarloError::status(404, "b"), QuarloError::status(500, "b"));
    EXPECT_NE(QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "m"),
              QuarloError::batchRunInProgress(BatchRunKind::vimeoSync, "m"));
    EXPECT_EQ(QuarloError::batchRunLost(), QuarloError::batchRunLost());

    // Delete failures element by element, in order, by all three fields.
    const DeleteFailure a{"a", "c", "m"};
    const DeleteFailure b{"b", "c", "m"};
    EXPECT_EQ(QuarloError::notDeleted({a, b}), QuarloError::notDeleted({a, b}));
    EXPECT_NE(QuarloError::notDeleted({a, b}), QuarloError::notDeleted({b, a}));
    EXPECT_NE(QuarloError::notDeleted({a}), QuarloError::notDeleted({a, a}));
    // The message is not described, but it is compared.
    EXPECT_EQ(QuarloError::notDeleted({{"a", "c", "one"}}).description(),
              QuarloError::notDeleted({{"a", "c", "two"}}).description());
    EXPECT_NE(QuarloError::notDeleted({{"a", "c", "one"}}), QuarloError::notDeleted({{"a", "c", "two"}}));
}

TEST(DeleteFailure, HashedByAllThreeFields) {
    const std::unordered_set<DeleteFailure> failures{
        {"k", "c", "m"}, {"k", "c", "m"}, {"k", "c", "other"}, {"k", "other", "m"}, {"other", "c", "m"}};
    EXPECT_EQ(failures.size(), 4u);
}

TEST(BatchRunKind, RawTextsRoundTrip) {
    EXPECT_EQ(toString(BatchRunKind::vimeoSync), "vimeo-sync");
    EXPECT_EQ(toString(BatchRunKind::bulkUpload), "bulk-upload");
    EXPECT_EQ(parseBatchRunKind("vimeo-sync"), BatchRunKind::vimeoSync);
    EXPECT_EQ(parseBatchRunKind("bulk-upload"), BatchRunKind::bulkUpload);
    EXPECT_EQ(parseBatchRunKind("bulkUpload"), std::nullopt);
    EXPECT_EQ(parseBatchRunKind(""), std::nullopt);
}

TEST(ErrorDescription, ANetworkFailureReadsInWordsWithoutItsCodeOrTheResolversDetail) {
    using Code = QuarloCore::UrlError::Code;
    const std::pair<Code, std::string> cases[] = {
        {Code::cannotFindHost, "A server with the specified host name could not be found."},
        {Code::notConnectedToInternet, "This computer is not connected to the Internet."},
        {Code::timedOut, "The request timed out."},
        {Code::cannotConnectToHost, "Could not connect to the server."},
        {Code::serverCertificateUntrusted, "The server\u2019s certificate is not valid"},
    };
    for (const auto& [code, start] : cases) {
        const QuarloCore::UrlError error(code, "Host not found (authoritative)");
        const std::string text = QuarloCore::errorDescription(std::make_exception_ptr(error));
        EXPECT_EQ(text.rfind(start, 0), 0u) << text;
        EXPECT_EQ(text.find("authoritative"), std::string::npos) << text;
        EXPECT_EQ(text.find('('), std::string::npos) << text;
        // The logs keep the code and the detail.
        EXPECT_NE(std::string(error.what()).find("Host not found"), std::string::npos);
    }
}
