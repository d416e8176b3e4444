#include "foundation/quarlo_error.h"
#include "media/jpeg_codec.h"
#include "media/poster.h"
#include "media/poster_frame_scorer.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

using namespace QuarloCore;

namespace {

RGBImage picture(int width, int height, const std::function<std::array<int, 3>(int x, int y)>& colour) {
    RGBImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            for (int i = 0; i < 3; ++i)
                image.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + i] = static_cast<std::uint8_t>(c[i]);
        }
    return image;
}

RGBImage flat(int value) {
    return picture(64, 36, [=](int, int) { return std::array{value, value, value}; });
}

// Colour bars with sharp edges and a few fine lines: what a poster should look like.
RGBImage bars() {
    static const std::array<std::array<int, 3>, 7> colours{
        {{230, 230, 230}, {230, 230, 20}, {20, 230, 230}, {20, 230, 20}, {230, 20, 230}, {230, 20, 20}, {20, 20, 230}}};
    return picture(64, 36, [](int x, int y) {
        if (y % 6 == 0) return std::array{10, 10, 10};
        return colours[static_cast<std::size_t>(x * 7 / 64)];
    });
}

// A JPEG whose first segment carries an EXIF orientation.
Bytes withOrientation(const Bytes& jpeg, int orientation) {
    const Bytes tiff{'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                     0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
                     0,    0,    0, 0,  0, 0};
    Bytes segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length & 0xFF);
    Bytes result;
    result.reserve(jpeg.size() + segment.size());
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        result.push_back(jpeg[i]);
        if (i == 1)
            for (const std::uint8_t byte : segment) result.push_back(byte);
    }
    return result;
}

Bytes jpegOf(const RGBImage& image) { return JPEGCodec::encode(image).value(); }

// A small JPEG whose frame header declares another size: the decoder reads what is there and
// fills the rest, as it does for any stream cut short.
Bytes declaring(int width, int height) {
    Bytes jpeg = jpegOf(picture(16, 16, [](int x, int y) { return std::array{x * 16, y * 16, 90}; }));
    const std::uint8_t start[] = {0xFF, 0xC0};
    const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(start), std::end(start));
    const auto at = static_cast<std::size_t>(frame - jpeg.begin());
    jpeg.at(at + 5) = static_cast<std::uint8_t>(height >> 8);
    jpeg.at(at + 6) = static_cast<std::uint8_t>(height & 0xFF);
    jpeg.at(at + 7) = static_cast<std::uint8_t>(width >> 8);
    jpeg.at(at + 8) = static_cast<std::uint8_t>(width & 0xFF);
    return jpeg;
}

// A small JPEG made progressive, its scan replaced by `scans` scans of the first DC pass of
// every component, each with two bytes of data: a stream of many scans, each a pass over the
// whole picture, as small as a stream can be.
Bytes progressiveOfScans(int scans, int width = 16, int height = 16) {
    Bytes jpeg = declaring(width, height);
    const std::uint8_t frame[] = {0xFF, 0xC0}, scan[] = {0xFF, 0xDA};
    jpeg.at(static_cast<std::size_t>(std::search(jpeg.begin(), jpeg.end(), std::begin(frame), std::end(frame)) -
                                     jpeg.begin()) +
            1) = 0xC2;
    const auto at = static_cast<std::size_t>(std::search(jpeg.begin(), jpeg.end(), std::begin(scan), std::end(scan)) -
                                             jpeg.begin());
    const std::size_t headerLength = std::size_t(jpeg.at(at + 2)) << 8 | jpeg.at(at + 3);
    Bytes header(jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + headerLength));
    header[header.size() - 3] = 0; // Ss
    header[header.size() - 2] = 0; // Se: DC only
    header[header.size() - 1] = 0; // Ah, Al
    Bytes result(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (int i = 0; i < scans; ++i) {
        result.insert(result.end(), header.begin(), header.end());
        result.insert(result.end(), {0x00, 0x00});
    }
    result.insert(result.end(), {0xFF, 0xD9});
    return result;
}

} // namespace

TEST(JPEGCodec, AProgressivePictureOfMoreScansThanTheBoundIsRefusedInWords) {
    JPEGCodec::DecodeFailure failure = JPEGCodec::DecodeFailure::tooManyScans;
    EXPECT_TRUE(JPEGCodec::decode(progressiveOfScans(JPEGCodec::maximumScans), 0, &failure));
    const Bytes many = progressiveOfScans(JPEGCodec::maximumScans + 1);
    EXPECT_EQ(JPEGCodec::decode(many, 0, &failure), std::nullopt);
    EXPECT_EQ(failure, JPEGCodec::DecodeFailure::tooManyScans);
    EXPECT_EQ(JPEGCodec::decode(Bytes{0xFF, 0xD8, 0xFF}, 0, &failure), std::nullopt);
    EXPECT_EQ(failure, JPEGCodec::DecodeFailure::undecodable);
    // A large picture takes fewer: 41 scans of 48 megapixels are more than 2,000 megapixels.
    EXPECT_TRUE(JPEGCodec::decode(progressiveOfScans(41, 8000, 6000), 320));
    EXPECT_EQ(JPEGCodec::decode(progressiveOfScans(42, 8000, 6000), 320, &failure), std::nullopt);
    EXPECT_EQ(failure, JPEGCodec::DecodeFailure::tooManyScans);
    EXPECT_EQ(Poster::jpegThumbnail(progressiveOfScans(10'000, 8000, 6000), 320), std::nullopt);
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "scans.jpg", many);
    try {
        runBlocking(Poster::fromImageFile(dir / "scans.jpg", PixelSize{1280, 720}));
        ADD_FAILURE() << "a picture of 101 scans made a poster";
    } catch (const QuarloError& error) {
        EXPECT_STREQ(error.what(),
                     "scans.jpg is a progressive JPEG of more scans than a poster can be made from: at most "
                     "100, and 2000 megapixels in all its scans.");
    }
}

TEST(Poster, IsNamedByTheHashOfItsBytes) {
    const Bytes jpeg = jpegOf(bars());
    const Poster poster = Poster::fromJPEG(jpeg);
    EXPECT_EQ(poster.name, "poster-" + hexEncode(sha256(jpeg)).substr(0, 8) + ".jpg");
    EXPECT_TRUE(Poster::isGeneratedName(poster.name));
    EXPECT_EQ(poster.width, 64);
    EXPECT_EQ(poster.height, 36);
    EXPECT_EQ(poster.time, std::nullopt);
    EXPECT_EQ(poster.jpeg, jpeg);
    EXPECT_EQ(Poster::fromJPEG(jpeg, 12.5).time, 12.5);
}

TEST(Poster, RefusesBytesThatAreNoJPEG) {
    for (const Bytes& bytes : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{0xFF, 0xD8, 0xFF}}) {
        try {
            Poster::fromJPEG(bytes);
            ADD_FAILURE();
        } catch (const QuarloError& error) {
            EXPECT_STREQ(error.what(), "The poster is not a JPEG image.");
        }
    }
}

TEST(Poster, GeneratedNames) {
    const std::pair<std::string, bool> cases[] = {
        {"poster-0123abcd.jpg", true},   {"poster-0123ABCD.jpg", false}, {"poster-0123abc.jpg", false},
        {"poster-0123abcde.jpg", false}, {"poster-0123abcg.jpg", false}, {"poster.jpg", false},
        {"poster-0123abcd.jpeg", false}, {"Poster-0123abcd.jpg", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Poster::isGeneratedName(name), expected) << name;
}

TEST(Poster, WritesItsNameThenTheFixedAlias) {
    QuarloTest::TempDir dir;
    const Poster poster = Poster::fromJPEG(jpegOf(bars()));
    writeFileAtomically(dir / "poster.jpg", "old");
    poster.write(dir.path());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{poster.name, "poster.jpg"}));
    EXPECT_EQ(readFile(dir / poster.name), poster.jpeg);
    EXPECT_EQ(readFile(dir / "poster.jpg"), poster.jpeg);
    EXPECT_THROW(poster.write(dir / "missing"), std::filesystem::filesystem_error);
}

TEST(Poster, ThumbnailsFitTheirSizeUprightAndNeverGrow) {
    const Bytes wide = jpegOf(picture(400, 200, [](int x, int) { return std::array{x % 256, 100, 50}; }));
    auto size = [](const std::optional<Bytes>& jpeg) {
        const auto header = JPEGCodec::header(jpeg.value());
        return std::pair{header->width, header->height};
    };
    EXPECT_EQ(size(Poster::jpegThumbnail(wide, 100)), (std::pair{100, 50}));
    EXPECT_EQ(size(Poster::jpegThumbnail(wide, 1000)), (std::pair{400, 200}));
    EXPECT_EQ(size(Poster::jpegThumbnail(withOrientation(wide, 6), 100)), (std::pair{50, 100}));
    EXPECT_EQ(size(Poster::jpegThumbnail(withOrientation(wide, 3), 100)), (std::pair{100, 50}));
    EXPECT_EQ(Poster::jpegThumbnail(Bytes{1, 2, 3}, 100), std::nullopt);
    EXPECT_EQ(Poster::jpegThumbnail(wide, 0), std::nullopt);
}

TEST(Poster, PictureFilesAreTurnedUprightAndScaledToFit) {
    QuarloTest::TempDir dir;
    // Left half red, right half blue; orientation 8 turns it a quarter to the left, so red ends
    // up at the bottom.
    const RGBImage halves = picture(2000, 1000, [](int x, int) {
        return x < 1000 ? std::array{220, 20, 20} : std::array{20, 20, 220};
    });
    writeFileAtomically(dir / "photo.jpg", withOrientation(jpegOf(halves), 8));
    const Poster poster = runBlocking(Poster::fromImageFile(dir / "photo.jpg", PixelSize{1280, 720}));
    EXPECT_EQ(poster.width, 360);
    EXPECT_EQ(poster.height, 720);
    EXPECT_TRUE(Poster::isGeneratedName(poster.name));
    const RGBImage decoded = JPEGCodec::decode(poster.jpeg).value();
    EXPECT_GT(decoded.pixel(180, 700)[0], 150);
    EXPECT_GT(decoded.pixel(180, 20)[2], 150);

    // Not a picture, or not there to read: the same words, never a file system error.
    writeFileAtomically(dir / "notes.png", "not a picture");
    for (const char* name : {"notes.png", "gone.jpg"}) {
        try {
            runBlocking(Poster::fromImageFile(dir / name, PixelSize{1280, 720}));
            ADD_FAILURE() << name;
        } catch (const QuarloError& error) {
            EXPECT_EQ(std::string(error.what()), std::string(name) + " is not an image file that Quarlo can read.");
        }
    }
}

TEST(JPEGCodec, DecodesReducedForSpeed) {
    const Bytes jpeg = jpegOf(picture(1280, 720, [](int x, int y) { return std::array{x % 256, y % 256, 0}; }));
    const RGBImage reduced = JPEGCodec::decode(jpeg, 320).value();
    EXPECT_EQ(std::pair(reduced.width, reduced.height), (std::pair{320, 180}));
    const RGBImage full = JPEGCodec::decode(jpeg).value();
    EXPECT_EQ(std::pair(full.width, full.height), (std::pair{1280, 720}));
}

TEST(JPEGCodec, APictureDeclaringMoreThanTheBoundIsRefusedBeforeItIsDecoded) {
    const Bytes huge = declaring(65500, 65500);
    EXPECT_EQ(JPEGCodec::header(huge), (JPEGCodec::Header{65500, 65500}));
    EXPECT_EQ(JPEGCodec::decode(huge, 320), std::nullopt);
    EXPECT_EQ(JPEGCodec::decode(huge), std::nullopt);
    EXPECT_EQ(Poster::jpegThumbnail(huge, 320), std::nullopt);
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "huge.jpg", huge);
    try {
        runBlocking(Poster::fromImageFile(dir / "huge.jpg", PixelSize{1280, 720}));
        ADD_FAILURE() << "a 65500 × 65500 picture made a poster";
    } catch (const QuarloError& error) {
        EXPECT_STREQ(error.what(),
                     "huge.jpg is 65500 × 65500 pixels, more than the 200 megapixels a poster can be made from.");
    }
}

TEST(JPEGCodec, ALargePictureIsReducedWhileItIsDecoded) {
    const Bytes large = declaring(16000, 12000); // 192 megapixels: within the bound
    const RGBImage reduced = JPEGCodec::decode(large, 320).value();
    EXPECT_EQ(std::pair(reduced.width, reduced.height), (std::pair{2000, 1500}));
    EXPECT_EQ(reduced.pixels.size(), std::size_t(2000) * 1500 * 3);
    const auto thumbnail = JPEGCodec::header(Poster::jpegThumbnail(large, 320).value());
    EXPECT_EQ(thumbnail, (JPEGCodec::Header{320, 240}));
    // The smallest factor that keeps the longer side: 3/8 for 480 of 1280, 4/8 for 481.
    const Bytes jpeg = jpegOf(picture(1280, 720, [](int x, int y) { return std::array{x % 256, y % 256, 0}; }));
    const RGBImage threeEighths = JPEGCodec::decode(jpeg, 480).value();
    EXPECT_EQ(std::pair(threeEighths.width, threeEighths.height), (std::pair{480, 270}));
    const RGBImage half = JPEGCodec::decode(jpeg, 481).value();
    EXPECT_EQ(std::pair(half.width, half.height), (std::pair{640, 360}));
}

TEST(PictureStatisticsScorer, RejectsBlackWhiteAndFlatFrames) {
    const PictureStatisticsScorer scorer;
    EXPECT_EQ(scorer.score(flat(0)), 0);
    EXPECT_EQ(scorer.score(flat(12)), 0);
    EXPECT_EQ(scorer.score(flat(255)), 0);
    EXPECT_EQ(scorer.score(flat(128)), 0);
    // Mostly black with a dim speck is still black.
    EXPECT_EQ(scorer.score(picture(64, 36,
                                   [](int x, int y) {
                                       const int v = (x == 3 && y == 3) ? 200 : 5;
                                       return std::array{v, v, v};
                                   })),
              0);
    EXPECT_GT(scorer.score(bars()), 0.5);
}

TEST(PictureStatisticsScorer, PrefersSharpColourfulWellExposedFrames) {
    const PictureStatisticsScorer scorer;
    const RGBImage sharp = bars();
    // The same bars, smeared: each pixel the mean of a wide horizontal window.
    const RGBImage blurred = picture(64, 36, [&](int x, int y) {
        std::array<int, 3> sum{0, 0, 0};
        int n = 0;
        for (int dx = -12; dx <= 12; ++dx) {
            const int sx = std::clamp(x + dx, 0, 63);
            for (int dy = -3; dy <= 3; ++dy) {
                const int sy = std::clamp(y + dy, 0, 35);
                for (int c = 0; c < 3; ++c) sum[c] += sharp.pixel(sx, sy)[c];
                ++n;
            }
        }
        return std::array{sum[0] / n, sum[1] / n, sum[2] / n};
    });
    const RGBImage grey = picture(64, 36, [&](int x, int y) {
        const auto* p = sharp.pixel(x, y);
        const int v = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
        return std::array{v, v, v};
    });
    const RGBImage dark = picture(64, 36, [&](int x, int y) {
        const auto* p = sharp.pixel(x, y);
        return std::array{p[0] / 4, p[1] / 4, p[2] / 4};
    });
    EXPECT_GT(scorer.score(sharp), scorer.score(blurred));
    EXPECT_GT(scorer.score(sharp), scorer.score(grey));
    EXPECT_GT(scorer.score(sharp), scorer.score(dark));
    EXPECT_EQ(scorer.score(sharp), scorer.score(bars()));
}
