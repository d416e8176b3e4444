#include "common/decoded_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {
std::vector<std::uint8_t> jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}
} // namespace

TEST(DecodedImage, ThumbnailsFullImagesAndNonImages) {
    const auto bytes = jpeg(800, 400);
    auto thumbnail = QuarloCore::runBlocking(decodedImage(bytes, 200, false));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(200, 100));
    auto full = QuarloCore::runBlocking(decodedImage(bytes, 200, true));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(800, 400));
    auto small = QuarloCore::runBlocking(decodedImage(jpeg(50, 20), 200, false));
    EXPECT_EQ(small->size(), QSize(50, 20)) << "never enlarged";
    EXPECT_FALSE(QuarloCore::runBlocking(decodedImage({'n', 'o', 't'}, 200, false)));
}
