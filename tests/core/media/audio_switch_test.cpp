#include "core/media/failure_text.h"
#include "media/built_audio.h"
#include "media/mpd_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;
using MediaTests::failureText;

namespace {

const std::string publishedMaster =
    "#EXTM3U\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_stereo.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"2\"\n"
    "\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_en.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"en\",NAME=\"English\",DEFAULT=NO,AUTOSELECT=YES\n"
    "\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e,mp4a.40.2\",RESOLUTION=640x360,AUDIO=\"audio\",SUBTITLES=\"subtitles\"\n"
    "v_360.m3u8\n";

// What the packager writes for two renditions alone.
const std::string audioMaster =
    "#EXTM3U\n"
    "## Generated with the packager\n"
    "\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_stereo.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"2\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_surround.m3u8\",GROUP-ID=\"audio\",NAME=\"surround\",DEFAULT=NO,CHANNELS=\"6\"\n"
    "\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=129942,CODECS=\"mp4a.40.2\",AUDIO=\"audio\",CLOSED-CAPTIONS=NONE\n"
    "a_stereo.m3u8\n";

const std::string newLines =
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"r-abcd1234/a_stereo.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"2\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"r-abcd1234/a_surround.m3u8\",GROUP-ID=\"audio\",NAME=\"surround\",DEFAULT=NO,CHANNELS=\"6\"\n";

const std::string publishedMPD = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD type="static"><Period id="0">
  <AdaptationSet id="0" contentType="video"><Representation id="0" bandwidth="1"/></AdaptationSet>
  <AdaptationSet id="1" contentType="audio"><Representation id="1" bandwidth="1"><SegmentList><Initialization sourceURL="a_stereo/001.mp4" range="0-9"/></SegmentList></Representation></AdaptationSet>
  <AdaptationSet id="2" contentType="text" lang="en"><Representation id="s_en" bandwidth="1"><BaseURL>s_en.vtt</BaseURL></Representation></AdaptationSet>
</Period></MPD>)";

const std::string audioMPD = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD type="static"><Period id="0">
  <AdaptationSet id="0" contentType="audio" startWithSAP="1">
    <Representation id="0" bandwidth="130000" codecs="mp4a.40.2" mimeType="audio/mp4">
      <SegmentList timescale="48000"><Initialization sourceURL="a_stereo/001.mp4" range="0-832"/><SegmentURL media="a_stereo/001.mp4" mediaRange="833-9000"/></SegmentList>
    </Representation>
    <Representation id="1" bandwidth="640000" codecs="mp4a.40.2" mimeType="audio/mp4">
      <SegmentList timescale="48000"><Initialization sourceURL="a_surround/001.mp4" range="0-832"/><SegmentURL media="a_surround/002.mp4" mediaRange="0-9000"/></SegmentList>
    </Representation>
  </AdaptationSet>
</Period></MPD>)";

std::vector<std::string> sets(const std::string& mpd) {
    const MPDDocument document = parseMPDPeriod(mpd);
    std::vector<std::string> result;
    for (auto set : document.period.children("AdaptationSet")) {
        std::string text = std::string(set.attribute("id").value()) + " " + set.attribute("contentType").value();
        for (auto representation : set.children("Representation"))
            text += std::string(" ") + representation.attribute("id").value();
        result.push_back(text);
    }
    return result;
}

} // namespace

TEST(AudioSwitch, MasterTakesTheNewRenditionsWhereTheOldStood) {
    EXPECT_EQ(
        AudioSwitch::master(publishedMaster, audioMaster, "r-abcd1234"),
        "#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n\n" + newLines +
            "\n#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_en.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"en\",NAME=\"English\","
            "DEFAULT=NO,AUTOSELECT=YES\n\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e,mp4a.40.2\",RESOLUTION=640x360,AUDIO=\"audio\","
            "SUBTITLES=\"subtitles\"\nv_360.m3u8\n");
}

TEST(AudioSwitch, AVideoWithoutAudioGainsTheGroupAndTheCodec) {
    const std::string silent =
        "#EXTM3U\n\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e\",RESOLUTION=640x360\n"
        "v_360.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"avc1.64000d\"\nv_180.m3u8\n";
    EXPECT_EQ(
        AudioSwitch::master(silent, audioMaster, "r-abcd1234"),
        "#EXTM3U\n\n" + newLines +
            "\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e,mp4a.40.2\",RESOLUTION=640x360,AUDIO=\"audio\"\n"
            "v_360.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"avc1.64000d,mp4a.40.2\",AUDIO=\"audio\"\nv_180.m3u8\n");
}

TEST(AudioSwitch, NoNewAudioRemovesTheRenditionsTheGroupAndTheCodec) {
    EXPECT_EQ(AudioSwitch::master(publishedMaster, "", "r-abcd1234"),
              "#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n\n"
              "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_en.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"en\",NAME=\"English\","
              "DEFAULT=NO,AUTOSELECT=YES\n\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e\",RESOLUTION=640x360,SUBTITLES=\"subtitles\"\n"
              "v_360.m3u8\n");
}

TEST(AudioSwitch, MPDTakesTheNewSetsWhereTheOldStoodUnderTheSubfolder) {
    const std::string switched = AudioSwitch::mpd(publishedMPD, audioMPD, "r-abcd1234");
    EXPECT_EQ(sets(switched), (std::vector<std::string>{"0 video 0", "3 audio 1 2", "2 text s_en"}));
    const MPDDocument document = parseMPDPeriod(switched);
    const pugi::xml_node audio = document.period.child("AdaptationSet").next_sibling("AdaptationSet");
    EXPECT_STREQ(audio.attribute("startWithSAP").value(), "1");
    const pugi::xml_node surround = audio.child("Representation").next_sibling("Representation");
    EXPECT_STREQ(surround.child("SegmentList").child("Initialization").attribute("sourceURL").value(),
                 "r-abcd1234/a_surround/001.mp4");
    EXPECT_STREQ(surround.child("SegmentList").child("Initialization").attribute("range").value(), "0-832");
    EXPECT_STREQ(surround.child("SegmentList").child("SegmentURL").attribute("media").value(),
                 "r-abcd1234/a_surround/002.mp4");
    EXPECT_STREQ(surround.child("SegmentList").child("SegmentURL").attribute("mediaRange").value(), "0-9000");
    EXPECT_STREQ(document.period.last_child().child("Representation").child("BaseURL").text().get(), "s_en.vtt");
}

TEST(AudioSwitch, MPDWithoutAudioGainsItBeforeTheTextAndLosesItForNone) {
    const std::string silent = AudioSwitch::mpd(publishedMPD, "", "r-abcd1234");
    EXPECT_EQ(sets(silent), (std::vector<std::string>{"0 video 0", "2 text s_en"}));
    EXPECT_EQ(sets(AudioSwitch::mpd(silent, audioMPD, "r-0000aaaa")),
              (std::vector<std::string>{"0 video 0", "3 audio 1 2", "2 text s_en"}));
    EXPECT_THROW(AudioSwitch::mpd(publishedMPD, "not xml", "r-abcd1234"), std::exception);
}

TEST(AudioSwitch, MPDWhoseLargestIDLeavesNoneForTheNewSetsIsRefused) {
    const std::string refusal =
        "manifest: the MPD has an id of 9223372036854775807, which leaves no id for another set";
    const auto withID = [](const std::string& from, const std::string& to) {
        std::string mpd = publishedMPD;
        mpd.replace(mpd.find(from), from.size(), to);
        return mpd;
    };
    const std::string fullSets = withID(R"(AdaptationSet id="0")", R"(AdaptationSet id="9223372036854775807")");
    const std::string fullRepresentations =
        withID(R"(Representation id="0")", R"(Representation id="9223372036854775806")");
    EXPECT_EQ(failureText([&] { AudioSwitch::mpd(fullSets, audioMPD, "r-abcd1234"); }), refusal);
    EXPECT_EQ(failureText([&] { AudioSwitch::mpd(fullRepresentations, audioMPD, "r-abcd1234"); }), refusal);
    // Without new audio no id is needed.
    EXPECT_EQ(sets(AudioSwitch::mpd(fullSets, "", "r-abcd1234")),
              (std::vector<std::string>{"9223372036854775807 video 0", "2 text s_en"}));
}
