#include "core/media/failure_text.h"
#include "foundation/quarlo_error.h"
#include "media/dash_rewriter.h"
#include "media/hls_rewriter.h"
#include "media/mpd_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace QuarloCore;
using MediaTests::failureText;

namespace {

// As the packager writes a stream playlist.
const char* const videoPlaylist = "#EXTM3U\r\n"
                                  "#EXT-X-VERSION:6\r\n"
                                  "## Generated with the packager\r\n"
                                  "#EXT-X-TARGETDURATION:7\r\n"
                                  "#EXT-X-PLAYLIST-TYPE:VOD\r\n"
                                  "#EXT-X-MAP:URI=\"v_360/init.mp4\"\r\n"
                                  "#EXTINF:6.000,\r\n"
                                  "v_360/1.m4s\r\n"
                                  "#EXTINF:6.000,\r\n"
                                  "v_360/2.m4s\r\n"
                                  "#EXTINF:1.000,\r\n"
                                  "v_360/3.m4s\r\n"
                                  "#EXT-X-ENDLIST\r\n";

StreamLayout videoLayout() {
    return {"v_360",
            {"v_360/001.mp4", 0, 800},
            {{"v_360/001.mp4", 800, 1000}, {"v_360/002.mp4", 0, 900}, {"v_360/002.mp4", 900, 100}}};
}

StreamLayout audioLayout() {
    return {"a_stereo",
            {"a_stereo/001.mp4", 0, 600},
            {{"a_stereo/001.mp4", 600, 100}, {"a_stereo/001.mp4", 700, 100}, {"a_stereo/001.mp4", 800, 10}}};
}

// As the packager writes a static manifest with a segment template per representation.
const char* const packagedMPD = R"(<?xml version="1.0" encoding="UTF-8"?>
<!--Generated with the packager-->
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011" type="static" mediaPresentationDuration="PT13S">
  <Period id="0">
    <AdaptationSet id="0" contentType="video" width="640" height="360">
      <Representation id="0" bandwidth="460779" codecs="avc1.42c01e" mimeType="video/mp4">
        <SegmentTemplate timescale="12800" initialization="v_360/init.mp4" media="v_360/$Number$.m4s" startNumber="1">
          <SegmentTimeline>
            <S t="0" d="76800" r="1"/>
            <S t="153600" d="12800"/>
          </SegmentTimeline>
        </SegmentTemplate>
      </Representation>
    </AdaptationSet>
    <AdaptationSet id="1" contentType="audio">
      <Representation id="1" bandwidth="129942" codecs="mp4a.40.2" mimeType="audio/mp4">
        <AudioChannelConfiguration schemeIdUri="urn:mpeg:dash:23003:3:audio_channel_configuration:2011" value="2"/>
        <SegmentTemplate timescale="44100" initialization="a_stereo/init.mp4" media="a_stereo/$Number$.m4s" startNumber="1">
          <SegmentTimeline>
            <S t="0" d="265216"/>
            <S t="265216" d="264192"/>
            <S t="529408" d="43892"/>
          </SegmentTimeline>
        </SegmentTemplate>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";

} // namespace

TEST(HLSRewriter, AddressesTheInitSegmentAndEverySegmentByByteRange) {
    EXPECT_EQ(HLSRewriter::rewrite(videoPlaylist, videoLayout()),
              "#EXTM3U\n"
              "#EXT-X-VERSION:6\n"
              "## Generated with the packager\n"
              "#EXT-X-TARGETDURATION:7\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n"
              "#EXT-X-MAP:URI=\"v_360/001.mp4\",BYTERANGE=\"800@0\"\n"
              "#EXTINF:6.000,\n"
              "#EXT-X-BYTERANGE:1000@800\n"
              "v_360/001.mp4\n"
              "#EXTINF:6.000,\n"
              "#EXT-X-BYTERANGE:900@0\n"
              "v_360/002.mp4\n"
              "#EXTINF:1.000,\n"
              "#EXT-X-BYTERANGE:100@900\n"
              "v_360/002.mp4\n"
              "#EXT-X-ENDLIST\n");
}

TEST(HLSRewriter, ARewrittenPlaylistRewrittenAgainStaysAsItIs) {
    const std::string once = HLSRewriter::rewrite(videoPlaylist, videoLayout());
    EXPECT_EQ(HLSRewriter::rewrite(once, videoLayout()), once);
    const StreamLayout single{"v", {"v/001.mp4", 0, 5}, {{"v/001.mp4", 5, 7}}};
    EXPECT_EQ(
        HLSRewriter::rewrite("#EXTM3U\n#EXTINF:6.0,\n#EXT-X-BYTERANGE:99@0\nv.mp4\n", single),
        "#EXTM3U\n#EXT-X-MAP:URI=\"v/001.mp4\",BYTERANGE=\"5@0\"\n#EXTINF:6.0,\n#EXT-X-BYTERANGE:7@5\nv/001.mp4\n");
}

TEST(HLSRewriter, GivesAPlaylistWithoutMapItsInitSegment) {
    const std::string rewritten = HLSRewriter::rewrite("#EXTM3U\n#EXTINF:6.0,\na.m4s\n",
                                                       StreamLayout{"v", {"v/001.mp4", 0, 5}, {{"v/001.mp4", 5, 7}}});
    EXPECT_EQ(rewritten, "#EXTM3U\n#EXT-X-MAP:URI=\"v/001.mp4\",BYTERANGE=\"5@0\"\n#EXTINF:6.0,\n"
                         "#EXT-X-BYTERANGE:7@5\nv/001.mp4\n");
}

TEST(HLSRewriter, RefusesAPlaylistWhoseSegmentsDoNotMatchTheStream) {
    StreamLayout longer = videoLayout();
    longer.segments.push_back({"v_360/002.mp4", 1000, 10});
    EXPECT_EQ(failureText([&] { HLSRewriter::rewrite(videoPlaylist, longer); }),
              "manifest: media playlist has fewer segments than the packaged stream");
    StreamLayout shorter = videoLayout();
    shorter.segments.pop_back();
    EXPECT_EQ(failureText([&] { HLSRewriter::rewrite(videoPlaylist, shorter); }),
              "manifest: media playlist has more segments than the packaged stream");
}

TEST(DASHRewriter, TurnsEveryTemplateIntoASegmentListOfByteRanges) {
    const std::string rewritten = DASHRewriter::rewrite(packagedMPD, {videoLayout(), audioLayout()});
    EXPECT_EQ(rewritten.find("SegmentTemplate"), std::string::npos);
    EXPECT_EQ(rewritten.find("standalone"), std::string::npos);

    const MPDDocument mpd = parseMPDPeriod(rewritten);
    const pugi::xml_node video = mpd.period.child("AdaptationSet").child("Representation");
    const pugi::xml_node list = video.child("SegmentList");
    ASSERT_TRUE(list);
    EXPECT_STREQ(list.attribute("timescale").value(), "12800");
    EXPECT_STREQ(list.attribute("startNumber").value(), "1");
    EXPECT_FALSE(list.attribute("media"));
    EXPECT_STREQ(list.child("Initialization").attribute("sourceURL").value(), "v_360/001.mp4");
    EXPECT_STREQ(list.child("Initialization").attribute("range").value(), "0-799");
    EXPECT_EQ(std::string(list.first_child().name()), "Initialization");
    // Repeat counts are written out, one S per segment with the same times.
    std::vector<std::string> timeline;
    for (auto segment : list.child("SegmentTimeline").children("S")) {
        EXPECT_FALSE(segment.attribute("r"));
        timeline.push_back(std::string(segment.attribute("t").value()) + "+" + segment.attribute("d").value());
    }
    EXPECT_EQ(timeline, (std::vector<std::string>{"0+76800", "76800+76800", "153600+12800"}));
    std::vector<std::pair<std::string, std::string>> urls;
    for (auto url : list.children("SegmentURL"))
        urls.emplace_back(url.attribute("media").value(), url.attribute("mediaRange").value());
    EXPECT_EQ(urls, (std::vector<std::pair<std::string, std::string>>{
                        {"v_360/001.mp4", "800-1799"}, {"v_360/002.mp4", "0-899"}, {"v_360/002.mp4", "900-999"}}));

    const pugi::xml_node audio =
        mpd.period.child("AdaptationSet").next_sibling("AdaptationSet").child("Representation");
    EXPECT_TRUE(audio.child("AudioChannelConfiguration"));
    EXPECT_STREQ(audio.child("SegmentList").child("Initialization").attribute("sourceURL").value(), "a_stereo/001.mp4");
    EXPECT_STREQ(audio.child("SegmentList").last_child().attribute("mediaRange").value(), "800-809");
}

TEST(DASHRewriter, TurnsATemplateSharedByAnAdaptationSetIntoOneListPerRepresentation) {
    const char* const shared = R"(<MPD><Period>
  <AdaptationSet id="0" contentType="video">
    <SegmentTemplate timescale="1000" duration="6000" initialization="v_360/init.mp4" media="v_360/$Number$.m4s"/>
    <Representation id="0" bandwidth="1"/>
  </AdaptationSet></Period></MPD>)";
    const MPDDocument mpd = parseMPDPeriod(DASHRewriter::rewrite(shared, {videoLayout()}));
    const pugi::xml_node set = mpd.period.child("AdaptationSet");
    EXPECT_FALSE(set.child("SegmentTemplate"));
    EXPECT_STREQ(set.child("Representation").child("SegmentList").attribute("duration").value(), "6000");
    EXPECT_EQ(std::distance(set.child("Representation").child("SegmentList").children("SegmentURL").begin(),
                            set.child("Representation").child("SegmentList").children("SegmentURL").end()),
              3);
}

TEST(DASHRewriter, RefusesAStreamWithoutLayoutOrWithOtherSegments) {
    EXPECT_EQ(failureText([&] { DASHRewriter::rewrite(packagedMPD, {videoLayout()}); }),
              "manifest: the DASH stream “a_stereo” has no chunk layout");
    StreamLayout shorter = videoLayout();
    shorter.segments.pop_back();
    EXPECT_EQ(failureText([&] {
                  DASHRewriter::rewrite(packagedMPD, {shorter, audioLayout()});
              }),
              "manifest: the DASH stream “v_360” has more segments than the packaged stream");
    EXPECT_EQ(failureText([&] { DASHRewriter::rewrite("<MPD/>", {}); }), "manifest: the MPD has no Period");
}

TEST(DASHRewriter, RefusesATimelineWhoseRepeatsOverrunTheStream) {
    // Repeats whose sum wraps around 64 bits to the stream's three segments, and fixed repeats
    // that pass the stream around one to the period's end.
    const char* const timelines[] = {
        R"(<S d="1" r="9223372036854775807"/><S d="1" r="9223372036854775807"/><S d="1"/>)",
        R"(<S d="1" r="18446744073709551615"/><S d="1" r="2"/>)",
        R"(<S d="1" r="-1"/><S d="1" r="9223372036854775807"/>)",
        R"(<S d="1" r="-1"/><S d="1" r="2"/>)",
    };
    for (const char* timeline : timelines) {
        const std::string mpd = std::string(R"(<MPD><Period><AdaptationSet><Representation id="0">)"
                                            R"(<SegmentTemplate initialization="v_360/init.mp4"><SegmentTimeline>)") +
                                timeline +
                                "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
        EXPECT_EQ(failureText([&] { DASHRewriter::rewrite(mpd, {videoLayout()}); }),
                  "manifest: the DASH stream “v_360” has more segments than the packaged stream")
            << timeline;
    }
}

TEST(DASHRewriter, WritesOutARepeatToThePeriodsEndAndTimesWithoutAStart) {
    const char* const open =
        R"(<MPD><Period><AdaptationSet id="0" contentType="video"><Representation id="0" bandwidth="1">
  <SegmentTemplate timescale="10" initialization="v_360/init.mp4" media="v_360/$Number$.m4s">
    <SegmentTimeline><S t="5" d="20"/><S d="30" r="-1"/></SegmentTimeline>
  </SegmentTemplate></Representation></AdaptationSet></Period></MPD>)";
    const MPDDocument mpd = parseMPDPeriod(DASHRewriter::rewrite(open, {videoLayout()}));
    std::vector<std::string> timeline;
    for (auto segment : mpd.period.child("AdaptationSet")
                            .child("Representation")
                            .child("SegmentList")
                            .child("SegmentTimeline")
                            .children("S"))
        timeline.push_back(std::string(segment.attribute("t").value()) + "+" + segment.attribute("d").value());
    EXPECT_EQ(timeline, (std::vector<std::string>{"5+20", "25+30", "55+30"}));
}

TEST(DASHRewriter, LeavesAManifestWithoutTemplatesAsItWas) {
    const std::string rewritten = DASHRewriter::rewrite(
        "<MPD><Period><AdaptationSet contentType=\"text\"><Representation id=\"s\"><BaseURL>s.vtt</BaseURL></Representation></AdaptationSet></Period></MPD>",
        {});
    EXPECT_NE(rewritten.find("<BaseURL>s.vtt</BaseURL>"), std::string::npos);
}

TEST(DASHRewriter, AManifestNestedDeeperThanTheBoundIsRefusedBeforeItIsWritten) {
    const auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<i>";
            close = "</i>" + close;
        }
        return "<MPD><Period><AdaptationSet contentType=\"text\">" + open + close + "</AdaptationSet></Period></MPD>";
    };
    // As deep as manifests are written, every level is written with its indent.
    const std::string indented = nested(maximumIndentedMPDDepth - 3);
    EXPECT_NE(
        DASHRewriter::rewrite(indented, {}).find("\n" + std::string(2 * (maximumIndentedMPDDepth - 1), ' ') + "<i />"),
        std::string::npos);
    // Deeper, within the bound, a line an element and no indent: many empty elements deep down are
    // written back within a small multiple of their size.
    std::string wide = nested(maximumMPDDepth - 5);
    std::string empties;
    for (int i = 0; i < 100'000; ++i) empties += "<i/>";
    wide.insert(wide.find("</i>"), "<i>" + empties + "</i>");
    const std::string written = DASHRewriter::rewrite(wide, {});
    EXPECT_NE(written.find("\n<i />\n<i />\n"), std::string::npos);
    EXPECT_LT(written.size(), 2 * wide.size());
    // Elements that never close nest as deep as they are many.
    std::string unclosed = "<MPD><Period>";
    for (int i = 0; i < 100'000; ++i) unclosed += "<i>";
    for (const std::string& manifest : {nested(maximumMPDDepth - 2), nested(100'000), unclosed}) {
        try {
            DASHRewriter::rewrite(manifest, {});
            ADD_FAILURE() << "a manifest nested " << manifest.size() / 7 << " deep was written";
        } catch (const QuarloError& error) {
            EXPECT_EQ(error.description(), QuarloError::manifest("the MPD nests its elements more than 32 deep, deeper "
                                                                 "than a manifest is written")
                                               .description());
        }
        EXPECT_THROW(parseMPDPeriod(manifest), QuarloError);
    }
}

TEST(HLSRewriter, PutsStereoFirstAsTheDefaultAudio) {
    const std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"audio\"\nv.m3u8\n";
    const struct {
        std::string master;
        std::string expected;
    } cases[] = {
        // The packager's surround-first order, no default.
        {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"b.m3u8\",GROUP-ID=\"audio\",NAME=\"surround\",DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"6\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,CHANNELS=\"2\"\n\n" +
             variant,
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=YES,AUTOSELECT=YES,CHANNELS=\"2\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"b.m3u8\",GROUP-ID=\"audio\",NAME=\"surround\",DEFAULT=NO,AUTOSELECT=YES,CHANNELS=\"6\"\n\n" +
             variant},
        // One rendition becomes the default; subtitles and the variants stay as they were.
        {"#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s.m3u8\",GROUP-ID=\"text\",NAME=\"en\",DEFAULT=NO\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",CHANNELS=\"2\"\n" +
             variant,
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s.m3u8\",GROUP-ID=\"text\",NAME=\"en\",DEFAULT=NO\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=YES,AUTOSELECT=YES,CHANNELS=\"2\"\n" +
             variant},
        // Without audio renditions nothing changes.
        {"#EXTM3U\n" + variant, "#EXTM3U\n" + variant},
        // A rendition whose line ends in CRs before its LF is read as the line written without them.
        {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO\r\r\n" + variant,
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,DEFAULT=YES,AUTOSELECT=YES\n" + variant},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HLSRewriter::defaultAudioFirst(c.master), c.expected) << c.master;
        EXPECT_EQ(HLSRewriter::defaultAudioFirst(c.expected), c.expected) << c.expected;
    }
    // A quoted value that never closes would swallow the flags written after it.
    const std::string open = "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",NAME=\"stereo,DEFAULT=NO";
    try {
        HLSRewriter::defaultAudioFirst("#EXTM3U\n" + open + "\n" + variant);
        ADD_FAILURE() << "an unclosed quote was rewritten";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(),
                  QuarloError::manifest("master playlist has an audio rendition whose quoted value "
                                        "does not close: " +
                                        open)
                      .description());
    }
    // A quote inside a value opens a value for one reader of the list and not for another: the
    // line rewritten would read otherwise than the line it came from, and a second pass would
    // put the renditions in another order.
    for (const std::string inside : {
             "#EXT-X-MEDIA:TYPE=AUDIO,URI=a\"b.m3u8\",NAME=\"stereo\",CHANNELS=\"2\"",
             "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",NAME=\"st\"e\"reo\",CHANNELS=\"2\"",
             "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\",NA\"ME\"=\"stereo\",CHANNELS=\"2\"",
         }) {
        try {
            HLSRewriter::defaultAudioFirst("#EXTM3U\n" + inside + "\n" + variant);
            ADD_FAILURE() << "a quote inside a value was rewritten: " << inside;
        } catch (const QuarloError& error) {
            EXPECT_EQ(
                error.description(),
                QuarloError::manifest("master playlist has an audio rendition with a quote inside a value: " + inside)
                    .description());
        }
    }
    // A refused line of a megabyte is quoted by its beginning.
    const std::string longLine = open + std::string(1 << 20, ',');
    try {
        HLSRewriter::defaultAudioFirst("#EXTM3U\n" + longLine + "\n" + variant);
        ADD_FAILURE() << "an unclosed quote was rewritten";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(),
                  QuarloError::manifest("master playlist has an audio rendition whose quoted value "
                                        "does not close: " +
                                        longLine.substr(0, 200) + "\u2026")
                      .description());
    }
}

TEST(DASHRewriter, PutsTheAudioSetsInOrderOfTheirChannels) {
    const auto set = [](const char* id, const char* channels) {
        return std::string("<AdaptationSet id=\"") + id + "\" contentType=\"audio\"><Representation id=\"" + id +
               "\"><AudioChannelConfiguration value=\"" + channels + "\"/></Representation></AdaptationSet>";
    };
    const std::string manifest = "<MPD><Period><AdaptationSet id=\"0\" contentType=\"video\"/>" + set("1", "6") +
                                 set("2", "2") + "<AdaptationSet id=\"3\" contentType=\"text\"/></Period></MPD>";
    const std::string rewritten = DASHRewriter::rewrite(manifest, {});
    const auto at = [&](const char* text) { return rewritten.find(text); };
    EXPECT_LT(at("id=\"0\""), at("id=\"2\""));
    EXPECT_LT(at("id=\"2\""), at("id=\"1\""));
    EXPECT_LT(at("id=\"1\""), at("id=\"3\""));
}

TEST(HLSRewriter, TakesALastSegmentShorterThanTheBoundIntoTheOneBefore) {
    const auto playlist = [](const std::string& target, const std::vector<std::string>& durations,
                             const std::string& beforeLast = "") {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + target + "\n#EXT-X-MAP:URI=\"v/init.mp4\"\n";
        for (std::size_t i = 0; i < durations.size(); ++i) {
            if (i + 1 == durations.size()) text += beforeLast;
            text += "#EXTINF:" + durations[i] + ",\nv/" + std::to_string(i + 1) + ".m4s\n";
        }
        return text + "#EXT-X-ENDLIST\n";
    };
    const struct {
        std::string playlist;
        std::optional<std::string> folded;
    } cases[] = {
        // A frame over two segments: the sliver joins the second.
        {playlist("7", {"6.000", "6.000", "0.040"}), playlist("7", {"6.000", "6.040"})},
        // The joined segment rounds to more than the target: the target follows.
        {playlist("6", {"6.000", "0.600"}), playlist("7", {"6.600"})},
        // Audio's cuts: the sum keeps three decimals.
        {playlist("7", {"6.016", "5.995", "0.029"}), playlist("7", {"6.016", "6.024"})},
        // Long enough, alone, or not to be read: as it was.
        {playlist("7", {"6.000", "6.000", "1.000"}), std::nullopt},
        {playlist("7", {"0.040"}), std::nullopt},
        {playlist("7", {"6.000", "x"}), std::nullopt},
        {playlist("7", {"6.000", "0.040"}, "#EXT-X-DISCONTINUITY\n"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HLSRewriter::foldShortLastSegment(c.playlist, 1), c.folded) << c.playlist;
    // A title after the duration stays with the segment it belongs to.
    EXPECT_EQ(HLSRewriter::foldShortLastSegment("#EXTINF:6,first\na.m4s\n#EXTINF:0.5,second\nb.m4s\n", 1),
              "#EXTINF:6.500,first\na.m4s\n");
}

namespace {

// A manifest with one video stream "v" of the given timeline and an audio stream "a" of two
// segments.
std::string timelineMPD(const std::string& videoTimeline) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static"><Period id="0">
  <AdaptationSet contentType="video"><Representation id="0"><SegmentTemplate timescale="100" initialization="v/init.mp4" media="v/$Number$.m4s">
    <SegmentTimeline>)" +
           videoTimeline + R"(</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>
  <AdaptationSet contentType="audio"><Representation id="1"><SegmentTemplate timescale="100" initialization="a/init.mp4" media="a/$Number$.m4s">
    <SegmentTimeline><S t="0" d="600"/><S d="3"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>
</Period></MPD>)";
}

// The S elements of each timeline, "t d r" with "-" for what is absent, timelines apart by "|".
std::string timelines(const std::string& manifest) {
    const MPDDocument mpd = parseMPDPeriod(manifest);
    std::string text;
    for (pugi::xml_node element : descendantElements(mpd.period)) {
        if (std::string_view(element.name()) != "SegmentTimeline") continue;
        if (!text.empty()) text += " | ";
        for (pugi::xml_node s : element.children("S")) {
            const auto value = [&](const char* name) {
                return s.attribute(name) ? std::string(s.attribute(name).value()) : std::string("-");
            };
            text += "[" + value("t") + " " + value("d") + " " + value("r") + "]";
        }
    }
    return text;
}

} // namespace

TEST(DASHRewriter, JoinsTheLastTwoSegmentsOfTheNamedStreams) {
    const std::pair<std::string, std::string> cases[] = {
        // As the packager writes a frame over two segments.
        {R"(<S t="0" d="600" r="1"/><S t="1200" d="4"/>)", "[0 600 -][- 604 -]"},
        {R"(<S t="0" d="600" r="2"/><S t="1800" d="4"/>)", "[0 600 1][- 604 -]"},
        {R"(<S t="0" d="600"/><S t="600" d="4"/>)", "[0 604 -]"},
        // The last two are repeats of one element.
        {R"(<S t="0" d="600" r="2"/>)", "[0 600 -][- 1200 -]"},
        {R"(<S t="0" d="600" r="3"/>)", "[0 600 1][- 1200 -]"},
        {R"(<S t="50" d="600" r="1"/>)", "[50 1200 -]"},
    };
    for (const auto& [timeline, joined] : cases)
        EXPECT_EQ(timelines(DASHRewriter::foldLastSegments(timelineMPD(timeline), {"v"})),
                  joined + " | [0 600 -][- 3 -]")
            << timeline;
    EXPECT_EQ(timelines(DASHRewriter::foldLastSegments(timelineMPD(R"(<S t="0" d="600"/>)"), {"a"})),
              "[0 600 -] | [0 603 -]");

    const std::pair<std::string, std::string> refused[] = {
        {R"(<S t="0" d="600"/>)", "the DASH stream “v” has no last two segments to join"},
        {R"(<S t="0" d="600" r="-1"/>)", "the DASH stream “v” has no last two segments to join"},
        {R"(<S t="0" d="600"/><S/>)", "the DASH stream “v” has no last two segments to join"},
    };
    for (const auto& [timeline, text] : refused)
        EXPECT_EQ(failureText([&] { DASHRewriter::foldLastSegments(timelineMPD(timeline), {"v"}); }),
                  "manifest: " + text)
            << timeline;
    EXPECT_EQ(failureText([&] { DASHRewriter::foldLastSegments(timelineMPD(R"(<S d="1"/>)"), {"s_en"}); }),
              "manifest: the DASH stream “s_en” has no segment template");
}
