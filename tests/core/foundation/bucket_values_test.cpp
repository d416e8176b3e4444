#include "foundation/bucket_types.h"
#include "foundation/request_transport.h"
#include "foundation/text_reading.h"
#include "platform/url_session.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using Headers = std::map<std::string, std::string>;

TEST(ObjectHeaders, PresetsCarryTheirTypesAndCachingWithoutMetadata) {
    const std::tuple<ObjectHeaders, std::string, std::string> cases[] = {
        {ObjectHeaders::immutableJPEG(), "image/jpeg", "public, max-age=31536000, immutable"},
        {ObjectHeaders::posterJPEG(), "image/jpeg", "public, max-age=300, s-maxage=86400"},
        {ObjectHeaders::noCacheJSON(), "application/json", "no-cache"},
    };
    for (const auto& [headers, type, caching] : cases) {
        EXPECT_EQ(headers.contentType, type);
        EXPECT_EQ(headers.cacheControl, caching);
        EXPECT_TRUE(headers.metadata.empty());
    }
}

TEST(ObjectHeaders, MediaFilesAreTypedByTheExactEndingOfTheirName) {
    const std::string immutable = "public, max-age=31536000, immutable";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"master.m3u8", "application/vnd.apple.mpegurl", "public, max-age=300"},
        {"manifest.mpd", "application/dash+xml", "public, max-age=300"},
        {"en.vtt", "text/vtt; charset=utf-8", immutable},
        {"a_1.m4s", "audio/mp4", immutable},
        {"a_1.m3u8", "application/vnd.apple.mpegurl", "public, max-age=300"},
        {"MASTER.M3U8", "video/mp4", immutable},
        {"chunk-0001.mp4", "video/mp4", immutable},
        {"A_1.m4s", "video/mp4", immutable},
    };
    for (const auto& [name, type, caching] : cases) {
        const auto headers = ObjectHeaders::forMediaFile(name);
        EXPECT_EQ(headers.contentType, type) << name;
        EXPECT_EQ(headers.cacheControl, caching) << name;
    }
}

TEST(ObjectHeaders, RequestHeadersSendMetadataUnderLowerCaseNames) {
    const ObjectHeaders headers{"video/mp4", "no-cache", {{"Title", "A"}, {"source-file", "b.mov"}}};
    EXPECT_EQ(headers.requestHeaders(), (Headers{{"content-type", "video/mp4"},
                                                 {"cache-control", "no-cache"},
                                                 {"x-amz-meta-title", "A"},
                                                 {"x-amz-meta-source-file", "b.mov"}}));
}

TEST(WriteCondition, BecomesIfMatchOrIfNoneMatch) {
    EXPECT_EQ(WriteCondition::unchanged("\"abc\"").requestHeaders(), (Headers{{"if-match", "\"abc\""}}));
    EXPECT_EQ(WriteCondition::absent().requestHeaders(), (Headers{{"if-none-match", "*"}}));
    EXPECT_NE(WriteCondition::absent(), WriteCondition::unchanged(""));
}

TEST(ObjectInfo, ReadsSizeDateAndMetadataFromTheAnswer) {
    UrlResponse response;
    response.headers.add("Content-Length", "1234");
    response.headers.add("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
    response.headers.add("X-Amz-Meta-Title", "A");
    response.headers.add("x-amz-meta-Kind", "poster");
    response.headers.add("ETag", "\"e\"");
    response.headers.add("Date", "Wed, 21 Oct 2015 07:30:10 GMT");
    const auto info = ObjectInfo::fromResponse(response);
    EXPECT_EQ(info.size, 1234);
    ASSERT_TRUE(info.lastModified);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*info.lastModified), 1445412480);
    EXPECT_EQ(info.metadata, (Headers{{"title", "A"}, {"kind", "poster"}}));
    EXPECT_EQ(info.etag, "\"e\"");
    // The storage's clock as it answered.
    ASSERT_TRUE(info.answered);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*info.answered), 1445412610);
}

TEST(ObjectInfo, UnreadableSizesAreZeroAndOtherDateFormsAreNone) {
    const std::pair<std::optional<std::string>, std::int64_t> sizes[] = {
        {std::nullopt, 0}, {"", 0}, {"12 ", 0}, {"abc", 0}, {"+12", 12}, {"-3", -3}, {"99999999999999999999", 0},
    };
    for (const auto& [value, size] : sizes) {
        UrlResponse response;
        if (value) response.headers.add("Content-Length", *value);
        EXPECT_EQ(ObjectInfo::fromResponse(response).size, size) << value.value_or("(none)");
    }
    // The last two are dates past what the system clock holds.
    for (const std::string date : {"2015-10-21T07:28:00Z", "Wed, 21 Oct 2015", "", "Fri, 01 Jan 9999 00:00:00 GMT",
                                   "Sat, 12 Apr 2262 00:00:00 GMT"}) {
        UrlResponse response;
        response.headers.add("Last-Modified", date);
        EXPECT_FALSE(ObjectInfo::fromResponse(response).lastModified) << date;
    }
}

TEST(RequestTransport, TextNamesEachKnownFact) {
    const std::pair<RequestTransport, std::string> cases[] = {
        {RequestTransport{}, "no protocol, new connection, 0 body bytes sent"},
        {RequestTransport{"http/1.1", true, true, "10.0.0.1:443", 1024},
         "http/1.1, reused connection, proxy, 10.0.0.1:443, 1024 body bytes sent"},
    };
    for (const auto& [transport, text] : cases) EXPECT_EQ(transport.description(), text);
}

TEST(RequestTransport, ComesFromTheConnectionFactsOfTheAnswer) {
    ConnectionFacts facts;
    facts.protocolName = "http/1.1";
    facts.isReusedConnection = true;
    facts.remoteAddress = "127.0.0.1";
    facts.remotePort = 9000;
    facts.requestBodyBytesSent = 77;
    EXPECT_EQ(RequestTransport::fromConnectionFacts(facts),
              (RequestTransport{"http/1.1", true, false, "127.0.0.1:9000", 77}));
    facts.remotePort.reset();
    EXPECT_EQ(RequestTransport::fromConnectionFacts(facts).remote, "127.0.0.1");
    facts.remoteAddress.reset();
    facts.remotePort = 9000;
    EXPECT_EQ(RequestTransport::fromConnectionFacts(facts).remote, std::nullopt);
}

TEST(ByteCounter, AddsAndTakesBack) {
    ByteCounter counter;
    counter.add(100);
    counter.add(-40);
    EXPECT_EQ(counter.value(), 60u);
}

TEST(TextReading, DecimalIntegersHaveOneOptionalSignAndDigitsOnly) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-7", -7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(decimalInteger(text), value) << text;
}

TEST(TextReading, InvalidUTF8BecomesReplacementCharacters) {
    const auto decode = [](std::string_view bytes) {
        return decodeUTF8Lossy(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                             // a cut three-byte sequence is one U+FFFD
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: two
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate: three
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decode(bytes), text);
}

TEST(TextReading, LowerCasesTheASCIICapitalsAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"Clip.MP4", "clip.mp4"},
        {"@[`{", "@[`{"},                           // the neighbours of A-Z and a-z
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"}, // "ÉTÉ": only the T
        {"\xCE\xA3", "\xCE\xA3"},                   // "Σ" stays
        {"", ""},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(asciiLowercased(text), lower) << text;
}
