#include "simulation/placeholder_poster.h"

#include "media/jpeg_codec.h"
#include "platform/crypto.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cmath>

namespace Quarlo {

namespace {
double frac(double x) { return x - std::trunc(x); }
} // namespace

const std::set<std::string>& placeholderImageExtensions() {
    static const std::set<std::string> extensions{"png", "jpg", "jpeg", "heic", "tif", "tiff", "gif"};
    return extensions;
}

int placeholderNameHash(const std::string& text, int start) {
    int h = start;
    for (const char32_t scalar : QString::fromStdString(text).toStdU32String())
        h = static_cast<int>((static_cast<std::int64_t>(h) * 31 + scalar) % 65536);
    return h;
}

QColor placeholderColor(double hue, double saturation, double brightness) {
    const double b = brightness, s = saturation;
    const double x = hue * 6;
    const int i = static_cast<int>(x);
    const double f = x - i;
    const double p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
    double r = b, g = p, bl = q;
    switch (i % 6) {
    case 0: r = b, g = t, bl = p; break;
    case 1: r = q, g = b, bl = p; break;
    case 2: r = p, g = b, bl = t; break;
    case 3: r = p, g = q, bl = b; break;
    case 4: r = t, g = p, bl = b; break;
    default: break;
    }
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(bl), 1.0f);
}

Bytes placeholderPosterJPEG(double hue) {
    QImage image(placeholderWidth, placeholderHeight, QImage::Format_RGB32);
    if (image.isNull()) return {};
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, placeholderHeight);
        gradient.setColorAt(0, placeholderColor(hue, 0.55, 0.95));
        gradient.setColorAt(1, placeholderColor(frac(hue + 0.12), 0.8, 0.35));
        painter.fillRect(QRectF(0, 0, placeholderWidth, placeholderHeight), gradient);
        painter.setPen(Qt::NoPen);
        painter.setBrush(placeholderColor(frac(hue + 0.5), 0.3, 1.0));
        painter.drawEllipse(QRectF(384, 60, 120, 120));
        painter.fillRect(QRectF(0, 270, placeholderWidth, 90), placeholderColor(hue, 0.6, 0.2));
    }
    QuarloCore::RGBImage rgb{placeholderWidth, placeholderHeight, {}};
    rgb.pixels.reserve(static_cast<std::size_t>(placeholderWidth) * placeholderHeight * 3);
    for (int y = 0; y < placeholderHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < placeholderWidth; ++x) {
            rgb.pixels.push_back(static_cast<std::uint8_t>(qRed(line[x])));
            rgb.pixels.push_back(static_cast<std::uint8_t>(qGreen(line[x])));
            rgb.pixels.push_back(static_cast<std::uint8_t>(qBlue(line[x])));
        }
    }
    return QuarloCore::JPEGCodec::encode(rgb, 80).value_or(Bytes{});
}

std::string placeholderPosterName(const Bytes& jpeg) {
    const auto digest = QuarloCore::sha256(std::span<const std::uint8_t>(jpeg.data(), jpeg.size()));
    return "poster-" + QuarloCore::hexEncode(std::span<const std::uint8_t>(digest.data(), 4)) + ".jpg";
}

std::optional<PosterImage> placeholderPoster(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!placeholderImageExtensions().contains(extension)) return std::nullopt;
    const int h = placeholderNameHash(file.filename().string(), 0);
    const double hue = frac((h % 360) / 360.0 + 0.0065);
    Bytes jpeg = placeholderPosterJPEG(hue);
    std::string name = placeholderPosterName(jpeg);
    return PosterImage{std::move(name), std::move(jpeg), placeholderWidth, placeholderHeight, std::nullopt};
}

} // namespace Quarlo
