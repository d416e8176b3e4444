// Images of posters for the windows, decoded off the main thread.
#pragma once

#include "platform/async.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace Quarlo {

// The first image of the bytes, with its orientation applied: whole when `fullSize`, else a
// thumbnail made from the full image whose larger side is at most `maxPixelSize`. None when
// the bytes hold no image. Runs on an image thread (common/image_threads.h).
QuarloCore::Async<std::optional<QImage>> decodedImage(std::vector<std::uint8_t> data, int maxPixelSize, bool fullSize);

// `image` made no larger than it must be to cover `cover` (so that a picture of that many
// pixels, cropped to fill, shows it without enlarging): scaled down, its aspect ratio kept,
// until one side is that of `cover`; itself when it covers no more than that, or `cover` is
// empty. Images only, so any thread may make it.
QImage coveringImage(const QImage& image, QSize cover);

} // namespace Quarlo
