// Placeholder pictures for posters and frames of the simulated services: 640 × 360 JPEGs whose
// colours follow from a text, named like published posters.
#pragma once

#include "services/poster_review.h"

#include <QColor>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace Quarlo {

const std::set<std::string>& placeholderImageExtensions();

// (h × 31 + scalar) mod 65536 over the text's Unicode scalars.
int placeholderNameHash(const std::string& text, int start = 0);
// HSB to an opaque sRGB colour; hue in [0, 1).
QColor placeholderColor(double hue, double saturation, double brightness);
// Empty when drawing or encoding fails.
Bytes placeholderPosterJPEG(double hue);
// "poster-" + the first 8 hex digits of the SHA-256 of the bytes + ".jpg".
std::string placeholderPosterName(const Bytes& jpeg);
// None when the file's extension is no image extension; the file is never opened.
std::optional<PosterImage> placeholderPoster(const std::filesystem::path& file);

inline constexpr int placeholderWidth = 640;
inline constexpr int placeholderHeight = 360;

} // namespace Quarlo
