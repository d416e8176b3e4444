// Packaging, chunking and the byte-range manifests with the real ffmpeg and packager, played
// back by ffmpeg through a local server that answers Range requests; and sources of the shapes
// real recordings have, built as a publish builds them and measured in what viewers get.
#include "media/built_audio.h"
#include "media/chunker.h"
#include "media/hls_rewriter.h"
#include "media/mpd_document.h"
#include "media/packaged_files.h"
#include "media/packager.h"
#include "media/playlist_text.h"
#include "media/published_subtitle.h"
#include "media/remove_item_quietly.h"
#include "media/tool_runner.h"
#include "media_clips.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "publishing/publisher.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <httplib.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

// The tools as the application finds them, with the packager's folder searched first.
Tools locatedTools() {
    const char* packager = std::getenv("QUARLO_PACKAGER");
    const fs::path folder = packager ? fs::path(packager).parent_path() : fs::path(QUARLO_SOURCE_DIR) / ".tools/bin";
    return Tools::locate(std::optional<fs::path>(folder));
}

constexpr double clipSeconds = 13;

// ffmpeg's arguments for a clip of the test pattern and a tone, each output given by its own
// arguments: the video rungs with a key frame every 2 s, the audio renditions in AAC.
std::vector<std::string> clipArguments(const std::string& patternSize, std::vector<std::vector<std::string>> outputs,
                                       double seconds = clipSeconds) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=s=" + patternSize + ":r=25:d=" + length,
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:d=" + length};
    for (auto& output : outputs) arguments.insert(arguments.end(), output.begin(), output.end());
    return arguments;
}

std::vector<std::string> videoOutput(const std::string& bitrate, const fs::path& file, const std::string& size = {}) {
    std::vector<std::string> arguments{"-map", "0:v"};
    if (!size.empty()) arguments.insert(arguments.end(), {"-s", size});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-keyint_min", "50",
                                       "-sc_threshold", "0", "-b:v", bitrate, file.string()});
    return arguments;
}

std::vector<std::string> audioOutput(int channels, const std::string& bitrate, const fs::path& file) {
    return {"-map", "1:a", "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", bitrate, file.string()};
}

// Two rungs with a key frame every 2 s and a stereo rendition, made once for every test.
class PackagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = new QuarloTest::TempDir();
        const fs::path encoded = *work_ / "encoded";
        fs::create_directories(encoded);
        QuarloTest::MediaFixtures::runFFmpeg(
            clipArguments("640x360", {videoOutput("600k", encoded / "v_360.mp4"),
                                      videoOutput("200k", encoded / "v_180.mp4", "320x180"),
                                      audioOutput(2, "128k", encoded / "a_stereo.mp4")}));
        rungs_ = {{Rung{"360", 360, VideoCodec::h264, 750, 1500}, encoded / "v_360.mp4"},
                  {Rung{"180", 180, VideoCodec::h264, 250, 500}, encoded / "v_180.mp4"}};
        audio_ = {{AudioRendition::stereo(), encoded / "a_stereo.mp4"}};
        streams_ = runBlocking(Packager::run(rungs_, audio_, locatedTools(), 6, *work_ / "package"));
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }

    static fs::path package() { return *work_ / "package"; }

    static QuarloTest::TempDir* work_;
    static std::vector<EncodedRung> rungs_;
    static std::vector<EncodedAudio> audio_;
    static std::vector<PackagedStream> streams_;
};

QuarloTest::TempDir* PackagingTest::work_ = nullptr;
std::vector<EncodedRung> PackagingTest::rungs_;
std::vector<EncodedAudio> PackagingTest::audio_;
std::vector<PackagedStream> PackagingTest::streams_;

// The four-character type of the box at the start of a byte range.
std::string boxType(const fs::path& directory, const std::string& file, std::uint64_t offset, std::uint64_t length) {
    const Bytes bytes = readFile(directory / file);
    EXPECT_LE(offset + length, bytes.size()) << file << " " << offset << "+" << length;
    if (offset + 8 > bytes.size() || length < 8) return "";
    return std::string(bytes.begin() + static_cast<long>(offset) + 4, bytes.begin() + static_cast<long>(offset) + 8);
}

std::pair<std::uint64_t, std::uint64_t> lengthAtOffset(const std::string& text) {
    const std::size_t at = text.find('@');
    return {std::stoull(text.substr(0, at)), std::stoull(text.substr(at + 1))};
}

// Serves a directory on 127.0.0.1 and counts the Range requests it answered.
class FolderServer {
public:
    explicit FolderServer(const fs::path& folder) {
        server_.set_mount_point("/", folder.string());
        server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            if (request.has_header("Range")) ++rangeRequests_;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FolderServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    int rangeRequests() const { return rangeRequests_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> rangeRequests_{0};
};

// The media seconds ffmpeg decoded from an address, with the streams it chose.
double decodedSeconds(const std::string& address, const std::vector<std::string>& maps) {
    std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-i", address};
    for (const auto& map : maps) arguments.insert(arguments.end(), {"-map", map});
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    double seconds = 0;
    runBlocking(ToolRunner::runFFmpeg(QuarloTest::MediaFixtures::ffmpeg(), arguments,
                                      [&](double time) { seconds = std::max(seconds, time); }));
    return seconds;
}

// The report of a player script of tests/support (dash_player.mjs, hls_player.mjs) that played
// `address` in headless Chromium.
json::object playerReport(const std::string& script, const std::string& address) {
    const auto node = findOnSearchPath("node");
    if (!node) {
        ADD_FAILURE() << "node is not on PATH";
        return {};
    }
    const fs::path source(QUARLO_SOURCE_DIR);
    const ProcessResult played = runBlocking(
        runProcess(*node, {(source / "tests/support" / script).string(), address, (source / ".tools").string()}));
    if (played.termination != ProcessTermination{}) {
        ADD_FAILURE() << script << ": " << played.standardError;
        return {};
    }
    return parseJson(played.standardOutput).as_object();
}

// Plays a folder's HLS and DASH manifests in the player scripts: each must end, there, with that
// duration. The reports, by script.
std::vector<std::pair<std::string, json::object>> playEveryManifest(const fs::path& folder, double seconds) {
    FolderServer server(folder);
    std::vector<std::pair<std::string, json::object>> reports;
    const std::pair<const char*, const char*> players[] = {{"hls_player.mjs", "master.m3u8"},
                                                           {"dash_player.mjs", "manifest.mpd"}};
    for (const auto& [script, manifest] : players) {
        const json::object report = playerReport(script, server.url(manifest));
        const std::string said = std::string(script) + " " + writeJson(report);
        if (!report.contains("ended")) continue; // playerReport said why
        EXPECT_TRUE(report.at("ended").as_bool()) << said;
        EXPECT_NEAR(report.at("currentTime").to_number<double>(), seconds, 0.1) << said;
        EXPECT_NEAR(report.at("duration").to_number<double>(), seconds, 0.1) << said;
        reports.emplace_back(script, report);
    }
    return reports;
}

} // namespace

TEST_F(PackagingTest, PackagerWritesOneDirectoryPerStream) {
    EXPECT_EQ(streams_, (std::vector<PackagedStream>{{"v_360"}, {"v_180"}, {"a_stereo"}}));
    for (const auto& stream : streams_) {
        EXPECT_TRUE(fs::exists(package() / stream.directoryName / "init.mp4")) << stream.directoryName;
        EXPECT_TRUE(fs::exists(package() / stream.directoryName / "1.m4s")) << stream.directoryName;
        EXPECT_TRUE(fs::exists(package() / stream.playlistName())) << stream.directoryName;
    }
    EXPECT_TRUE(fs::exists(package() / "master.m3u8"));
    EXPECT_NE(readTextFile(package() / "manifest.mpd").find("type=\"static\""), std::string::npos);
}

TEST_F(PackagingTest, ChunkedStreamsAreAddressedOnlyByByteRangesOfChunkFiles) {
    QuarloTest::TempDir publish;
    // Small chunks, so that streams span several files.
    const PackagedFiles files = runBlocking(chunkAndRewrite(streams_, package(), publish.path(), 150000));
    EXPECT_EQ(files.manifests,
              (std::vector<std::string>{"v_360.m3u8", "v_180.m3u8", "a_stereo.m3u8", "master.m3u8", "manifest.mpd"}));
    std::set<std::string> media(files.media.begin(), files.media.end());
    EXPECT_EQ(media.size(), files.media.size()) << "no chunk file is listed twice";
    EXPECT_TRUE(media.count("v_360/002.mp4")) << "the 360 stream spans several chunk files";
    for (const auto& file : files.media)
        EXPECT_TRUE(std::regex_match(file, std::regex("(v_360|v_180|a_stereo)/[0-9]{3}\\.mp4"))) << file;
    std::map<std::string, int> rangesPerFile;
    EXPECT_EQ(readTextFile(publish / "master.m3u8"),
              HLSRewriter::defaultAudioFirst(readTextFile(package() / "master.m3u8")));

    // Every playlist: a map and segments, all byte ranges of listed chunk files.
    for (const auto& stream : streams_) {
        const std::vector<std::string> lines = playlistLines(readTextFile(publish / stream.playlistName()));
        int segments = 0;
        std::pair<std::uint64_t, std::uint64_t> range{0, 0};
        bool hasRange = false;
        for (const auto& line : lines) {
            static const std::regex map("#EXT-X-MAP:URI=\"([^\"]+)\",BYTERANGE=\"([0-9]+@[0-9]+)\"");
            std::smatch match;
            if (std::regex_match(line, match, map)) {
                EXPECT_TRUE(media.count(match[1])) << line;
                ++rangesPerFile[match[1]];
                const auto [length, offset] = lengthAtOffset(match[2]);
                EXPECT_EQ(boxType(publish.path(), match[1], offset, length), "ftyp") << line;
            } else if (line.rfind("#EXT-X-BYTERANGE:", 0) == 0) {
                range = lengthAtOffset(line.substr(17));
                hasRange = true;
            } else if (!line.empty() && line[0] != '#') {
                ASSERT_TRUE(hasRange) << "segment without byte range: " << line;
                EXPECT_TRUE(media.count(line)) << line;
                ++rangesPerFile[line];
                const std::string box = boxType(publish.path(), line, range.second, range.first);
                EXPECT_TRUE(box == "styp" || box == "moof") << line << " " << box;
                hasRange = false;
                ++segments;
            }
            EXPECT_EQ(line.find(".m4s"), std::string::npos) << line;
        }
        // 13 s in 6-second segments; the audio's cuts fall a little later, and its last
        // segment, under a second, is part of the one before.
        EXPECT_EQ(segments, stream.directoryName == "a_stereo" ? 2 : 3) << stream.directoryName;
    }
    // A chunk file stays within the limit unless it holds one piece only.
    for (const auto& [file, count] : rangesPerFile)
        EXPECT_TRUE(fs::file_size(publish / file) <= 150000u || count == 1) << file;
    EXPECT_EQ(rangesPerFile.size(), media.size());

    // The manifest: every Initialization and SegmentURL a byte range of a chunk file.
    const std::string manifest = readTextFile(publish / "manifest.mpd");
    EXPECT_EQ(manifest.find(".m4s"), std::string::npos);
    EXPECT_EQ(manifest.find("init.mp4"), std::string::npos);
    const MPDDocument mpd = parseMPDPeriod(manifest);
    int ranges = 0;
    for (auto element : descendantElements(mpd.period)) {
        const std::string name = element.name();
        const bool init = name == "Initialization";
        if (!init && name != "SegmentURL") continue;
        const std::string file = element.attribute(init ? "sourceURL" : "media").value();
        const std::string text = element.attribute(init ? "range" : "mediaRange").value();
        EXPECT_TRUE(media.count(file)) << file;
        const std::uint64_t first = std::stoull(text.substr(0, text.find('-')));
        const std::uint64_t last = std::stoull(text.substr(text.find('-') + 1));
        const std::string box = boxType(publish.path(), file, first, last - first + 1);
        EXPECT_TRUE(init ? box == "ftyp" : (box == "styp" || box == "moof")) << file << " " << text << " " << box;
        ++ranges;
    }
    EXPECT_EQ(ranges, 2 * 4 + 3);

    // ffmpeg plays the master through byte ranges, the whole duration.
    FolderServer server(publish.path());
    EXPECT_NEAR(decodedSeconds(server.url("master.m3u8"), {"0:v:0", "0:a:0"}), clipSeconds, 0.5);
    EXPECT_GT(server.rangeRequests(), 0);
}

// dash.js, in headless Chromium, plays the published manifest through byte ranges of the chunk
// files to its last frame.
TEST_F(PackagingTest, ADashPlayerPlaysThePublishedManifestToItsEnd) {
    QuarloTest::TempDir publish;
    runBlocking(chunkAndRewrite(streams_, package(), publish.path(), 150000));
    FolderServer server(publish.path());
    const json::object result = playerReport("dash_player.mjs", server.url("manifest.mpd"));
    ASSERT_TRUE(result.contains("ended") && result.at("ended").as_bool()) << writeJson(result);
    EXPECT_NEAR(result.at("currentTime").to_number<double>(), clipSeconds, 0.2) << writeJson(result);
    // 25 frames a second; a player that stopped after a segment shows far fewer.
    EXPECT_GE(result.at("frames").to_number<double>(), clipSeconds * 25 - 5) << writeJson(result);
    EXPECT_TRUE(result.at("errors").as_array().empty()) << writeJson(result);
    EXPECT_GT(server.rangeRequests(), 0);
}

TEST_F(PackagingTest, SubtitlesJoinAndLeaveThePackagedManifests) {
    QuarloTest::TempDir publish;
    runBlocking(chunkAndRewrite(streams_, package(), publish.path()));
    const std::string packagedMaster = readTextFile(publish / "master.m3u8");
    const std::string packagedMPD = readTextFile(publish / "manifest.mpd");
    writeFileAtomically(publish / "talk.srt", "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n"
                                              "00:00:05,000 --> 00:00:08,000\nAgain\n");
    writeFileAtomically(publish / "talk.fr.vtt", "WEBVTT\n\n00:01.000 --> 00:03.000\nBonjour\n");
    const PublishedSubtitleFiles files =
        writePublished({{publish / "talk.srt", "en", SubtitleTrack::Kind::subtitles},
                        {publish / "talk.fr.vtt", "fr", SubtitleTrack::Kind::captions}},
                       publish.path(), clipSeconds);
    EXPECT_EQ(files, (PublishedSubtitleFiles{{"s_en.vtt", "s_fr.vtt"}, {"s_en.m3u8", "s_fr.m3u8"}}));

    const std::string master = readTextFile(publish / "master.m3u8");
    const std::vector<PublishedSubtitle> tracks = PublishedSubtitle::all(master);
    EXPECT_EQ(tracks, (std::vector<PublishedSubtitle>{{"s_en", "en", "English", SubtitleTrack::Kind::subtitles},
                                                      {"s_fr", "fr", "Français CC", SubtitleTrack::Kind::captions}}));
    const MPDDocument mpd = parseMPDPeriod(readTextFile(publish / "manifest.mpd"));
    std::vector<std::string> sets;
    for (auto set : mpd.period.children("AdaptationSet"))
        sets.push_back(std::string(set.attribute("id").value()) + " " + set.attribute("contentType").value());
    EXPECT_EQ(sets, (std::vector<std::string>{"0 video", "1 audio", "2 text", "3 text"}));

    // ffmpeg (whose HLS reader skips subtitle renditions of a master) reads each track's own
    // playlist, and still plays the master with them.
    {
        FolderServer server(publish.path());
        const auto cues = runBlocking(ToolRunner::run(
            "ffmpeg", QuarloTest::MediaFixtures::ffmpeg(),
            {"-hide_banner", "-nostdin", "-v", "error", "-i", server.url("s_en.m3u8"), "-f", "webvtt", "-"}));
        const std::string text(cues.standardOutput.begin(), cues.standardOutput.end());
        EXPECT_NE(text.find("00:05.000 --> 00:08.000\nAgain"), std::string::npos) << text;
        EXPECT_NEAR(decodedSeconds(server.url("master.m3u8"), {"0:v:0", "0:a:0"}), clipSeconds, 0.5);
    }

    // An address outside the folder is no published track.
    const std::string foreign = ManifestSubtitle::insertMediaLines(
        {"#EXT-X-MEDIA:TYPE=SUBTITLES,URI=\"https://elsewhere.example/s_de.m3u8\",GROUP-ID=\"subtitles\",LANGUAGE=\"de\""},
        master);
    EXPECT_EQ(PublishedSubtitle::all(foreign), tracks);

    // Removed again: the manifests as packaged (the MPD in our own serialisation).
    EXPECT_EQ(ManifestSubtitle::master({}, master), packagedMaster);
    EXPECT_EQ(ManifestSubtitle::mpd({}, readTextFile(publish / "manifest.mpd")), packagedMPD);
}

TEST_F(PackagingTest, AStreamWithoutItsPlaylistFailsBeforeTheManifestIsWritten) {
    QuarloTest::TempDir copy;
    fs::copy(package(), copy.path(), fs::copy_options::recursive);
    fs::remove(copy / "v_180.m3u8");
    QuarloTest::TempDir publish;
    EXPECT_THROW(runBlocking(chunkAndRewrite(streams_, copy.path(), publish.path())), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(publish / "manifest.mpd"));
}

TEST_F(PackagingTest, ReplacedAudioPlaysFromItsSubfolder) {
    QuarloTest::TempDir publish;
    runBlocking(chunkAndRewrite(streams_, package(), publish.path()));
    QuarloTest::TempDir source;
    QuarloTest::MediaFixtures::makeAudioOnly(source / "tone.m4a", clipSeconds, 2);

    QuarloTest::TempDir work;
    std::vector<double> fractions;
    const std::shared_ptr<BuiltAudio> built = runBlocking(BuiltAudio::build(
        locatedTools(), AudioSource{source / "tone.m4a", {0, 2}, clipSeconds}, {AudioRendition::stereo()},
        AudioLoudness::original, work.path(), [&](double fraction) { fractions.push_back(fraction); }));
    EXPECT_EQ(built->audio.size(), 1u);
    EXPECT_EQ(built->directory, work / "publish");
    EXPECT_EQ(built->work, work.path());
    EXPECT_EQ(built->media, std::vector<std::string>{"a_stereo/001.mp4"});
    EXPECT_EQ(built->playlists, std::vector<std::string>{"a_stereo.m3u8"});
    EXPECT_EQ(built->byteCount,
              fs::file_size(built->directory / "a_stereo/001.mp4") + fs::file_size(built->directory / "a_stereo.m3u8"));
    EXPECT_FALSE(fs::exists(work / "intermediate"));
    EXPECT_FALSE(fs::exists(built->directory / "master.m3u8"));
    EXPECT_NE(built->master.find("#EXT-X-MEDIA:TYPE=AUDIO"), std::string::npos);
    EXPECT_NE(built->mpd.find("SegmentList"), std::string::npos);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // The new files go into a subfolder; the two manifests switch to them.
    const std::string subfolder = "r-abcd1234";
    for (const auto& name : built->media) {
        fs::create_directories((publish / subfolder / name).parent_path());
        fs::copy_file(built->directory / name, publish / subfolder / name);
    }
    for (const auto& name : built->playlists) fs::copy_file(built->directory / name, publish / subfolder / name);
    const std::string master = AudioSwitch::master(readTextFile(publish / "master.m3u8"), built->master, subfolder);
    writeFileAtomically(publish / "master.m3u8", master);
    writeFileAtomically(publish / "manifest.mpd",
                        AudioSwitch::mpd(readTextFile(publish / "manifest.mpd"), built->mpd, subfolder));
    EXPECT_NE(master.find("URI=\"r-abcd1234/a_stereo.m3u8\""), std::string::npos) << master;
    // The old audio is gone from both manifests, so removing its files cannot break playback.
    removeItemQuietly(publish / "a_stereo");
    removeItemQuietly(publish / "a_stereo.m3u8");
    EXPECT_EQ(readTextFile(publish / "manifest.mpd").find("\"a_stereo/"), std::string::npos);

    FolderServer server(publish.path());
    EXPECT_NEAR(decodedSeconds(server.url("master.m3u8"), {"0:v:0", "0:a:0"}), clipSeconds, 0.5);
}

// A video with a stereo and a 5.1 rendition: players must start on stereo and stay there.
class SurroundPackaging : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = new QuarloTest::TempDir();
        const fs::path encoded = *work_ / "encoded";
        fs::create_directories(encoded);
        QuarloTest::MediaFixtures::runFFmpeg(clipArguments(
            "320x180", {videoOutput("200k", encoded / "v_180.mp4"), audioOutput(2, "128k", encoded / "a_stereo.mp4"),
                        audioOutput(6, "384k", encoded / "a_surround.mp4")}));
        rungs_ = {{Rung{"180", 180, VideoCodec::h264, 250, 500}, encoded / "v_180.mp4"}};
        audio_ = {{AudioRendition::surround(), encoded / "a_surround.mp4"},
                  {AudioRendition::stereo(), encoded / "a_stereo.mp4"}};
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }

    // Packages and chunks the streams into a folder of their own; the published folder.
    static fs::path publish(const std::string& name) {
        const fs::path package = *work_ / ("package-" + name), published = *work_ / ("published-" + name);
        auto streams = runBlocking(Packager::run(rungs_, audio_, locatedTools(), 2, package));
        runBlocking(chunkAndRewrite(std::move(streams), package, published, 150000));
        return published;
    }

    static QuarloTest::TempDir* work_;
    static std::vector<EncodedRung> rungs_;
    static std::vector<EncodedAudio> audio_;
};

QuarloTest::TempDir* SurroundPackaging::work_ = nullptr;
std::vector<EncodedRung> SurroundPackaging::rungs_;
std::vector<EncodedAudio> SurroundPackaging::audio_;

TEST_F(SurroundPackaging, EveryMasterListsStereoFirstAsTheDefaultAndTheSameBytes) {
    // The packager's own order varies from run to run, so one run proves little.
    std::optional<std::string> first;
    for (int run = 0; run < 20; ++run) {
        const std::string master = readTextFile(publish(std::to_string(run)) / "master.m3u8");
        std::vector<std::string> audio;
        for (const auto& line : playlistLines(master))
            if (line.rfind("#EXT-X-MEDIA:TYPE=AUDIO", 0) == 0) audio.push_back(line);
        ASSERT_EQ(audio.size(), 2u) << master;
        EXPECT_NE(audio[0].find("NAME=\"stereo\""), std::string::npos) << run << "\n" << master;
        EXPECT_NE(audio[0].find("DEFAULT=YES"), std::string::npos) << run << "\n" << master;
        EXPECT_NE(audio[1].find("NAME=\"surround\""), std::string::npos) << run << "\n" << master;
        EXPECT_NE(audio[1].find("DEFAULT=NO"), std::string::npos) << run << "\n" << master;
        if (!first) first = master;
        EXPECT_EQ(master, *first) << run;
    }
}

TEST_F(SurroundPackaging, ADashPlayerPlaysStereoToTheEndWithoutSwitchingLayouts) {
    const fs::path published = publish("dash");
    // Each layout is an adaptation set of its own, stereo first and the main one.
    const MPDDocument mpd = parseMPDPeriod(readTextFile(published / "manifest.mpd"));
    std::vector<std::string> sets;
    for (pugi::xml_node set : mpd.period.children("AdaptationSet")) {
        if (std::string_view(set.attribute("contentType").value()) != "audio") continue;
        ASSERT_EQ(std::distance(set.children("Representation").begin(), set.children("Representation").end()), 1);
        sets.push_back(
            std::string(set.child("Representation").child("AudioChannelConfiguration").attribute("value").value()) +
            "/" + set.child("Role").attribute("value").value());
    }
    EXPECT_EQ(sets, (std::vector<std::string>{"2/main", "6/alternate"}));

    FolderServer server(published);
    const json::object report = playerReport("dash_player.mjs", server.url("manifest.mpd"));
    ASSERT_TRUE(report.contains("ended") && report.at("ended").as_bool()) << writeJson(report);
    const json::array& audio = report.at("audio").as_array();
    ASSERT_FALSE(audio.empty()) << writeJson(report);
    for (const auto& heard : audio) EXPECT_EQ(std::string(heard.as_string()).substr(0, 2), "2@") << writeJson(report);
}

// A clip one frame longer than two segments: the packager ends each stream with a sliver (one
// frame of video, a few milliseconds of audio), which the fold takes into the segment before.
class OneFrameOverTwoSegments : public ::testing::Test {
protected:
    static constexpr double seconds = 12.04;

    static void SetUpTestSuite() {
        work_ = new QuarloTest::TempDir();
        const fs::path encoded = *work_ / "encoded";
        fs::create_directories(encoded);
        QuarloTest::MediaFixtures::runFFmpeg(clipArguments(
            "320x180", {videoOutput("200k", encoded / "v_180.mp4"), audioOutput(2, "128k", encoded / "a_stereo.mp4")},
            seconds));
        const std::vector<EncodedRung> rungs{{Rung{"180", 180, VideoCodec::h264, 250, 500}, encoded / "v_180.mp4"}};
        const std::vector<EncodedAudio> audio{{AudioRendition::stereo(), encoded / "a_stereo.mp4"}};
        auto streams = runBlocking(Packager::run(rungs, audio, locatedTools(), 6, *work_ / "package"));
        runBlocking(chunkAndRewrite(std::move(streams), *work_ / "package", published(), 150000));
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }

    static fs::path published() { return *work_ / "published"; }

    static QuarloTest::TempDir* work_;
};

QuarloTest::TempDir* OneFrameOverTwoSegments::work_ = nullptr;

TEST_F(OneFrameOverTwoSegments, NoStreamEndsInASegmentShorterThanTheBound) {
    // HLS: each playlist's durations.
    for (const std::string name : {"v_180.m3u8", "a_stereo.m3u8"}) {
        const std::string playlist = readTextFile(published() / name);
        std::vector<double> durations;
        for (const auto& line : playlistLines(playlist))
            if (line.rfind("#EXTINF:", 0) == 0) durations.push_back(std::stod(line.substr(8)));
        ASSERT_EQ(durations.size(), 2u) << playlist;
        EXPECT_GE(durations.back(), Packager::minimumLastSegmentSeconds) << playlist;
        EXPECT_NEAR(durations[0] + durations[1], seconds, 0.05) << playlist;
        EXPECT_NE(playlist.find("#EXT-X-TARGETDURATION:7"), std::string::npos) << playlist;
    }
    // DASH: each timeline's, and every segment's range the same bytes as the playlist's.
    const std::string manifest = readTextFile(published() / "manifest.mpd");
    const MPDDocument mpd = parseMPDPeriod(manifest);
    int lists = 0;
    for (auto element : descendantElements(mpd.period)) {
        if (std::string_view(element.name()) != "SegmentList") continue;
        ++lists;
        const double timescale = element.attribute("timescale").as_double();
        std::vector<double> durations;
        for (auto s : element.child("SegmentTimeline").children("S")) {
            EXPECT_FALSE(s.attribute("r")) << manifest;
            durations.push_back(s.attribute("d").as_double() / timescale);
        }
        ASSERT_EQ(durations.size(), 2u) << manifest;
        EXPECT_GE(durations.back(), Packager::minimumLastSegmentSeconds) << manifest;
        EXPECT_NEAR(durations[0] + durations[1], seconds, 0.05) << manifest;
        EXPECT_EQ(std::distance(element.children("SegmentURL").begin(), element.children("SegmentURL").end()), 2);
    }
    EXPECT_EQ(lists, 2) << manifest;

    // ffmpeg decodes every frame of the joined segments.
    FolderServer server(published());
    EXPECT_NEAR(decodedSeconds(server.url("master.m3u8"), {"0:v:0", "0:a:0"}), seconds, 0.1);
}

TEST_F(OneFrameOverTwoSegments, HLSAndDASHPlayersPlayToTheLastFrame) {
    const auto reports = playEveryManifest(published(), seconds);
    EXPECT_EQ(reports.size(), 2u);
    for (const auto& [script, report] : reports)
        EXPECT_GE(report.at("frames").to_number<double>(), seconds * 25 - 5) << script << " " << writeJson(report);
}

namespace {

// A source built as a publish builds it (every rung and rendition the inspection plans, the
// packager, the chunk files) into "publish" under `work`.
struct LocalPublish {
    Inspection inspection;
    EncodedRenditions encoded;
    fs::path folder;
};

LocalPublish publishLocally(const fs::path& source, const fs::path& work,
                            AudioLoudness loudness = AudioLoudness::original) {
    PublisherSettings settings;
    settings.tools = locatedTools();
    settings.encoder = std::make_shared<X26xEncoder>("ultrafast");
    settings.workRoot = work;
    const Publisher publisher(settings);
    LocalPublish published;
    published.inspection = runBlocking(Publisher::inspect(source, settings.tools, settings.encoder));
    published.folder = work / "publish";
    for (const auto& directory : {work / "encode", work / "package", published.folder})
        fs::create_directories(directory);
    published.encoded = runBlocking(publisher.encode(published.inspection, loudness, work / "encode", {}));
    runBlocking(
        publisher.package(published.encoded.rungs, published.encoded.audio, work / "package", published.folder));
    return published;
}

double formatSeconds(const fs::path& file) { return std::stod(MediaClips::probeEntry(file, "v", "format=duration")); }

// The sum of a stream playlist's segment durations.
double playlistSeconds(const fs::path& playlist) {
    double total = 0;
    for (const auto& line : playlistLines(readTextFile(playlist)))
        if (line.rfind("#EXTINF:", 0) == 0) total += std::stod(line.substr(8));
    return total;
}

// "PT7.5S" and the like, as the packager writes a presentation's duration.
double presentationSeconds(const fs::path& manifest) {
    const std::string text = readTextFile(manifest);
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"re(mediaPresentationDuration="PT(?:([0-9]+)M)?([0-9.]+)S")re"))) {
        ADD_FAILURE() << text;
        return 0;
    }
    return (match[1].matched ? 60 * std::stod(match[1]) : 0) + std::stod(match[2]);
}

// Frames that idet's single-frame detection calls interlaced and progressive.
std::pair<int, int> interlacedAndProgressiveFrames(const fs::path& file) {
    const std::string log = MediaClips::filterLog(file, "v", "idet");
    std::smatch match;
    if (!std::regex_search(
            log, match,
            std::regex(R"re(Single frame detection: TFF: *([0-9]+) BFF: *([0-9]+) Progressive: *([0-9]+))re"))) {
        ADD_FAILURE() << log;
        return {0, 0};
    }
    return {std::stoi(match[1]) + std::stoi(match[2]), std::stoi(match[3])};
}

} // namespace

// A screen recording whose picture changes three times in its first 6 s while its sound goes
// on to 7.5 s: the last picture stands to the end of the sound and no further, in every
// rendition, manifest and player.
TEST(SourceShapes, AStillPictureBeforeTheEndOfTheSoundEndsWhereTheSourceEnds) {
    QuarloTest::TempDir work;
    const fs::path source = work / "recording.mkv";
    QuarloTest::MediaFixtures::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x200:r=30:d=6.1", "-f", "lavfi", "-i",
                                          "sine=f=440:r=48000:d=7.5", "-vf",
                                          "select='eq(n\\,1)+eq(n\\,91)+eq(n\\,181)'", "-fps_mode", "passthrough",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", source.string()});
    const LocalPublish published = publishLocally(source, work / "built");
    const double length = published.inspection.info.durationSeconds;
    ASSERT_NEAR(length, 7.5, 0.1);
    const double frame = 1 / published.inspection.info.fps;

    for (const auto& rung : published.encoded.rungs) EXPECT_NEAR(formatSeconds(rung.file), length, frame) << rung.file;
    for (const auto& audio : published.encoded.audio)
        EXPECT_NEAR(std::stod(MediaClips::probeEntry(audio.file, "a", "format=duration")), length, frame);
    for (const auto& stream : Packager::streams(published.encoded.rungs, published.encoded.audio))
        EXPECT_NEAR(playlistSeconds(published.folder / stream.playlistName()), length, frame) << stream.directoryName;
    EXPECT_NEAR(presentationSeconds(published.folder / "manifest.mpd"), length, frame);

    EXPECT_EQ(playEveryManifest(published.folder, length).size(), 2u);
}

// A broadcast clip of interlaced fields, top field first: the published picture is progressive,
// at the source's frame rate; a progressive source is left as it is.
TEST(SourceShapes, AnInterlacedSourceIsPublishedProgressive) {
    QuarloTest::TempDir work;
    const fs::path source = work / "broadcast.mp4";
    QuarloTest::MediaFixtures::runFFmpeg({"-f",           "lavfi",
                                          "-i",           "testsrc2=s=320x240:r=50:d=3",
                                          "-f",           "lavfi",
                                          "-i",           "sine=f=440:r=48000:d=3",
                                          "-vf",          "interlace=scan=tff",
                                          "-r",           "25",
                                          "-c:v",         "libx264",
                                          "-preset",      "ultrafast",
                                          "-flags",       "+ildct+ilme",
                                          "-x264-params", "tff=1",
                                          "-c:a",         "aac",
                                          source.string()});
    const auto [sourceInterlaced, sourceProgressive] = interlacedAndProgressiveFrames(source);
    ASSERT_GE(sourceInterlaced, 70) << "the source is not interlaced: " << sourceProgressive << " progressive frames";

    const LocalPublish published = publishLocally(source, work / "built");
    EXPECT_TRUE(published.inspection.info.interlaced);
    EXPECT_DOUBLE_EQ(published.inspection.info.fps, 25);
    const auto full =
        std::find_if(published.encoded.rungs.begin(), published.encoded.rungs.end(), [](const EncodedRung& rung) {
            return MediaClips::probeEntry(rung.file, "v", "stream=height") == "240";
        });
    ASSERT_NE(full, published.encoded.rungs.end()) << "no rendition of the source's height";
    for (const auto& rung : published.encoded.rungs) {
        EXPECT_EQ(MediaClips::probeEntry(rung.file, "v", "stream=avg_frame_rate"), "25/1") << rung.file;
        EXPECT_EQ(MediaClips::probeEntry(rung.file, "v", "stream=field_order"), "progressive") << rung.file;
    }
    // idet takes a few frames to settle, and calls one of a still pattern now and then combed.
    const auto [interlaced, progressive] = interlacedAndProgressiveFrames(full->file);
    EXPECT_GE(progressive, 9 * (interlaced + progressive) / 10) << interlaced << " interlaced frames";
}

// The source's picture and sound leave together at 5 s and come back together at 9.03 s, off the
// frames' grid before the hole: under every loudness treatment, what a viewer gets brings them
// back on the same frame (within half a frame: the picture can only change on a frame).
TEST(SourceShapes, SoundAndPictureComeBackTogetherAfterAGapInTheTimestamps) {
    QuarloTest::TempDir work;
    const fs::path source = work / "gap.mkv";
    const std::string picture = "color=c=black:s=160x90:r=25:d=14,drawbox=enable='gte(t,9)':c=white:t=fill";
    const std::string hole = "select='not(between(t,5,8.999))',settb=1/1000,setpts='PTS+gte(T,9)*0.03/TB'";
    const std::string soundHole = "aselect='not(between(t,5,9.029))',aformat=channel_layouts=stereo";
    QuarloTest::MediaFixtures::runFFmpeg({"-f",
                                          "lavfi",
                                          "-i",
                                          picture,
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=f=1000:r=48000:samples_per_frame=480:d=14.03",
                                          "-vf",
                                          hole,
                                          "-af",
                                          soundHole,
                                          "-fps_mode",
                                          "passthrough",
                                          "-enc_time_base:v",
                                          "1/1000",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-c:a",
                                          "pcm_s16le",
                                          source.string()});
    const double frame = 1.0 / 25;
    for (const auto loudness : {AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast}) {
        const std::string treatment(toString(loudness));
        const LocalPublish published = publishLocally(source, work / treatment, loudness);
        FolderServer server(published.folder);
        const std::string master = server.url("master.m3u8");
        const auto pictureBack =
            MediaClips::reported(MediaClips::filterLog(master, "v", "blackdetect=d=0.5:pix_th=0.5"), "black_end");
        const std::string sound = MediaClips::filterLog(master, "a", "silencedetect=n=-50dB:d=0.5");
        const auto soundGone = MediaClips::reported(sound, "silence_start"),
                   soundBack = MediaClips::reported(sound, "silence_end");
        ASSERT_EQ(pictureBack.size(), 1u) << treatment;
        ASSERT_EQ(soundGone.size(), 1u) << treatment << "\n" << sound;
        ASSERT_EQ(soundBack.size(), 1u) << treatment << "\n" << sound;
        EXPECT_NEAR(soundBack.front() - soundGone.front(), 4.03, 0.005) << treatment;
        EXPECT_NEAR(pictureBack.front(), soundBack.front(), frame / 2 + 0.001) << treatment;
    }
}
