// Inspection arithmetic, folder prefixes and the choice of a free folder name.
#include "foundation/quarlo_error.h"
#include "library/naming.h"
#include "platform/tasks.h"
#include "publishing_support.h"
#include "support/stand_in_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

// The worked example's targets: 4000 kbit/s for the 1080 rung, 2000 for 720, none for the others.
class ExampleEncoder : public X26xEncoder {
public:
    int targetBitrateKbps(const Rung& rung) const override {
        return rung.id == "1080" ? 4000 : rung.id == "720" ? 2000 : 0;
    }
};

class FlatRateEncoder : public X26xEncoder {
public:
    int targetBitrateKbps(const Rung&) const override { return 2000; }
};

SourceInfo source(double seconds, int width, int height, std::optional<int> channels) {
    SourceInfo info;
    info.durationSeconds = seconds;
    info.width = width;
    info.height = height;
    info.fps = 25;
    if (channels) info.audio = AudioStream{1, *channels};
    return info;
}

// The text of the QuarloError::config that `f` throws.
template <class F>
std::string configText(F f) {
    const std::optional<QuarloError> error = thrownQuarloError(f);
    const QuarloError::Config* config = error ? error->as<QuarloError::Config>() : nullptr;
    return config ? config->message : "no config error";
}

} // namespace

TEST(Inspection, EstimatesTheMediaFromTheTargetRates) {
    // 4000 + 2000 kbit/s of video and one stereo rendition of 256 kbit/s: 782000 bytes per
    // second, 7820000 bytes for 10 s.
    const Inspection inspection =
        Inspection::make("/videos/My_Holiday.2024 4K.mov", source(10, 1920, 1080, 2), ExampleEncoder());
    EXPECT_EQ(inspection.estimatedBytes, 7820000u);
    // The stereo rendition alone: 32000 bytes per second.
    EXPECT_EQ(inspection.estimatedAudioBytes(), 320000u);
    EXPECT_EQ(Inspection::make("/v.mp4", source(10, 1920, 1080, std::nullopt), ExampleEncoder()).estimatedAudioBytes(),
              0u);
    EXPECT_EQ(inspection.ladder, Ladder::rungsForSource(1920, 1080));
    EXPECT_EQ(inspection.audio, std::vector<AudioRendition>{AudioRendition::stereo()});
    EXPECT_EQ(inspection.suggestedName, Naming::folderNameForFile("My_Holiday.2024 4K.mov"));
    EXPECT_EQ(inspection.suggestedTitle, Naming::titleForFile("My_Holiday.2024 4K.mov"));
    EXPECT_EQ(inspection.source, std::filesystem::path("/videos/My_Holiday.2024 4K.mov"));
    EXPECT_EQ(inspection.info, source(10, 1920, 1080, 2));
}

TEST(Inspection, PlansFromWhatTheSourceHas) {
    FlatRateEncoder encoder;
    struct Case {
        SourceInfo info;
        std::vector<std::string> rungs;
        std::size_t audioRenditions;
    };
    const Case cases[] = {
        {source(8, 320, 240, std::nullopt), {"360"}, 0},     // one-rung fallback, no audio
        {source(8, 1280, 720, 6), {"720", "480", "360"}, 2}, // 5.1: stereo and surround
        {source(8, 640, 360, 1), {"360"}, 1},
    };
    for (const auto& c : cases) {
        const Inspection inspection = Inspection::make("/v.mp4", c.info, encoder);
        std::vector<std::string> rungs;
        for (const auto& rung : inspection.ladder) rungs.push_back(rung.id);
        EXPECT_EQ(rungs, c.rungs) << c.info.width;
        EXPECT_EQ(inspection.audio.size(), c.audioRenditions) << c.info.width;
        std::int64_t rate = 2000 * static_cast<std::int64_t>(rungs.size());
        for (const auto& audio : inspection.audio) rate += audio.bitrateKbps;
        EXPECT_EQ(inspection.estimatedBytes, static_cast<std::uint64_t>(8 * (rate * 1000 * 0.125))) << c.info.width;
    }
}

TEST(Inspection, HoldsAnEstimateOutsideTheRangeAtItsEnds) {
    FlatRateEncoder encoder;
    EXPECT_EQ(Inspection::make("/v.mp4", source(1e300, 320, 240, std::nullopt), encoder).estimatedBytes,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(
        Inspection::make("/v.mp4", source(std::numeric_limits<double>::infinity(), 320, 240, std::nullopt), encoder)
            .estimatedBytes,
        std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(Inspection::make("/v.mp4", source(-1, 320, 240, std::nullopt), encoder).estimatedBytes, 0u);
}

TEST(FolderNameOfPrefix, NamesOnlyOneFolderDirectlyUnderTheDestination) {
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"videos/clip/", "videos/", "clip"},
        {"videos/a/b/", "videos/", std::nullopt},
        {"videos/", "videos/", std::nullopt},
        {"videos/clip", "videos/", std::nullopt},
        {"other/clip/", "videos/", std::nullopt},
        {"clip/", "", "clip"},
        {"/", "", std::nullopt},
    };
    for (const auto& [prefix, destination, folder] : cases)
        EXPECT_EQ(folderNameOfPrefix(prefix, destination), folder) << prefix << " under " << destination;
}

class FreeFolderName : public ::testing::Test {
protected:
    FreeFolderName() {
        server.route("GET", "/b", [this](const RecordedRequest& request) {
            const auto prefix = request.query.find("prefix");
            const bool held = prefix != request.query.end() && taken.contains(prefix->second);
            return StandInResponse{200,
                                   {{"Content-Type", "application/xml"}},
                                   xml(std::string("<ListBucketResult><KeyCount>") + (held ? "1" : "0") +
                                       "</KeyCount></ListBucketResult>")};
        });
    }

    std::string choose(const std::string& wanted, std::set<std::string> known = {}) {
        Destination destination(standInBucket(server), "videos");
        return runBlocking(Publisher::freeFolderName(wanted, std::move(known), destination));
    }
    std::vector<std::string> askedPrefixes() const {
        std::vector<std::string> prefixes;
        for (const auto& request : server.requests()) prefixes.push_back(request.query.find("prefix")->second);
        return prefixes;
    }

    StandInServer server;
    std::set<std::string> taken; // key prefixes that hold objects
};

TEST_F(FreeFolderName, ReturnsAFreeNameAfterOneRequest) {
    EXPECT_EQ(choose("clip"), "clip");
    EXPECT_EQ(askedPrefixes(), std::vector<std::string>{"videos/clip/"});
}

TEST_F(FreeFolderName, CountsUpPastTakenNames) {
    taken = {"videos/clip/", "videos/clip-1/"};
    EXPECT_EQ(choose("clip"), "clip-2");
    EXPECT_EQ(askedPrefixes(), (std::vector<std::string>{"videos/clip/", "videos/clip-1/", "videos/clip-2/"}));
}

TEST_F(FreeFolderName, ANumberAtTheEndIsPartOfTheWantedName) {
    // "Episode 12" and "s08_71.mkv" published again: their numbers are their own, not a count
    // to go on from ("episode-13" is another episode's name).
    const struct {
        std::string wanted;
        std::set<std::string> taken;
        std::string chosen;
    } cases[] = {
        {Naming::folderNameForTitle("Episode 12"), {"episode-12"}, "episode-12-1"},
        {Naming::folderNameForFile("s08_71.mkv"), {"s08-71", "s08-71-1"}, "s08-71-2"},
        {"clip-1", {"clip", "clip-1"}, "clip-1-1"},
        {"episode-12", {}, "episode-12"},
    };
    for (const auto& c : cases) {
        taken.clear();
        for (const auto& name : c.taken) taken.insert("videos/" + name + "/");
        const auto before = static_cast<long>(askedPrefixes().size());
        EXPECT_EQ(choose(c.wanted), c.chosen) << c.wanted;
        // Asked one at a time from the wanted name itself up to the one chosen.
        std::vector<std::string> expected;
        for (std::int64_t n = 0; n <= 5 && (expected.empty() || expected.back() != "videos/" + c.chosen + "/"); ++n)
            expected.push_back("videos/" + Naming::numbered(c.wanted, n) + "/");
        const auto all = askedPrefixes();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), expected) << c.wanted;
    }
}

TEST_F(FreeFolderName, NeverAsksForKnownNames) {
    EXPECT_EQ(choose("clip", {"clip", "clip-1"}), "clip-2");
    EXPECT_EQ(askedPrefixes(), std::vector<std::string>{"videos/clip-2/"});
}

TEST_F(FreeFolderName, ChecksAnUnlistedNameWithItsRandomPart) {
    const std::string unlisted = Naming::suffixed("clip", Naming::randomSuffix());
    EXPECT_TRUE(std::regex_match(unlisted, std::regex("clip-[a-z0-9]{8}")));
    EXPECT_EQ(choose(unlisted), unlisted);
    EXPECT_EQ(askedPrefixes(), std::vector<std::string>{"videos/" + unlisted + "/"});
}

TEST_F(FreeFolderName, RefusesAnInvalidNameWithoutARequest) {
    for (const char* name : {"Clip", "-clip", "clip-", "cl--ip", "my clip", "", "café"}) {
        EXPECT_EQ(configText([&] { choose(name); }),
                  std::string("“") + name + "” is not a valid name: use lowercase letters, digits and single hyphens");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FreeFolderName, RefusesANameTooLongForAKeyWithoutARequest) {
    EXPECT_EQ(configText([&] { choose(std::string(Naming::maxFolderNameLength + 1, 'a')); }),
              "The folder name “" + std::string(40, 'a') + "…” is too long: a folder name has at most 200 characters.");
    EXPECT_EQ(choose(std::string(Naming::maxFolderNameLength, 'a')), std::string(Naming::maxFolderNameLength, 'a'));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FreeFolderName, GivesUpAfterTheThousandthCandidate) {
    std::set<std::string> known;
    for (int n = 0; n < 999; ++n) known.insert(Naming::numbered("clip", n));
    taken = {"videos/clip-999/"};
    EXPECT_EQ(configText([&] { choose("clip", known); }), "no free folder name for “clip”");
    EXPECT_EQ(askedPrefixes(), std::vector<std::string>{"videos/clip-999/"});
}

TEST_F(FreeFolderName, RetriesAPassingServerError) {
    StandInServer busy;
    int answered = 0;
    busy.route("GET", "/b", [&](const RecordedRequest&) {
        if (answered++ == 0) return StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        return StandInResponse{200,
                               {{"Content-Type", "application/xml"}},
                               xml("<ListBucketResult><KeyCount>0</KeyCount></ListBucketResult>")};
    });
    Destination destination(standInBucket(busy), "");
    EXPECT_EQ(runBlocking(Publisher::freeFolderName("clip", {}, destination)), "clip");
    EXPECT_EQ(busy.requests().size(), 2u);
}

TEST_F(FreeFolderName, PassesBucketErrorsOnAtOnce) {
    StandInServer refusing;
    refusing.route("GET", "/b", [](const RecordedRequest&) { return StandInResponse{403, {}, "<Error/>"}; });
    Destination destination(standInBucket(refusing), "");
    EXPECT_THROW(runBlocking(Publisher::freeFolderName("clip", {}, destination)), QuarloError);
    EXPECT_EQ(refusing.requests().size(), 1u);
}
