// Images of posters for the windows, decoded off the main thread.
#pragma once

#include "platform/async.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace Quarlo {

// The first image of the bytes, with its orientation applied: whole when `fullSize`, else a
// thumbnail made from the full image whose larger side is at most `maxPixelSize`. None when
// the bytes hold no image. Runs on an image thread (common/image_threads.h).
QuarloCore::Async<std::optional<QImage>> decodedImage(std::vector<std::uint8_t> data, int maxPixelSize, bool fullSize);

} // namespace Quarlo
