// A video's poster image, the automatic choice offered for review, and the review's answer.
#pragma once

#include "media/pixel_size.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Poster {
    Bytes jpeg;       // an sRGB JPEG
    std::string name; // "poster-" + 8 hexadecimal digits of the bytes' SHA-256 + ".jpg"
    int width = 0;
    int height = 0;
    std::optional<double> time; // seconds into the video, for a frame of it
    bool operator==(const Poster&) const = default;

    // The poster of JPEG bytes, named by their hash, sized by the image; no time. Throws
    // QuarloError::source "The poster is not a JPEG image.".
    static Poster fromJPEG(Bytes jpeg, std::optional<double> time = std::nullopt);

    // "poster-" + exactly 8 characters of 0-9 and a-f + ".jpg".
    static bool isGeneratedName(std::string_view name);
    static std::string generatedName(std::span<const std::uint8_t> jpeg);

    // A picture file as a poster: turned upright by its EXIF orientation, scaled down to fit
    // `maximumSize`, encoded as sRGB JPEG. Throws QuarloError::source "“" + file name + "” is
    // not an image file that Quarlo can read." (the file system's error for a file that
    // cannot be read), and a picture of more than JPEGCodec::maximumPixels with its size.
    static Async<Poster> fromImageFile(std::filesystem::path file, PixelSize maximumSize);

    // A JPEG thumbnail of image bytes whose longer side is at most `maxPixelSize`, turned
    // upright; none when the bytes are no image or encoding fails.
    static std::optional<Bytes> jpegThumbnail(std::span<const std::uint8_t> image, int maxPixelSize);

    // Writes the JPEG to `name` and then to "poster.jpg" in `directory`, each atomically.
    void write(const std::filesystem::path& directory) const;
};

// The automatic poster choice: the poster, or why there is none.
struct PosterSelection {
    std::optional<Poster> poster;
    std::exception_ptr error; // set when `poster` is none

    static PosterSelection success(Poster poster) { return {std::move(poster), nullptr}; }
    static PosterSelection failure(std::exception_ptr error) { return {std::nullopt, std::move(error)}; }
    bool succeeded() const { return poster.has_value(); }
    // The poster, or the error rethrown.
    const Poster& get() const;
    bool operator==(const PosterSelection&) const = default;
};

// What a poster review is given.
struct PosterProposal {
    PosterSelection selection;
    std::filesystem::path video; // the file the frames come from
    double duration = 0;         // seconds
    PixelSize maximumSize;
    bool operator==(const PosterProposal&) const = default;
};

// The poster review of a build: the poster to publish, or none for no poster.
struct PosterReview {
    std::function<Async<std::optional<Poster>>(PosterProposal)> decide;
};

} // namespace QuarloCore
