// JPEG decoding and encoding (libjpeg-turbo), and the few picture operations posters need.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace QuarloCore {

// 8-bit RGB pixels, 3 bytes each, rows from the top.
struct RGBImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const RGBImage&) const = default;

    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

namespace JPEGCodec {

struct Header {
    int width = 0;
    int height = 0;
    bool operator==(const Header&) const = default;
};

// The most pixels a JPEG may declare to be decoded (200 megapixels), and the most memory the
// decoder may take for its own tables and buffers beyond the picture it returns.
inline constexpr std::int64_t maximumPixels = 200'000'000;
inline constexpr std::int64_t maximumDecoderMemory = std::int64_t(512) << 20;

// The most scans a progressive JPEG may have to be decoded, and the most pixels all its scans
// together may cover. Each scan is another pass over the whole picture, so a small file of
// thousands of scans takes minutes; encoders write about ten (libjpeg's standard progression has
// 10, optimised ones a few dozen at most), which leaves 200 megapixels ten scans and a picture of
// 20 megapixels a hundred.
inline constexpr int maximumScans = 100;
inline constexpr std::int64_t maximumScanPixels = 2'000'000'000;

// Why decode gave no picture.
enum class DecodeFailure {
    undecodable,  // the bytes do not decode, or the picture is larger than the bounds above
    tooManyScans, // the stream has more scans than maximumScans or maximumScanPixels allow
};

// The size a JPEG stream declares; none for bytes that are no JPEG image.
std::optional<Header> header(std::span<const std::uint8_t> jpeg);

// Whether a picture of this size is within `maximumPixels` (counted in 64 bits).
bool isDecodable(const Header& size);

// The decoded picture, reduced while it is decoded by the decoder's smallest factor (n/8) that
// keeps the longer side at least `minimumLongSide` (0: full size). None when the bytes do not
// decode, declare more than `maximumPixels`, need more than `maximumDecoderMemory` or have more
// scans than `maximumScans` or `maximumScanPixels` allow (the decoding stops at the scan past
// them); then `failure`, when given, says which.
std::optional<RGBImage> decode(std::span<const std::uint8_t> jpeg, int minimumLongSide = 0,
                               DecodeFailure* failure = nullptr);

// Baseline JPEG, 4:2:0, no colour profile (so sRGB); none when encoding fails.
std::optional<std::vector<std::uint8_t>> encode(const RGBImage& image, int quality = 85);

// The EXIF orientation (1 to 8) of a JPEG's APP1 segment; none without one.
std::optional<int> exifOrientation(std::span<const std::uint8_t> jpeg);

} // namespace JPEGCodec

// The picture turned upright for an EXIF orientation (1 to 8; others leave it as it is).
RGBImage orientedImage(const RGBImage& image, int orientation);

// The picture scaled down (never up), keeping its aspect, to fit inside the box, each side
// at least 1 pixel; area averaging.
RGBImage scaledToFit(const RGBImage& image, int maxWidth, int maxHeight);

} // namespace QuarloCore
