// The video record: reading, writing, the version rule, normalisation and timestamps.
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "library/video_metadata.h"
#include "media/poster.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

Timestamp at(std::int64_t secondsSince1970) { return Timestamp(std::chrono::seconds(secondsSince1970)); }

VideoMetadata read(std::string_view json) {
    return VideoMetadata::fromJSONData(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

std::string written(const VideoMetadata& record) {
    const auto bytes = record.jsonData();
    return std::string(bytes.begin(), bytes.end());
}

// The description of the error that reading `json` throws, prefixed by its kind.
std::string refusal(std::string_view json) {
    try {
        read(json);
    } catch (const QuarloError& error) {
        return "metadata: " + error.description();
    } catch (const DecodingError& error) {
        return "decoding: " + error.description();
    }
    return "no error";
}

std::string withFields(std::string_view fields) {
    return R"({"version": 1, "title": "T", "created": "2025-03-07T09:15:00Z", "updated": "2025-03-08T10:00:00Z")" +
           std::string(fields.empty() ? "" : ", ") + std::string(fields) + "}";
}

} // namespace

TEST(VideoMetadata, WritesEveryFieldWithSortedKeysAndReadsItBack) {
    VideoMetadata record(VideoDetails("A film", "ref-1", "Line one\nhttps://example.com/x", VideoVisibility::unlisted),
                         PosterFile("poster-0a1b2c3d.jpg", {1920, 1080}), 12.5, PixelSize{1280, 720}, at(1741338900),
                         at(1741424400), VideoAudio::track(AudioLoudness::web));
    const std::string expected = R"({
  "audio_loudness" : "web",
  "created" : "2025-03-07T09:15:00Z",
  "description" : "Line one\nhttps://example.com/x",
  "duration" : 12.5,
  "has_audio" : true,
  "height" : 720,
  "poster" : {
    "height" : 1080,
    "name" : "poster-0a1b2c3d.jpg",
    "width" : 1920
  },
  "reference" : "ref-1",
  "title" : "A film",
  "updated" : "2025-03-08T09:00:00Z",
  "version" : 1,
  "visibility" : "unlisted",
  "width" : 1280
})";
    EXPECT_EQ(written(record), expected);
    EXPECT_EQ(read(written(record)), record);
}

TEST(VideoMetadata, RefusesOtherVersionsWithTheTextThatNamesThem) {
    EXPECT_EQ(
        refusal(R"({"version": 2, "title": "T"})"),
        "metadata: video.json has version 2, from a newer version of Quarlo. This app reads version 1. Update the app.");
    EXPECT_EQ(
        refusal(R"({"version": 17})"),
        "metadata: video.json has version 17, from a newer version of Quarlo. This app reads version 1. Update the app.");
    EXPECT_EQ(refusal(R"({"version": 0})"), "metadata: video.json has version 0, which is not valid.");
    EXPECT_EQ(refusal(R"({"version": -3})"), "metadata: video.json has version -3, which is not valid.");
    EXPECT_EQ(refusal(R"({"title": "T"})").substr(0, 10), "decoding: ");
    EXPECT_EQ(refusal("not json").substr(0, 10), "decoding: ");
    EXPECT_EQ(refusal(R"({"version": "1"})").substr(0, 10), "decoding: ");
}

TEST(VideoMetadata, RefusesBadVisibilitiesPosterNamesAndDates) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("visibility": "Public")", "decoding: “Public” is not a visibility"},
        {R"("visibility": "private")", "decoding: “private” is not a visibility"},
        {R"("poster": {"name": "", "width": 1, "height": 1})", "decoding: “” is not a plain file name"},
        {R"("poster": {"name": ".hidden.jpg", "width": 1, "height": 1})",
         "decoding: “.hidden.jpg” is not a plain file name"},
        {R"("poster": {"name": "my poster.jpg", "width": 1, "height": 1})",
         "decoding: “my poster.jpg” is not a plain file name"},
        {R"("poster": {"name": "a/b.jpg", "width": 1, "height": 1})", "decoding: “a/b.jpg” is not a plain file name"},
        {R"("poster": {"name": "affiché.jpg", "width": 1, "height": 1})",
         "decoding: “affiché.jpg” is not a plain file name"},
    };
    for (const auto& [fields, text] : cases) EXPECT_EQ(refusal(withFields(fields)), text) << fields;
    EXPECT_EQ(refusal(R"({"version": 1, "title": "T", "created": "2025-03-07", "updated": "2025-03-08T10:00:00Z"})"),
              "decoding: “2025-03-07” is not an ISO 8601 date");
    EXPECT_EQ(
        refusal(
            R"({"version": 1, "title": "T", "created": "2025-03-07T09:15:00Z", "updated": "2025-02-30T10:00:00Z"})"),
        "decoding: “2025-02-30T10:00:00Z” is not an ISO 8601 date");
    const auto accepted = read(withFields(R"("poster": {"name": "Poster_1-a.B.jpg", "width": 4, "height": 3})"));
    EXPECT_EQ(accepted.poster, PosterFile("Poster_1-a.B.jpg", {4, 3}));
}

TEST(VideoMetadata, ReadsAbsentAndNullKeysAsDefaultsAndDropsUnknownKeys) {
    const auto record = read(withFields(R"("visibility": null, "width": 640, "reference": null, "extra": [1, 2])"));
    EXPECT_EQ(record.details.visibility, VideoVisibility::public_);
    EXPECT_FALSE(record.size); // a width without a height
    EXPECT_FALSE(record.details.reference);
    EXPECT_EQ(record.created, at(1741338900));
    const std::string text = written(record);
    EXPECT_NE(text.find(R"("visibility" : "public")"), std::string::npos);
    EXPECT_EQ(text.find("width"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(VideoMetadata, SaysThatItsFolderIsEndingInOneAddedKey) {
    // The rest of the record is written as before, so a reader that drops unknown keys (as the
    // one above does) reads the same record.
    const VideoMetadata living = read(withFields(""));
    const std::pair<FolderEnd, std::string> ends[] = {
        {FolderEnd::moved("new-home"), R"(  "moved_to" : "new-home",)"},
        {FolderEnd::deleted(), R"(  "deleted" : true,)"},
    };
    for (const auto& [end, line] : ends) {
        VideoMetadata ending = living;
        ending.end = end;
        std::string text = written(ending);
        EXPECT_EQ(read(text), ending) << line;
        const auto place = text.find(line + "\n");
        ASSERT_NE(place, std::string::npos) << text;
        text.erase(place, line.size() + 1);
        EXPECT_EQ(text, written(living)) << line;
    }
    // Mistyped, or naming no folder: the folder lives.
    for (const char* fields :
         {R"("moved_to": "Not A Name")", R"("moved_to": 3)", R"("deleted": false)", R"("deleted": "yes")"})
        EXPECT_FALSE(read(withFields(fields)).end) << fields;
}

TEST(VideoMetadata, ReadsAndWritesTheAudioLeniently) {
    struct Case {
        std::string fields;
        std::optional<VideoAudio> audio;
        std::optional<std::string> unknown;
        std::string writtenKeys; // "has_audio" and "audio_loudness" as written back
    };
    const Case cases[] = {
        {R"("has_audio": true, "audio_loudness": "web")", VideoAudio::track(AudioLoudness::web), {}, "true web"},
        {R"("has_audio": true, "audio_loudness": "cinema")", VideoAudio::track(std::nullopt), "cinema", "true cinema"},
        {R"("audio_loudness": "web")", VideoAudio::track(AudioLoudness::web), {}, "true web"},
        {R"("has_audio": false, "audio_loudness": "web")", VideoAudio::noTrack(), {}, "false -"},
        {R"("has_audio": false, "audio_loudness": "cinema")", VideoAudio::noTrack(), {}, "false -"},
        {R"("has_audio": "yes")", std::nullopt, {}, "- -"},
        {R"("has_audio": true, "audio_loudness": 3)", VideoAudio::track(std::nullopt), {}, "true -"},
        {R"("audio_loudness": "cinema")", std::nullopt, {}, "- -"},
        {"", std::nullopt, {}, "- -"},
    };
    for (const auto& c : cases) {
        const auto record = read(withFields(c.fields));
        EXPECT_EQ(record.audio, c.audio) << c.fields;
        EXPECT_EQ(record.unknownAudioLoudness, c.unknown) << c.fields;
        const auto json = record.toJson().as_object();
        const std::string hasAudio =
            json.contains("has_audio") ? (json.at("has_audio").as_bool() ? "true" : "false") : "-";
        const std::string loudness =
            json.contains("audio_loudness") ? std::string(json.at("audio_loudness").as_string()) : "-";
        EXPECT_EQ(hasAudio + " " + loudness, c.writtenKeys) << c.fields;
    }
}

TEST(VideoMetadata, TellsTheLoudnessAndTheAssumedLoudness) {
    VideoMetadata record;
    EXPECT_EQ(record.audioLoudness(), std::nullopt);
    EXPECT_EQ(record.assumedAudioLoudness(), AudioLoudness::broadcast);
    record.audio = VideoAudio::noTrack();
    EXPECT_EQ(record.assumedAudioLoudness(), std::nullopt);
    record.audio = VideoAudio::track(std::nullopt);
    EXPECT_EQ(record.assumedAudioLoudness(), std::nullopt);
    record.audio = VideoAudio::track(AudioLoudness::original);
    EXPECT_EQ(record.audioLoudness(), AudioLoudness::original);
    EXPECT_EQ(record.assumedAudioLoudness(), AudioLoudness::original);
}

TEST(VideoDetails, NormalisesTitleReferenceAndDescription) {
    const VideoDetails details("  \u00A0Title\t ", "   ", "\r\nOne\r\nTwo\rThree\n\n  indented \u2028",
                               VideoVisibility::public_);
    EXPECT_EQ(details.title, "Title");
    EXPECT_EQ(details.reference, std::nullopt);
    EXPECT_EQ(details.description, "One\nTwo\nThree\n\n  indented");
    const VideoDetails blank(" \n ", " r ", " \r\n ", VideoVisibility::unlisted);
    EXPECT_EQ(blank.title, "");
    EXPECT_EQ(blank.reference, "r");
    EXPECT_EQ(blank.description, std::nullopt);
    EXPECT_EQ(
        read(
            R"({"version": 1, "title": " x ", "description": "a\r\nb ", "created": "2025-03-07T09:15:00Z", "updated": "2025-03-07T09:15:00Z"})")
            .details,
        VideoDetails("x", std::nullopt, "a\nb", VideoVisibility::public_));
}

TEST(VideoVisibility, HasTwoTextsComparedExactly) {
    EXPECT_EQ(toString(VideoVisibility::public_), "public");
    EXPECT_EQ(toString(VideoVisibility::unlisted), "unlisted");
    EXPECT_EQ(parseVideoVisibility("unlisted"), VideoVisibility::unlisted);
    EXPECT_EQ(parseVideoVisibility("Unlisted"), std::nullopt);
    EXPECT_EQ(allVideoVisibilities[0], VideoVisibility::public_);
}

TEST(VideoMetadata, TimestampsAreWholeSecondsThatSurviveTheTextForm) {
    const auto time = Timestamp(std::chrono::milliseconds(1741338900900));
    EXPECT_EQ(VideoMetadata::timestampAt(time), at(1741338900));
    EXPECT_EQ(VideoMetadata::timestampAt(Timestamp(std::chrono::milliseconds(-100))), at(-1));
    const auto now = VideoMetadata::timestampNow();
    EXPECT_EQ(now, std::chrono::floor<std::chrono::seconds>(now));
    VideoMetadata record(VideoDetails("t", {}, {}, VideoVisibility::public_), {}, {}, {}, now, now, {});
    EXPECT_EQ(read(written(record)), record);
    EXPECT_EQ(iso8601Style().format(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso8601Style().format(time), "2025-03-07T09:15:00Z");
    for (const char* bad :
         {"2025-03-07T09:15:00", "2025-03-07 09:15:00Z", "2025-3-07T09:15:00Z", "2025-03-07T24:00:00Z", "",
          "9999-03-07T09:15:00Z", "2262-04-12T00:00:00Z", "1677-09-21T00:12:43Z", "0000-01-01T00:00:00Z"})
        EXPECT_EQ(iso8601Style().parse(bad), std::nullopt) << bad;
    // The clock's first and last whole seconds still read, and come back as they were written.
    for (const char* edge : {"1677-09-21T00:12:44Z", "2262-04-11T23:47:16Z"})
        EXPECT_EQ(iso8601Style().format(iso8601Style().parse(edge).value()), edge);
    EXPECT_EQ(
        refusal(
            R"({"version": 1, "title": "T", "created": "9999-03-07T09:15:00Z", "updated": "2025-03-08T10:00:00Z"})"),
        "decoding: “9999-03-07T09:15:00Z” is not an ISO 8601 date");
}

TEST(PosterFile, TakesTheNameAndSizeOfAPoster) {
    Poster poster;
    poster.name = "poster-12345678.jpg";
    poster.width = 640;
    poster.height = 360;
    poster.time = 3.5;
    EXPECT_EQ(PosterFile(poster), PosterFile("poster-12345678.jpg", {640, 360}));
}
