#include "media/jpeg_codec.h"

#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <turbojpeg.h>

namespace QuarloCore {
namespace JPEGCodec {
namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::uint16_t read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

// The orientation tag of the first IFD of a TIFF block.
std::optional<int> tiffOrientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return std::nullopt;
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else
        return std::nullopt;
    const std::uint32_t ifd = read32(tiff.data() + 4, bigEndian);
    if (ifd > tiff.size() - 2) return std::nullopt;
    const std::uint16_t count = read16(tiff.data() + ifd, bigEndian);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > tiff.size()) return std::nullopt;
        if (read16(tiff.data() + entry, bigEndian) != 0x0112) continue;
        const int value = read16(tiff.data() + entry + 8, bigEndian);
        if (value >= 1 && value <= 8) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Header> readHeader(tjhandle handle, std::span<const std::uint8_t> jpeg) {
    if (jpeg.empty()) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colorspace) != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    return Header{width, height};
}

} // namespace

std::optional<Header> header(std::span<const std::uint8_t> jpeg) {
    Handle handle(tjInitDecompress());
    return handle ? readHeader(handle.get(), jpeg) : std::nullopt;
}

bool isDecodable(const Header& size) {
    return size.width > 0 && size.height > 0 && std::int64_t(size.width) * size.height <= maximumPixels;
}

namespace {

// The decoder's errors end the decoding by a jump back into `decodeInto`; its warnings (a
// stream cut short, a marker out of place) leave what was decoded, as a viewer shows it.
struct DecoderErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    bool tooManyScans = false;
};

[[noreturn]] void decoderFailed(j_common_ptr decoder) {
    std::longjmp(reinterpret_cast<DecoderErrors*>(decoder->err)->back, 1);
}

// Called by the decoder as it goes (for each row of blocks it reads): the decoding ends as soon
// as the stream has shown a scan past the bounds.
void scansCounted(j_common_ptr common) {
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
    const std::int64_t scans = decoder->input_scan_number;
    if (scans <= maximumScans && scans * decoder->image_width * decoder->image_height <= maximumScanPixels) return;
    reinterpret_cast<DecoderErrors*>(common->err)->tooManyScans = true;
    decoderFailed(common);
}

void decoderMessage(j_common_ptr) {}

// The scale (n/8) that keeps the longer side at least `minimumLongSide`, the smallest such.
int scaleEighths(std::int64_t longSide, int minimumLongSide) {
    if (minimumLongSide <= 0) return 8;
    for (int eighths = 1; eighths < 8; ++eighths)
        if ((longSide * eighths + 7) / 8 >= minimumLongSide) return eighths;
    return 8;
}

// Decodes into `image`, row by row at the chosen scale. Nothing with a destructor lives in
// this frame's part that the jump skips: only the decoder's C frames are left by it.
bool decodeInto(jpeg_decompress_struct& decoder, DecoderErrors& errors, jpeg_progress_mgr& progress,
                std::span<const std::uint8_t> jpeg, int minimumLongSide, RGBImage& image) {
    if (setjmp(errors.back) != 0) return false;
    jpeg_create_decompress(&decoder);
    decoder.progress = &progress;
    decoder.mem->max_memory_to_use = static_cast<long>(maximumDecoderMemory);
    jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
    const Header declared{static_cast<int>(std::min<JDIMENSION>(decoder.image_width, INT_MAX)),
                          static_cast<int>(std::min<JDIMENSION>(decoder.image_height, INT_MAX))};
    if (!isDecodable(declared)) return false;
    decoder.out_color_space = JCS_RGB;
    decoder.dct_method = JDCT_ISLOW;
    decoder.scale_num = static_cast<unsigned>(scaleEighths(std::max(declared.width, declared.height), minimumLongSide));
    decoder.scale_denom = 8;
    jpeg_calc_output_dimensions(&decoder);
    if (decoder.output_components != 3 || decoder.output_width == 0 || decoder.output_height == 0) return false;
    image.width = static_cast<int>(decoder.output_width);
    image.height = static_cast<int>(decoder.output_height);
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(decoder.output_scanline) * image.width * 3;
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&decoder);
    return true;
}

} // namespace

std::optional<RGBImage> decode(std::span<const std::uint8_t> jpeg, int minimumLongSide, DecodeFailure* failure) {
    if (failure) *failure = DecodeFailure::undecodable;
    if (jpeg.empty()) return std::nullopt;
    // The declared size is checked before the decoder allocates anything for the picture.
    const std::optional<Header> size = header(jpeg);
    if (!size || !isDecodable(*size)) return std::nullopt;
    jpeg_decompress_struct decoder{};
    DecoderErrors errors{};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = decoderFailed;
    errors.manager.output_message = decoderMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = scansCounted;
    RGBImage image;
    const bool decoded = decodeInto(decoder, errors, progress, jpeg, minimumLongSide, image);
    jpeg_destroy_decompress(&decoder);
    if (!decoded) {
        if (failure && errors.tooManyScans) *failure = DecodeFailure::tooManyScans;
        return std::nullopt;
    }
    return image;
}

std::optional<std::vector<std::uint8_t>> encode(const RGBImage& image, int quality) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return std::nullopt;
    Handle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &buffer,
                                   &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, [](unsigned char* p) { tjFree(p); });
    if (status != 0) return std::nullopt;
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

std::optional<int> exifOrientation(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt; // image data: no more headers
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
        const std::span<const std::uint8_t> body = jpeg.subspan(at + 4, length - 2);
        static constexpr std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && body.size() >= 6 && std::equal(exif, exif + 6, body.begin()))
            return tiffOrientation(body.subspan(6));
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace JPEGCodec

RGBImage orientedImage(const RGBImage& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const bool swaps = orientation >= 5;
    RGBImage result{swaps ? image.height : image.width, swaps ? image.width : image.height, {}};
    result.pixels.resize(image.pixels.size());
    const int w = image.width, h = image.height;
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // The source pixel that lands at (x, y) for each EXIF orientation.
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                sy = y;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sx = x;
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            const std::uint8_t* from = image.pixel(sx, sy);
            std::uint8_t* to = result.pixels.data() + (static_cast<std::size_t>(y) * result.width + x) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return result;
}

RGBImage scaledToFit(const RGBImage& image, int maxWidth, int maxHeight) {
    if (image.width <= 0 || image.height <= 0 || maxWidth <= 0 || maxHeight <= 0) return image;
    if (image.width <= maxWidth && image.height <= maxHeight) return image;
    const double scale = std::min(double(maxWidth) / image.width, double(maxHeight) / image.height);
    const int width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, maxWidth);
    const int height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, maxHeight);
    RGBImage result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const double stepX = double(image.width) / width, stepY = double(image.height) / height;
    for (int y = 0; y < height; ++y) {
        const double top = y * stepY, bottom = (y + 1) * stepY;
        for (int x = 0; x < width; ++x) {
            const double left = x * stepX, right = (x + 1) * stepX;
            double sum[3] = {0, 0, 0};
            double area = 0;
            for (int sy = static_cast<int>(top); sy < std::min(image.height, static_cast<int>(std::ceil(bottom)));
                 ++sy) {
                const double wy = std::min<double>(sy + 1, bottom) - std::max<double>(sy, top);
                for (int sx = static_cast<int>(left); sx < std::min(image.width, static_cast<int>(std::ceil(right)));
                     ++sx) {
                    const double weight = wy * (std::min<double>(sx + 1, right) - std::max<double>(sx, left));
                    const std::uint8_t* p = image.pixel(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += weight * p[c];
                    area += weight;
                }
            }
            std::uint8_t* to = result.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / area), 0L, 255L));
        }
    }
    return result;
}

} // namespace QuarloCore
