#include "media/jpeg_codec.h"
#include "simulation/fake_poster_source.h"
#include "simulation/fake_publish_service.h"
#include "simulation/placeholder_poster.h"
#include "simulation_support.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;

namespace {

double hueOf(const std::string& fileName) {
    return std::fmod((placeholderNameHash(fileName) % 360) / 360.0 + 0.0065, 1.0);
}

// The colour at a pixel of the decoded picture.
std::array<int, 3> pixelAt(const Bytes& jpeg, int x, int y) {
    const auto image = QuarloCore::JPEGCodec::decode(jpeg);
    EXPECT_TRUE(image);
    if (!image) return {};
    const auto* p = image->pixel(x, y);
    return {p[0], p[1], p[2]};
}

void expectNear(std::array<int, 3> actual, const QColor& expected, int tolerance = 6) {
    EXPECT_NEAR(actual[0], expected.red(), tolerance);
    EXPECT_NEAR(actual[1], expected.green(), tolerance);
    EXPECT_NEAR(actual[2], expected.blue(), tolerance);
}

} // namespace

TEST(PlaceholderPoster, HashAndColour) {
    EXPECT_EQ(placeholderNameHash(""), 0);
    EXPECT_EQ(placeholderNameHash("a"), 97);
    EXPECT_EQ(placeholderNameHash("ab"), (97 * 31 + 98));
    // Wraps modulo 65536 and counts Unicode scalars, not bytes.
    int h = 0;
    for (const char c : std::string("a long file name.mov")) h = (h * 31 + c) % 65536;
    EXPECT_EQ(placeholderNameHash("a long file name.mov"), h);
    EXPECT_EQ(placeholderNameHash("é"), 0xE9);

    const struct {
        double hue;
        int r, g, b;
    } colours[] = {
        {0, 255, 0, 0}, {1.0 / 3, 0, 255, 0}, {2.0 / 3, 0, 0, 255}, {0.5, 0, 255, 255}, {5.0 / 6, 255, 0, 255}};
    for (const auto& c : colours) {
        const QColor colour = placeholderColor(c.hue, 1, 1);
        EXPECT_EQ(colour.red(), c.r) << c.hue;
        EXPECT_EQ(colour.green(), c.g) << c.hue;
        EXPECT_EQ(colour.blue(), c.b) << c.hue;
        EXPECT_EQ(colour.alpha(), 255);
    }
    const QColor grey = placeholderColor(0.3, 0, 0.5);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST(PlaceholderPoster, PictureAndName) {
    const double hue = 0.25;
    const Bytes jpeg = placeholderPosterJPEG(hue);
    ASSERT_FALSE(jpeg.empty());
    const auto header = QuarloCore::JPEGCodec::header(jpeg);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 640);
    EXPECT_EQ(header->height, 360);
    EXPECT_EQ(jpeg, placeholderPosterJPEG(hue)) << "the same hue gives the same bytes";

    expectNear(pixelAt(jpeg, 20, 1), placeholderColor(hue, 0.55, 0.95), 8); // top of the gradient
    expectNear(pixelAt(jpeg, 444, 120), placeholderColor(0.75, 0.3, 1.0));  // the circle's centre
    expectNear(pixelAt(jpeg, 300, 320), placeholderColor(hue, 0.6, 0.2));   // the band
    // Just above the band the gradient is three quarters of the way from A to B.
    const QColor top = placeholderColor(hue, 0.55, 0.95), bottom = placeholderColor(0.37, 0.8, 0.35);
    const double at = 265.5 / 360;
    expectNear(pixelAt(jpeg, 20, 265),
               QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * at,
                                top.greenF() + (bottom.greenF() - top.greenF()) * at,
                                top.blueF() + (bottom.blueF() - top.blueF()) * at),
               8);

    const std::string name = placeholderPosterName(jpeg);
    EXPECT_TRUE(std::regex_match(name, std::regex("poster-[0-9a-f]{8}\\.jpg"))) << name;
    EXPECT_NE(name, placeholderPosterName(placeholderPosterJPEG(0.5)));
    // The SHA-256 of no bytes begins e3b0c442.
    EXPECT_EQ(placeholderPosterName({}), "poster-e3b0c442.jpg");
}

TEST(PlaceholderPoster, ForFiles) {
    for (const char* file : {"Poster.PNG", "still.jpeg", "frame.HEIC", "/a/b.tif", "c.tiff", "d.gif", "e.jpg"}) {
        const auto poster = placeholderPoster(file);
        ASSERT_TRUE(poster) << file;
        EXPECT_EQ(poster->width, 640);
        EXPECT_EQ(poster->height, 360);
        EXPECT_FALSE(poster->time);
        EXPECT_EQ(poster->name, placeholderPosterName(poster->jpeg));
        EXPECT_EQ(poster->jpeg, placeholderPosterJPEG(hueOf(std::filesystem::path(file).filename().string())));
    }
    for (const char* file : {"clip.webp", "notes.txt", "noextension", "/no/such/folder/x.mov"})
        EXPECT_FALSE(placeholderPoster(file)) << file;

    EXPECT_NE(placeholderPoster("a.PNG")->name, placeholderPoster("a.png")->name) << "the hash keeps the case";
    EXPECT_EQ(placeholderPoster("/one/p.jpg"), placeholderPoster("/two/p.jpg")) << "only the name counts";
    EXPECT_EQ(placeholderImageExtensions().size(), 7u);
}

TEST(PlaceholderPoster, HueWrapsPastOne) {
    // Find a two-letter name whose hash leaves 358 after division by 360.
    std::string name;
    for (char a = 'a'; a <= 'z' && name.empty(); ++a)
        for (char b = 'a'; b <= 'z' && name.empty(); ++b)
            for (const char* ext : {".png", ".jpg", ".gif"}) {
                const std::string candidate = std::string{a, b} + ext;
                if (placeholderNameHash(candidate) % 360 == 358) {
                    name = candidate;
                    break;
                }
            }
    ASSERT_FALSE(name.empty());
    const double hue = 358.0 / 360 + 0.0065 - 1;
    EXPECT_NEAR(hue, 0.000944, 1e-6);
    EXPECT_EQ(placeholderPoster(name)->jpeg, placeholderPosterJPEG(hue));
}

TEST(FakePosterSource, FramesAtTimes) {
    QuarloTest::RecordingSleep clock;
    FakePosterSource source("clip.mov", 60, 150ms, clock.sleep());

    const PosterImage first = QuarloCore::runBlocking(source.frame(12.345));
    EXPECT_DOUBLE_EQ(*first.time, std::floor(12.345 * 25) / 25);
    EXPECT_NEAR(*first.time, 12.32, 1e-9);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 360);
    EXPECT_EQ(first.name, placeholderPosterName(first.jpeg));
    const double sum = *first.time * 0.013 + (placeholderNameHash("clip.mov") % 360) / 360.0;
    EXPECT_EQ(first.jpeg, placeholderPosterJPEG(sum - std::trunc(sum)));

    EXPECT_EQ(QuarloCore::runBlocking(source.frame(12.36)), QuarloCore::runBlocking(source.frame(12.37)));
    EXPECT_EQ(QuarloCore::runBlocking(source.thumbnail(30)), QuarloCore::runBlocking(source.frame(30)));
    EXPECT_TRUE(QuarloCore::runBlocking(source.frame(0)).time);
    EXPECT_EQ(*QuarloCore::runBlocking(source.frame(60)).time, 60);

    FakePosterSource twin("clip.mov", 60, 0ms, clock.sleep());
    EXPECT_EQ(QuarloCore::runBlocking(twin.frame(5)), QuarloCore::runBlocking(source.frame(5)));
    FakePosterSource other("other.mov", 60, 0ms, clock.sleep());
    ASSERT_NE(placeholderNameHash("other.mov") % 360, placeholderNameHash("clip.mov") % 360);
    EXPECT_NE(QuarloCore::runBlocking(other.frame(5)).jpeg, QuarloCore::runBlocking(source.frame(5)).jpeg);

    for (const double bad : {60.0001, -0.5, -1.0}) {
        const auto before = clock.count();
        const auto error = QuarloTest::thrownBy<FakePublishService::SimulatedError>(
            [&]() -> Async<void> { co_await source.frame(bad); });
        EXPECT_TRUE(std::holds_alternative<FakePublishService::SimulatedError::InvalidFrameTime>(error.value()));
        EXPECT_EQ(clock.count(), before + 1) << "refused after the wait";
    }
    EXPECT_EQ(FakePublishService::SimulatedError::invalidFrameTime(-1).description(),
              "-1.000000 s is not a valid frame time.");
    EXPECT_EQ(clock.sleeps().front(), 150ms);
}

TEST(FakePosterSource, PostersFromImagesAndSampleTimes) {
    QuarloTest::RecordingSleep clock;
    FakePosterSource source("seed", 10, 20ms, clock.sleep());
    EXPECT_EQ(QuarloCore::runBlocking(source.posterFromImage("/x/photo.PNG")), placeholderPoster("photo.PNG"));
    const auto error = QuarloTest::thrownBy<FakePublishService::SimulatedError>(
        [&]() -> Async<void> { co_await source.posterFromImage("/x/clip.mov"); });
    EXPECT_EQ(error, FakePublishService::SimulatedError::notAnImage("clip.mov"));
    EXPECT_EQ(error.description(), "clip.mov is not an image file that Quarlo can read.");
    EXPECT_EQ(clock.sleeps(), (std::vector<ContinuousClock::duration>{20ms, 20ms}));

    const auto times = FakePosterSource::sampleTimes(60);
    ASSERT_EQ(times.size(), 12u);
    EXPECT_DOUBLE_EQ(times[0], 6);
    EXPECT_NEAR(times[1], 9.272727, 1e-5);
    EXPECT_NEAR(times[6], 25.636363, 1e-5);
    EXPECT_DOUBLE_EQ(times[11], 42);
    EXPECT_EQ(FakePosterSource::sampleTimes(0), std::vector<double>(12, 0.0));
}

TEST(FakePosterSource, CancelledDuringTheWait) {
    FakePosterSource source("seed", 10, 30s);
    std::promise<QuarloCore::Outcome<PosterImage>> ended;
    const auto task = QuarloCore::spawn<PosterImage>(
        source.frame(1), [&](QuarloCore::Outcome<PosterImage> outcome) { ended.set_value(std::move(outcome)); });
    task.cancel();
    auto outcome = ended.get_future().get();
    EXPECT_TRUE(outcome.cancelled());
}

TEST(FakePublishServiceError, Texts) {
    const std::pair<FakePublishService::SimulatedError, std::string> cases[] = {
        {FakePublishService::SimulatedError::notAVideo("a.txt"), "Quarlo cannot read “a.txt” as a video."},
        {FakePublishService::SimulatedError::notSubtitles("s.doc"),
         "“s.doc” is not a subtitle file. Quarlo reads WebVTT and SubRip files."},
        {FakePublishService::SimulatedError::invalidName("Bad Name"),
         "“Bad Name” is not a valid name. Use lowercase letters, digits and single hyphens."},
        {FakePublishService::SimulatedError::invalidFrameTime(2.5), "2.500000 s is not a valid frame time."},
        {FakePublishService::SimulatedError::uploadFailed(),
         "The upload failed after 5 attempts: The storage is busy. Try again later. This failure is simulated."},
        {FakePublishService::SimulatedError::noPosterFrame(), "Each frame is almost black. This failure is simulated."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
    EXPECT_NE(FakePublishService::SimulatedError::notAVideo("a"), FakePublishService::SimulatedError::notAnImage("a"));
}
