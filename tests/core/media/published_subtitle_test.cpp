#include "core/media/failure_text.h"
#include "foundation/quarlo_error.h"
#include "media/mpd_document.h"
#include "media/playlist_text.h"
#include "media/published_subtitle.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;
using MediaTests::failureText;

namespace {

using Kind = SubtitleTrack::Kind;

const std::string packagedMaster =
    "#EXTM3U\r\n"
    "## Generated with the packager\r\n"
    "\r\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\r\n"
    "\r\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_stereo.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,"
    "AUTOSELECT=YES,CHANNELS=\"2\"\r\n"
    "\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"audio\"\r\n"
    "v_720.m3u8\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e,mp4a.40.2\",AUDIO=\"audio\"\r\n"
    "v_360.m3u8\r\n";

std::string normalized(const std::string& text) {
    std::string result;
    for (char c : text)
        if (c != '\r') result += c;
    return result;
}

const std::string packagedMPD = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static">
  <Period id="0">
    <AdaptationSet id="0" contentType="video"><Representation id="0" bandwidth="1"/></AdaptationSet>
    <AdaptationSet id="1" contentType="audio"><Representation id="1" bandwidth="1"/></AdaptationSet>
  </Period>
</MPD>
)";

SubtitleStream stream(const std::string& language, Kind kind, SubtitleNamesInUse& names,
                      std::optional<std::string> folder = std::nullopt, double duration = 60) {
    return SubtitleStream::make(SubtitleTrack{"talk.vtt", language, kind}, 600, duration, std::move(folder), names);
}

std::vector<std::string> textSetBaseURLs(const std::string& mpd) {
    const MPDDocument document = parseMPDPeriod(mpd);
    std::vector<std::string> urls;
    for (auto set : document.period.children("AdaptationSet")) {
        if (std::string_view(set.attribute("contentType").value()) == "text")
            urls.push_back(std::string(set.attribute("id").value()) + " " +
                           set.child("Representation").child("BaseURL").text().get());
    }
    return urls;
}

} // namespace

TEST(PublishedSubtitles, PublishOneTrackIntoABuiltFolder) {
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "master.m3u8", packagedMaster);
    writeFileAtomically(dir / "manifest.mpd", packagedMPD);
    writeFileAtomically(dir / "talk.en.srt", "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n");

    const PublishedSubtitleFiles files =
        writePublished({SubtitleTrack{dir / "talk.en.srt", "en", Kind::subtitles}}, dir.path(), 83.2);
    EXPECT_EQ(files, (PublishedSubtitleFiles{{"s_en.vtt"}, {"s_en.m3u8"}}));
    EXPECT_EQ(readTextFile(dir / "s_en.vtt"), "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\n");
    EXPECT_EQ(readTextFile(dir / "s_en.m3u8"), "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:84\n"
                                               "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:83.200,\ns_en.vtt\n#EXT-X-ENDLIST\n");

    const std::string master = readTextFile(dir / "master.m3u8");
    const std::string mediaLine =
        "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_en.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"en\","
        "NAME=\"English\",DEFAULT=NO,AUTOSELECT=YES";
    EXPECT_EQ(master, "#EXTM3U\n## Generated with the packager\n\n#EXT-X-INDEPENDENT-SEGMENTS\n\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_stereo.m3u8\",GROUP-ID=\"audio\",NAME=\"stereo\",DEFAULT=NO,"
                      "AUTOSELECT=YES,CHANNELS=\"2\"\n\n" +
                          mediaLine +
                          "\n\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"audio\","
                          "SUBTITLES=\"subtitles\"\nv_720.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.64001e,mp4a.40.2\",AUDIO=\"audio\","
                          "SUBTITLES=\"subtitles\"\nv_360.m3u8\n");

    const MPDDocument mpd = parseMPDPeriod(readTextFile(dir / "manifest.mpd"));
    const pugi::xml_node set = mpd.period.last_child();
    EXPECT_STREQ(set.attribute("id").value(), "2");
    EXPECT_STREQ(set.attribute("contentType").value(), "text");
    EXPECT_STREQ(set.attribute("mimeType").value(), "text/vtt");
    EXPECT_STREQ(set.attribute("lang").value(), "en");
    EXPECT_STREQ(set.child("Label").text().get(), "English");
    EXPECT_STREQ(set.child("Role").attribute("schemeIdUri").value(), "urn:mpeg:dash:role:2011");
    EXPECT_STREQ(set.child("Role").attribute("value").value(), "subtitle");
    EXPECT_STREQ(set.child("Representation").attribute("id").value(), "s_en");
    // 46 bytes of WebVTT over 83.2 s.
    EXPECT_STREQ(set.child("Representation").attribute("bandwidth").value(), "5");
    EXPECT_STREQ(set.child("Representation").child("BaseURL").text().get(), "s_en.vtt");

    // Read back, then removed again: the master as packaged.
    EXPECT_EQ(PublishedSubtitle::all(master),
              (std::vector<PublishedSubtitle>{{"s_en", "en", "English", Kind::subtitles}}));
    EXPECT_EQ(ManifestSubtitle::removeSubtitles(PublishedSubtitle::all(master), master), normalized(packagedMaster));
}

TEST(PublishedSubtitles, NoTracksTouchNothing) {
    QuarloTest::TempDir dir;
    EXPECT_EQ(writePublished({}, dir / "missing", 10), PublishedSubtitleFiles{});
    EXPECT_EQ(ManifestSubtitle::addStreamsToMPD({}, "not xml"), "not xml");
    EXPECT_EQ(ManifestSubtitle::addStreamsToMaster({}, "a\r\nb"), "a\r\nb");
}

TEST(PublishedSubtitles, AFailingFileStopsThePublish) {
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "master.m3u8", packagedMaster);
    writeFileAtomically(dir / "manifest.mpd", "not xml");
    writeFileAtomically(dir / "a.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n");
    writeFileAtomically(dir / "b.srt", "nothing here");
    EXPECT_EQ(failureText([&] {
                  writePublished({{dir / "a.vtt", "en", Kind::subtitles}, {dir / "b.srt", "fr", Kind::subtitles}},
                                 dir.path(), 10);
              }),
              "“b.srt” is not a subtitle file. Quarlo reads WebVTT and SubRip files.");
    EXPECT_TRUE(std::filesystem::exists(dir / "s_en.vtt"));
    EXPECT_EQ(readTextFile(dir / "master.m3u8"), packagedMaster);
    EXPECT_THROW(writePublished({{dir / "gone.vtt", "en", Kind::subtitles}}, dir.path(), 10),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(failureText([&] {
                  writePublished({{dir / "a.vtt", "en", Kind::subtitles}}, dir.path(), 10);
              }),
              "manifest: MPD XML: No document element found");
}

TEST(PublishedSubtitles, BaseNamesAndLabelsStayUniqueWithinAVideo) {
    SubtitleNamesInUse names;
    const SubtitleStream first = stream("en", Kind::captions, names);
    const SubtitleStream second = stream("en", Kind::captions, names);
    const SubtitleStream undetermined = stream("", Kind::subtitles, names);
    const SubtitleStream brazilian = stream("pt-BR", Kind::subtitles, names);
    EXPECT_EQ(first.baseName, "s_en");
    EXPECT_EQ(first.name, "English CC");
    EXPECT_EQ(second.baseName, "s_en-2");
    EXPECT_EQ(second.name, "English CC 2");
    EXPECT_EQ(undetermined.baseName, "s_und");
    EXPECT_EQ(undetermined.language, "und");
    EXPECT_EQ(undetermined.name, "Subtitles");
    EXPECT_EQ(brazilian.baseName, "s_pt-br");
    EXPECT_NE(brazilian.mediaLine().find("LANGUAGE=\"pt-BR\""), std::string::npos);
    EXPECT_EQ(names.baseNames, (std::vector<std::string>{"s_en", "s_en-2", "s_und", "s_pt-br"}));

    // Names of kept tracks count, whatever folder they lie in.
    SubtitleNamesInUse keeping({{"r-0a1b2c3d/s_fr", "fr", "Français", Kind::subtitles}});
    EXPECT_EQ(keeping.baseNames, std::vector<std::string>{"s_fr"});
    const SubtitleStream french = stream("fr", Kind::subtitles, keeping, "r-k3x9a0b2");
    EXPECT_EQ(french.baseName, "s_fr-2");
    EXPECT_EQ(french.name, "Français 2");
    EXPECT_EQ(french.published().baseName, "r-k3x9a0b2/s_fr-2");
}

TEST(PublishedSubtitles, BandwidthIsAtLeastOneBitPerSecond) {
    SubtitleNamesInUse names;
    for (const double duration : {0.0, -5.0})
        EXPECT_EQ(stream("en", Kind::subtitles, names, {}, duration).bandwidth, 1);
    EXPECT_EQ(SubtitleStream::make({"x.vtt", "en", Kind::subtitles}, 1000, 3, std::nullopt, names).bandwidth, 2667);
    EXPECT_EQ(SubtitleStream::make({"x.vtt", "en", Kind::subtitles}, 0, 3, std::nullopt, names).bandwidth, 1);
}

TEST(PublishedSubtitles, MediaLinesNameKindAndPlace) {
    SubtitleNamesInUse names;
    EXPECT_EQ(
        stream("en", Kind::captions, names).mediaLine(),
        "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_en.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"en\",NAME=\"English CC\","
        "DEFAULT=NO,AUTOSELECT=YES,CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog,"
        "public.accessibility.describes-music-and-sound\"");
    EXPECT_EQ(stream("fr", Kind::captions, names, "r-k3x9a0b2").mediaLine(),
              "#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"r-k3x9a0b2/s_fr.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"fr\","
              "NAME=\"Français CC\",DEFAULT=NO,AUTOSELECT=YES,CHARACTERISTICS=\""
              "public.accessibility.transcribes-spoken-dialog,public.accessibility.describes-music-and-sound\"");
    const std::string automatic = stream("de", Kind::autoGenerated, names).mediaLine();
    EXPECT_NE(automatic.find(",CHARACTERISTICS=\"public.machine-generated\""), std::string::npos);

    for (const Kind kind : {Kind::subtitles, Kind::captions, Kind::autoGenerated}) {
        const SubtitleStream s = stream("it", kind, names);
        EXPECT_EQ(PublishedSubtitle::fromMediaLine(s.mediaLine()), s.published());
    }
}

TEST(PublishedSubtitles, LabelsLoseQuotesAndLineBreaksOnlyInTheMaster) {
    const std::string label = "Say \"hi\"\nnow\r\x0b\x0c\xc2\x85\xe2\x80\xa8\xe2\x80\xa9!";
    const SubtitleStream s{"s_en", "en", label, Kind::subtitles, 1, std::nullopt};
    const std::string line = s.mediaLine();
    EXPECT_NE(line.find("NAME=\"Say hinow!\""), std::string::npos) << line;

    pugi::xml_document document;
    const pugi::xml_node set = s.adaptationSet(document, 3);
    EXPECT_EQ(std::string(set.child("Label").text().get()), label);
}

TEST(PublishedSubtitles, AHostileLanguageNeverReachesTheManifests) {
    SubtitleNamesInUse names;
    const std::string hostile =
        "en\",URI=\"https://elsewhere.example/x.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nevil.m3u8";
    EXPECT_EQ(failureText([&] { stream(hostile, Kind::subtitles, names); }),
              "“" + hostile + "” is not a language code.");
    for (const std::string bad : {"en us", "e\"n", "toolonglanguage", "en-", "-en", "1en", "en\u2028"})
        EXPECT_FALSE(isLanguageTag(bad)) << bad;
    for (const std::string good : {"en", "pt-BR", "zh-Hant-TW", "und", "es-419"})
        EXPECT_TRUE(isLanguageTag(good)) << good;

    // A stream made some other way still cannot break the master's lines or quotes.
    const SubtitleStream s{"s_x", hostile, "X", Kind::subtitles, 1, std::nullopt};
    const std::string master = ManifestSubtitle::addStreamsToMaster({s}, packagedMaster);
    EXPECT_EQ(master.find("\nevil.m3u8"), std::string::npos);
    EXPECT_EQ(playlistLines(master).size(), playlistLines(packagedMaster).size() + 2);
    const auto readBack = PublishedSubtitle::all(master);
    ASSERT_EQ(readBack.size(), 1u);
    EXPECT_EQ(readBack[0].baseName, "s_x");
}

TEST(PublishedSubtitles, ATrackWhoseLanguageIsNoTagIsReadBackAndRebuiltInBothManifests) {
    const std::string line =
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",LANGUAGE=\"English (UK)\",NAME=\"UK\",URI=\"s_uk.m3u8\"";
    const std::string master = ManifestSubtitle::insertMediaLines({line}, packagedMaster);
    const auto tracks = PublishedSubtitle::all(master);
    ASSERT_EQ(tracks, (std::vector<PublishedSubtitle>{{"s_uk", "English (UK)", "UK", Kind::subtitles}}));
    const std::string mpd = ManifestSubtitle::addStreamsToMPD({SubtitleStream::kept(tracks[0])}, packagedMPD);
    ASSERT_EQ(textSetBaseURLs(mpd), (std::vector<std::string>{"2 s_uk.vtt"}));

    // Kept, the track stays in both manifests; removed, it leaves both.
    SubtitleNamesInUse names(tracks);
    const SubtitleStream added = stream("fr", Kind::subtitles, names, "r-k3x9a0b2");
    const std::vector<ManifestSubtitle> entries{ManifestSubtitle::kept(tracks[0]), ManifestSubtitle::added(added)};
    EXPECT_EQ(PublishedSubtitle::all(ManifestSubtitle::master(entries, master)),
              (std::vector<PublishedSubtitle>{tracks[0], added.published()}));
    EXPECT_EQ(textSetBaseURLs(ManifestSubtitle::mpd(entries, mpd)),
              (std::vector<std::string>{"2 s_uk.vtt", "3 r-k3x9a0b2/s_fr.vtt"}));
    const std::vector<ManifestSubtitle> onlyAdded{ManifestSubtitle::added(added)};
    EXPECT_EQ(PublishedSubtitle::all(ManifestSubtitle::master(onlyAdded, master)),
              std::vector<PublishedSubtitle>{added.published()});
    EXPECT_EQ(textSetBaseURLs(ManifestSubtitle::mpd(onlyAdded, mpd)),
              std::vector<std::string>{"3 r-k3x9a0b2/s_fr.vtt"});
}

TEST(PublishedSubtitles, ReadsBackOnlyTracksThisSystemCouldHaveWritten) {
    const std::string base = "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",LANGUAGE=\"fr\",NAME=\"F\",URI=";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {base + "\"s_fr.m3u8\"", "s_fr"},
        {base + "\"r-0a1b2c3d/s_fr.m3u8\"", "r-0a1b2c3d/s_fr"},
        {base + "\"subs/s_fr.m3u8\"", std::nullopt},
        {base + "\"https://elsewhere.example/s_fr.m3u8\"", std::nullopt},
        {base + "\"r-ABCDEFGH/s_fr.m3u8\"", std::nullopt},
        {base + "\"../s_fr.m3u8\"", std::nullopt},
        {base + "\"/s_fr.m3u8\"", std::nullopt},
        {base + "\"r-0a1b2c3d/x/s_fr.m3u8\"", std::nullopt},
        {base + "\"s_fr.vtt\"", std::nullopt},
        {"#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a_stereo.m3u8\"", std::nullopt},
        {"#EXT-X-MEDIA:URI=\"s_fr.m3u8\"", std::nullopt},
        {"#EXT-X-MEDIA:TYPE=SUBTITLES,LANGUAGE=\"fr\"", std::nullopt},
        {"EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_fr.m3u8\"", std::nullopt},
    };
    for (const auto& [line, baseName] : cases) {
        const auto track = PublishedSubtitle::fromMediaLine(line);
        EXPECT_EQ(track ? std::optional(track->baseName) : std::nullopt, baseName) << line;
    }
    EXPECT_EQ(PublishedSubtitle::fromMediaLine("#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s_de.m3u8\",LANGUAGE=\"de\""),
              (PublishedSubtitle{"s_de", "de", "Deutsch", Kind::subtitles}));
    EXPECT_EQ(PublishedSubtitle::fromMediaLine("#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"s.m3u8\",NAME=\"N\","
                                               "CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog\""),
              (PublishedSubtitle{"s", "und", "N", Kind::captions}));
}

TEST(PublishedSubtitles, ReplacementFolderNames) {
    const std::pair<std::string, bool> cases[] = {
        {"r-abcd1234", true},  {"r-ABCD1234", false},  {"r-abc", false},
        {"x-abcd1234", false}, {"r-abcd12345", false}, {"r-abcd-234", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isReplacementFolderName(name), expected) << name;
}

TEST(PublishedSubtitles, RemovingOneOfTwoTracksKeepsTheLayout) {
    SubtitleNamesInUse names;
    const std::string master = ManifestSubtitle::addStreamsToMaster(
        {stream("en", Kind::subtitles, names), stream("fr", Kind::subtitles, names)}, packagedMaster);
    const auto tracks = PublishedSubtitle::all(master);
    ASSERT_EQ(tracks.size(), 2u);
    const std::string removed = ManifestSubtitle::removeSubtitles({tracks[1]}, master);
    EXPECT_EQ(PublishedSubtitle::all(removed), std::vector<PublishedSubtitle>{tracks[0]});
    EXPECT_NE(removed.find("SUBTITLES=\"subtitles\"\nv_720.m3u8"), std::string::npos);
    EXPECT_NE(removed.find("NAME=\"English\",DEFAULT=NO,AUTOSELECT=YES\n\n#EXT-X-STREAM-INF"), std::string::npos);
    EXPECT_EQ(ManifestSubtitle::removeSubtitles({tracks[0]}, removed), normalized(packagedMaster));
}

TEST(PublishedSubtitles, RebuildingTheMasterKeepsKeptLinesByteForByte) {
    const std::string keptLine = "#EXT-X-MEDIA:NAME=\"Old name\",TYPE=SUBTITLES,URI=\"s_en.m3u8\",LANGUAGE=\"en\"";
    const std::string master = ManifestSubtitle::insertMediaLines({keptLine}, packagedMaster);
    const auto kept = PublishedSubtitle::all(master).at(0);
    SubtitleNamesInUse names(PublishedSubtitle::all(master));
    const SubtitleStream added = stream("fr", Kind::captions, names, "r-k3x9a0b2");
    const std::string rebuilt =
        ManifestSubtitle::master({ManifestSubtitle::kept(kept), ManifestSubtitle::added(added)}, master);
    EXPECT_NE(rebuilt.find(keptLine + "\n" + added.mediaLine() + "\n\n#EXT-X-STREAM-INF"), std::string::npos)
        << rebuilt;

    // A kept track without a line of its own is written afresh; an empty list removes all.
    const PublishedSubtitle other{"r-0a1b2c3d/s_de", "de", "Deutsch", Kind::subtitles};
    EXPECT_EQ(PublishedSubtitle::all(ManifestSubtitle::master({ManifestSubtitle::kept(other)}, master)),
              std::vector<PublishedSubtitle>{other});
    EXPECT_EQ(ManifestSubtitle::master({}, rebuilt), normalized(packagedMaster));
}

TEST(PublishedSubtitles, RebuildingTheMPDOrdersTextSetsAsTheList) {
    SubtitleNamesInUse names;
    const SubtitleStream english = stream("en", Kind::subtitles, names);
    const SubtitleStream french = stream("fr", Kind::subtitles, names);
    const std::string mpd = ManifestSubtitle::addStreamsToMPD({english, french}, packagedMPD);
    EXPECT_EQ(textSetBaseURLs(mpd), (std::vector<std::string>{"2 s_en.vtt", "3 s_fr.vtt"}));

    const SubtitleStream german = stream("de", Kind::captions, names, "r-k3x9a0b2");
    const std::string rebuilt =
        ManifestSubtitle::mpd({ManifestSubtitle::added(german), ManifestSubtitle::kept(english.published())}, mpd);
    EXPECT_EQ(textSetBaseURLs(rebuilt), (std::vector<std::string>{"4 r-k3x9a0b2/s_de.vtt", "2 s_en.vtt"}));
    const MPDDocument document = parseMPDPeriod(rebuilt);
    EXPECT_STREQ(document.period.last_child().child("Role").attribute("value").value(), "subtitle");
    EXPECT_STREQ(document.period.last_child().previous_sibling().child("Role").attribute("value").value(), "caption");
    EXPECT_STREQ(document.period.first_child().attribute("contentType").value(), "video");

    // A kept track that the MPD lacks gets a set of its own; no entries remove every text set.
    const PublishedSubtitle missing{"s_it", "it", "Italiano", Kind::subtitles};
    EXPECT_EQ(textSetBaseURLs(ManifestSubtitle::mpd({ManifestSubtitle::kept(missing)}, mpd)),
              std::vector<std::string>{"4 s_it.vtt"});
    EXPECT_TRUE(textSetBaseURLs(ManifestSubtitle::mpd({}, rebuilt)).empty());
    EXPECT_EQ(failureText([&] { ManifestSubtitle::mpd({}, "<MPD/>"); }), "manifest: the MPD has no Period");
}

TEST(PublishedSubtitles, IDsFollowTheLargestReadableID) {
    const std::string mpd = R"(<MPD><Period>
      <AdaptationSet id="+7"/><AdaptationSet id="x"/><AdaptationSet/><AdaptationSet id="-3"/>
      <Other><AdaptationSet id="99"/></Other></Period></MPD>)";
    SubtitleNamesInUse names;
    EXPECT_EQ(textSetBaseURLs(ManifestSubtitle::addStreamsToMPD({stream("en", Kind::subtitles, names)}, mpd)),
              std::vector<std::string>{"8 s_en.vtt"});
    EXPECT_EQ(textSetBaseURLs(
                  ManifestSubtitle::addStreamsToMPD({stream("en", Kind::subtitles, names)}, "<MPD><Period/></MPD>")),
              std::vector<std::string>{"0 s_en-2.vtt"});

    // The largest id a manifest can hold leaves none for a new set; kept sets need none.
    const std::string full =
        R"(<MPD><Period><AdaptationSet id="9223372036854775806"/>)"
        R"(<AdaptationSet id="1" contentType="text"><Representation><BaseURL>s_en.vtt</BaseURL></Representation></AdaptationSet></Period></MPD>)";
    const std::string refusal =
        "manifest: the MPD has an id of 9223372036854775807, which leaves no id for another set";
    const std::string last = ManifestSubtitle::addStreamsToMPD({stream("fr", Kind::subtitles, names)}, full);
    EXPECT_EQ(textSetBaseURLs(last), (std::vector<std::string>{"1 s_en.vtt", "9223372036854775807 s_fr.vtt"}));
    EXPECT_EQ(failureText([&] { ManifestSubtitle::addStreamsToMPD({stream("de", Kind::subtitles, names)}, last); }),
              refusal);
    EXPECT_EQ(failureText([&] {
                  ManifestSubtitle::addStreamsToMPD(
                      {stream("it", Kind::subtitles, names), stream("es", Kind::subtitles, names)}, full);
              }),
              refusal);
    EXPECT_EQ(failureText([&] {
                  ManifestSubtitle::mpd({ManifestSubtitle::added(stream("nl", Kind::subtitles, names))}, last);
              }),
              refusal);
    const PublishedSubtitle english{"s_en", "en", "English", Kind::subtitles};
    EXPECT_EQ(textSetBaseURLs(ManifestSubtitle::mpd({ManifestSubtitle::kept(english)}, last)),
              std::vector<std::string>{"1 s_en.vtt"});
}

TEST(PublishedSubtitles, KeptStreamsSplitTheirFolder) {
    EXPECT_EQ(SubtitleStream::kept({"r-0a1b2c3d/s_fr", "fr", "F", Kind::subtitles}),
              (SubtitleStream{"s_fr", "fr", "F", Kind::subtitles, 1, std::string("r-0a1b2c3d")}));
    EXPECT_EQ(SubtitleStream::kept({"s_fr", "fr", "F", Kind::captions}),
              (SubtitleStream{"s_fr", "fr", "F", Kind::captions, 1, std::nullopt}));
    EXPECT_EQ(SubtitleStream::kept({"/", "fr", "F", Kind::subtitles}).baseName, "/");
}
