#include "media/poster.h"

#include "foundation/quarlo_error.h"
#include "media/jpeg_codec.h"
#include "platform/crypto.h"
#include "platform/files.h"

#include <algorithm>
#include <climits>

namespace QuarloCore {
namespace {

int boundedSide(std::int64_t side) { return static_cast<int>(std::clamp<std::int64_t>(side, 1, INT_MAX)); }

// The picture of image bytes, upright; none when they do not decode, and then why in `failure`.
std::optional<RGBImage> uprightPicture(std::span<const std::uint8_t> bytes, int minimumLongSide = 0,
                                       JPEGCodec::DecodeFailure* failure = nullptr) {
    std::optional<RGBImage> picture = JPEGCodec::decode(bytes, minimumLongSide, failure);
    if (!picture) return std::nullopt;
    if (const auto orientation = JPEGCodec::exifOrientation(bytes)) return orientedImage(*picture, *orientation);
    return picture;
}

} // namespace

std::string Poster::generatedName(std::span<const std::uint8_t> jpeg) {
    const Sha256Digest digest = sha256(jpeg);
    return "poster-" + hexEncode(std::span<const std::uint8_t>(digest.data(), 4)) + ".jpg";
}

Poster Poster::fromJPEG(Bytes jpeg, std::optional<double> time) {
    const std::optional<JPEGCodec::Header> header = JPEGCodec::header(jpeg);
    if (!header) throw QuarloError::source("The poster is not a JPEG image.");
    std::string name = generatedName(jpeg);
    return Poster{std::move(jpeg), std::move(name), header->width, header->height, time};
}

bool Poster::isGeneratedName(std::string_view name) {
    constexpr std::string_view prefix = "poster-", suffix = ".jpg";
    if (name.size() != prefix.size() + 8 + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
    const std::string_view hash = name.substr(prefix.size(), 8);
    return std::all_of(hash.begin(), hash.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Async<Poster> Poster::fromImageFile(std::filesystem::path file, PixelSize maximumSize) {
    co_await checkCancellation();
    const std::string refusal = file.filename().string() + " is not an image file that Quarlo can read.";
    // A file that cannot be read at all is refused the same way, in words rather than by its
    // file system error.
    Bytes bytes;
    try {
        bytes = readFile(file);
    } catch (const std::exception&) {
        throw QuarloError::source(refusal);
    }
    if (const auto size = JPEGCodec::header(bytes); size && !JPEGCodec::isDecodable(*size))
        throw QuarloError::source(file.filename().string() + " is " + std::to_string(size->width) + " × " +
                                  std::to_string(size->height) + " pixels, more than the " +
                                  std::to_string(JPEGCodec::maximumPixels / 1'000'000) +
                                  " megapixels a poster can be made from.");
    const int maxWidth = boundedSide(maximumSize.width), maxHeight = boundedSide(maximumSize.height);
    JPEGCodec::DecodeFailure failure = JPEGCodec::DecodeFailure::undecodable;
    std::optional<RGBImage> picture = uprightPicture(bytes, std::min(maxWidth, maxHeight), &failure);
    if (!picture && failure == JPEGCodec::DecodeFailure::tooManyScans)
        throw QuarloError::source(
            file.filename().string() + " is a progressive JPEG of more scans than a poster can be made from: at most " +
            std::to_string(JPEGCodec::maximumScans) + ", and " +
            std::to_string(JPEGCodec::maximumScanPixels / 1'000'000) + " megapixels in all its scans.");
    if (!picture) throw QuarloError::source(refusal);
    std::optional<Bytes> jpeg = JPEGCodec::encode(scaledToFit(*picture, maxWidth, maxHeight));
    if (!jpeg) throw QuarloError::source(refusal);
    co_return fromJPEG(std::move(*jpeg));
}

std::optional<Bytes> Poster::jpegThumbnail(std::span<const std::uint8_t> image, int maxPixelSize) {
    if (maxPixelSize <= 0) return std::nullopt;
    std::optional<RGBImage> picture = uprightPicture(image, maxPixelSize);
    if (!picture) return std::nullopt;
    return JPEGCodec::encode(scaledToFit(*picture, maxPixelSize, maxPixelSize));
}

void Poster::write(const std::filesystem::path& directory) const {
    writeFileAtomically(directory / name, jpeg);
    writeFileAtomically(directory / "poster.jpg", jpeg);
}

const Poster& PosterSelection::get() const {
    if (!poster) {
        if (error) std::rethrow_exception(error);
        throw QuarloError::source("No poster was chosen.");
    }
    return *poster;
}

} // namespace QuarloCore
