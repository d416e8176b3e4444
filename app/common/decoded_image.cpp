#include "common/decoded_image.h"

#include "common/image_threads.h"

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

QImage coveringImage(const QImage& image, QSize cover) {
    if (cover.isEmpty() || image.width() <= cover.width() || image.height() <= cover.height()) return image;
    return image.scaled(cover, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QuarloCore::Async<std::optional<QImage>> decodedImage(std::vector<std::uint8_t> data, int maxPixelSize, bool fullSize) {
    co_return co_await onImageThread(
        [data = std::move(data), maxPixelSize, fullSize] { return decode(data, maxPixelSize, fullSize); });
}

} // namespace Quarlo
