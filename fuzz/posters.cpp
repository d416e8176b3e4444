// Poster pictures of any bytes: a JPEG's declared size, its EXIF orientation, the picture
// decoded (reduced while it is decoded) and the thumbnail made of it. A declared size is
// checked before anything is allocated for it, and what is decoded encodes and decodes again
// at the same size.
#include "fuzz_support.h"
#include "media/jpeg_codec.h"
#include "media/poster.h"

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = JPEGCodec::header(bytes);
    if (header) QUARLO_FUZZ_CHECK(header->width > 0 && header->height > 0);
    if (const auto orientation = JPEGCodec::exifOrientation(bytes))
        QUARLO_FUZZ_CHECK(*orientation >= 1 && *orientation <= 8);
    const auto picture = JPEGCodec::decode(bytes, 320);
    if (picture) {
        QUARLO_FUZZ_CHECK(header && JPEGCodec::isDecodable(*header));
        QUARLO_FUZZ_CHECK(picture->width > 0 && picture->height > 0);
        QUARLO_FUZZ_CHECK(picture->width <= header->width && picture->height <= header->height);
        QUARLO_FUZZ_CHECK(picture->pixels.size() == std::size_t(picture->width) * std::size_t(picture->height) * 3);
        // Reduced by eighths, the longer side stays at least what was asked, or the whole side.
        QUARLO_FUZZ_CHECK(std::max(picture->width, picture->height) >=
                          std::min(320, std::max(header->width, header->height)));
        if (std::int64_t(picture->width) * picture->height <= 1 << 20) {
            const auto encoded = JPEGCodec::encode(*picture);
            QUARLO_FUZZ_CHECK(encoded);
            const auto again = JPEGCodec::decode(*encoded);
            QUARLO_FUZZ_CHECK(again && again->width == picture->width && again->height == picture->height);
        }
    }
    if (const auto thumbnail = Poster::jpegThumbnail(bytes, 320)) {
        QUARLO_FUZZ_CHECK(picture);
        const auto made = JPEGCodec::header(*thumbnail);
        QUARLO_FUZZ_CHECK(made && made->width <= 320 && made->height <= 320);
    }
    return 0;
}
