#include "common/decoded_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace Quarlo {

namespace {
std::optional<QImage> decode(const std::vector<std::uint8_t>& data, int maxPixelSize, bool fullSize) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (!fullSize && maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
} // namespace

QuarloCore::Async<std::optional<QImage>> decodedImage(std::vector<std::uint8_t> data, int maxPixelSize, bool fullSize) {
    // Leaves the caller's executor for a strand of the core pool.
    co_return co_await QuarloCore::onNewStrand([](std::vector<std::uint8_t> bytes, int size, bool full)
                                                   -> QuarloCore::Async<std::optional<QImage>> {
        co_return decode(bytes, size, full);
    }(std::move(data), maxPixelSize, fullSize));
}

} // namespace Quarlo
