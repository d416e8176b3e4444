// The places of a replacement's new files: rebased root manifests and the upload list; and
// the texts of the manifest switch's refusals.
#include "foundation/quarlo_error.h"
#include "library/manifest_switch.h"
#include "media/published_subtitle.h"
#include "platform/files.h"
#include "publishing/replacement.h"
#include "publishing/replacement_manifests.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace QuarloCore;

namespace {

std::string manifestErrorOf(const std::string& text) {
    try {
        rebaseMPD("r-abc", text);
    } catch (const QuarloError& error) {
        if (const auto* manifest = error.as<QuarloError::Manifest>()) return manifest->message;
        return "another case: " + error.description();
    }
    return "no error";
}

} // namespace

TEST(ReplacementManifests, RebasesEveryReferenceOfAMasterPlaylist) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\n"},
        {"#EXTM3U", "#EXTM3U\n"},
        {"#EXTM3U\r\n#EXT-X-VERSION:7\r\n", "#EXTM3U\n#EXT-X-VERSION:7\n"},
        {"#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\nv_240.m3u8\n",
         "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\nr-k3x9a0b2/v_240.m3u8\n"},
        {"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"a_128.m3u8\"",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"r-k3x9a0b2/a_128.m3u8\"\n"},
        {"#EXT-X-I:URI=\"one\",X-URI=\"two\"", "#EXT-X-I:URI=\"r-k3x9a0b2/one\",X-URI=\"r-k3x9a0b2/two\"\n"},
        {"#EXT-X-MEDIA:uri=\"s.m3u8\",URI=s.m3u8", "#EXT-X-MEDIA:uri=\"s.m3u8\",URI=s.m3u8\n"},
        {"#EXTM3U\n\nv.m3u8\n\n", "#EXTM3U\n\nr-k3x9a0b2/v.m3u8\n\n"},
        {"https://example.com/v.m3u8", "r-k3x9a0b2/https://example.com/v.m3u8\n"},
        {"# a comment\n#EXT-X-MEDIA:URI=\"r-old00000/s_en.m3u8\"",
         "# a comment\n#EXT-X-MEDIA:URI=\"r-k3x9a0b2/r-old00000/s_en.m3u8\"\n"},
    };
    for (const auto& [text, rebased] : cases) EXPECT_EQ(rebaseMasterPlaylist("r-k3x9a0b2", text), rebased) << text;
}

TEST(ReplacementManifests, RebasesOnlyTheMediaReferencesOfADASHManifest) {
    const std::string mpd = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" mediaPresentationDuration="PT2S">
  <BaseURL>root/</BaseURL>
  <Period>
    <AdaptationSet contentType="video">
      <BaseURL></BaseURL>
      <Representation id="0">
        <SegmentList>
          <Initialization sourceURL="v_240/001.mp4" range="0-799"/>
          <SegmentURL media="v_240/001.mp4" mediaRange="800-1999"/>
          <SegmentURL mediaRange="2000-2999"/>
        </SegmentList>
      </Representation>
    </AdaptationSet>
    <AdaptationSet contentType="audio">
      <Representation id="1">
        <SegmentBase indexRange="10-20"><Initialization range="0-9"/></SegmentBase>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";
    const std::string rebased = rebaseMPD("r-k3x9a0b2", mpd);
    EXPECT_EQ(rebased.find("standalone"), std::string::npos);
    EXPECT_NE(rebased.find("<Initialization range=\"0-9\" />"), std::string::npos) << rebased; // compact empty element
    EXPECT_NE(rebased.find("\n    <AdaptationSet"), std::string::npos) << rebased;             // pretty-printed

    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(rebased.c_str()));
    const auto root = document.document_element();
    EXPECT_STREQ(root.attribute("mediaPresentationDuration").value(), "PT2S");
    EXPECT_STREQ(root.child("BaseURL").text().get(), "r-k3x9a0b2/root/");
    const auto video = root.child("Period").child("AdaptationSet");
    EXPECT_STREQ(video.child("BaseURL").text().get(), "r-k3x9a0b2/");
    const auto list = video.child("Representation").child("SegmentList");
    EXPECT_STREQ(list.child("Initialization").attribute("sourceURL").value(), "r-k3x9a0b2/v_240/001.mp4");
    EXPECT_STREQ(list.child("Initialization").attribute("range").value(), "0-799");
    const auto first = list.child("SegmentURL");
    EXPECT_STREQ(first.attribute("media").value(), "r-k3x9a0b2/v_240/001.mp4");
    EXPECT_STREQ(first.attribute("mediaRange").value(), "800-1999");
    EXPECT_FALSE(first.next_sibling("SegmentURL").attribute("media"));
    const auto audioInit =
        video.next_sibling("AdaptationSet").child("Representation").child("SegmentBase").child("Initialization");
    EXPECT_FALSE(audioInit.attribute("sourceURL"));
}

TEST(ReplacementManifests, RefusesADASHManifestThatCannotBeRead) {
    EXPECT_TRUE(manifestErrorOf("not <xml").starts_with("MPD XML: ")) << manifestErrorOf("not <xml");
    EXPECT_EQ(manifestErrorOf("<MPD><BaseURL>x</BaseURL></MPD>"), "the MPD has no Period");
}

TEST(ReplacementManifests, ReadsTheRootManifestsOfABuiltFolder) {
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "master.m3u8", std::string_view("#EXTM3U\r\nv_240.m3u8\r\n"));
    writeFileAtomically(dir / "manifest.mpd",
                        std::string_view("<MPD><Period><SegmentURL media=\"a/1.mp4\"/></Period></MPD>"));
    const ReplacementManifests manifests = rebasedManifests(dir.path(), "r-00000000");
    EXPECT_EQ(manifests.master, "#EXTM3U\nr-00000000/v_240.m3u8\n");
    ASSERT_TRUE(manifests.mpd);
    EXPECT_NE(manifests.mpd->find("media=\"r-00000000/a/1.mp4\""), std::string::npos);
    // The built files stay as they were.
    EXPECT_EQ(readTextFile(dir / "master.m3u8"), "#EXTM3U\r\nv_240.m3u8\r\n");

    // A master playlist that is not UTF-8, and a missing DASH manifest, fail.
    const Bytes latin1{'#', 'E', 'X', 'T', 'M', '3', 'U', ' ', 0xE9, '\n'};
    writeFileAtomically(dir / "master.m3u8", latin1);
    EXPECT_THROW(rebasedManifests(dir.path(), "r-00000000"), std::filesystem::filesystem_error);
    writeFileAtomically(dir / "master.m3u8", std::string_view("#EXTM3U\n"));
    std::filesystem::remove(dir / "manifest.mpd");
    EXPECT_THROW(rebasedManifests(dir.path(), "r-00000000"), std::filesystem::filesystem_error);
}

TEST(ReplacementManifests, NamesAFreshSubfolderForEachReplacement) {
    const std::string first = newReplacementSubfolder();
    EXPECT_TRUE(isReplacementFolderName(first)) << first;
    EXPECT_EQ(first.size(), 10u);
    EXPECT_NE(newReplacementSubfolder(), first);
}

namespace {

struct UploadCase {
    const char* name;
    std::optional<std::string> publishedPoster;
    std::optional<std::string> builtPoster;
    std::vector<std::string> manifests;
    std::vector<std::vector<std::string>> keys;
};

} // namespace

TEST(ReplacementManifests, ListsTheUploadsOfAReplacement) {
    const std::vector<std::string> allManifests{"s_en.m3u8", "v_240.m3u8", "master.m3u8", "manifest.mpd"};
    const std::vector<std::string> media{"v_240/001.mp4", "a_128/001.mp4", "s_en.vtt"};
    const std::vector<std::string> mediaKeys{"videos/clip/r-k3x9a0b2/v_240/001.mp4",
                                             "videos/clip/r-k3x9a0b2/a_128/001.mp4", "videos/clip/r-k3x9a0b2/s_en.vtt"};
    const std::vector<std::string> playlistKeys{"videos/clip/r-k3x9a0b2/s_en.m3u8",
                                                "videos/clip/r-k3x9a0b2/v_240.m3u8"};
    const UploadCase cases[] = {
        {"new poster",
         "poster-00000000.jpg",
         "poster-11111111.jpg",
         allManifests,
         {mediaKeys, {"videos/clip/poster-11111111.jpg"}, playlistKeys}},
        {"same poster", "poster-11111111.jpg", "poster-11111111.jpg", allManifests, {mediaKeys, playlistKeys}},
        {"first poster",
         std::nullopt,
         "poster-11111111.jpg",
         allManifests,
         {mediaKeys, {"videos/clip/poster-11111111.jpg"}, playlistKeys}},
        {"no poster built", "poster-00000000.jpg", std::nullopt, allManifests, {mediaKeys, playlistKeys}},
        {"no stream playlists", std::nullopt, std::nullopt, {"master.m3u8", "manifest.mpd"}, {mediaKeys}},
    };
    const std::filesystem::path directory = "/work/publish";
    for (const auto& c : cases) {
        ReplacementTarget target;
        target.video = LibraryVideo("clip", "videos/clip/", LibraryVideo::MetadataFile::missing(), true);
        if (c.publishedPoster) target.metadata.poster = PosterFile(*c.publishedPoster, {320, 240});
        Built built;
        built.media = media;
        built.manifests = c.manifests;
        if (c.builtPoster) {
            Poster poster;
            poster.name = *c.builtPoster;
            built.poster = poster;
        }
        const auto groups = replacementUploadGroups(target, built, directory, "r-k3x9a0b2");
        std::vector<std::vector<std::string>> keys;
        for (const auto& group : groups) {
            keys.emplace_back();
            for (const auto& file : group) keys.back().push_back(file.key);
        }
        EXPECT_EQ(keys, c.keys) << c.name;
        if (c.builtPoster && groups.size() == 3) {
            EXPECT_EQ(groups[1][0].url, directory / *c.builtPoster) << c.name;
            EXPECT_EQ(groups[1][0].headers, ObjectHeaders::immutableJPEG()) << c.name;
        }
    }

    const auto files = replacementUploadFiles({"a_128/001.mp4", "v_240.m3u8", "s_en.vtt"}, directory, "p/", "r-1");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].url, directory / "a_128/001.mp4");
    EXPECT_EQ(files[0].key, "p/r-1/a_128/001.mp4");
    EXPECT_EQ(files[0].headers.contentType, "audio/mp4");
    EXPECT_EQ(files[1].headers, ObjectHeaders::forMediaFile("v_240.m3u8"));
    EXPECT_EQ(files[2].headers.contentType, "text/vtt; charset=utf-8");
}

TEST(ManifestSwitchTexts, NameTheFolderInEachWording) {
    const std::tuple<ManifestChange, std::string, std::string> cases[] = {
        {ManifestChange::video,
         "A different computer changed \u201Csea-trip\u201D while Quarlo prepared the new video, so the video did not change. "
         "Try again to replace the video as it is now.",
         "Quarlo could not finish the change of \u201Csea-trip\u201D. Some browsers can play the new video and others "
         "the old video. Try again to replace the video."},
        {ManifestChange::audio,
         "A different computer changed \u201Csea-trip\u201D while Quarlo prepared the new audio, so the audio did not change. "
         "Try again to re-import the audio as it is now.",
         "Quarlo could not finish the change of \u201Csea-trip\u201D. Some browsers can play the new audio and others "
         "the old audio. Try again to re-import the audio."},
        {ManifestChange::subtitles,
         "A different computer changed \u201Csea-trip\u201D while Quarlo saved the subtitles, so the subtitles did not change. "
         "Try again to change the subtitles.",
         "Quarlo could not finish the change of \u201Csea-trip\u201D. Some browsers can show the new subtitles and others "
         "the old subtitles. Try again to change the subtitles."},
    };
    for (const auto& [change, refusal, restoreFailure] : cases) {
        const QuarloError error = manifestConflictError("sea-trip", change);
        ASSERT_TRUE(error.as<QuarloError::Metadata>());
        EXPECT_EQ(error.description(), refusal);
        const ManifestRestoreFailure failure("sea-trip", change);
        EXPECT_EQ(failure.errorDescription(), restoreFailure);
        EXPECT_STREQ(failure.what(), restoreFailure.c_str());
    }
}
