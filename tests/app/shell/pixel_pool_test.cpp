// Pictures whose pixels lie in the pool's mapped buffers: copies as the originals, buffers
// reused by pictures of nearly their size, no buffer in two pictures at once, and the free
// buffers over the pool's bound (all of them, on release) given back to the system.
#include "common/pixel_pool.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

using namespace Quarlo;

namespace {

// Whether the page of `address` is mapped in the process.
bool mapped(const void* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    unsigned char resident = 0;
    return mincore(start, 1, &resident) == 0 || errno != ENOMEM;
}

QImage patterned(QSize size, QImage::Format format) {
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y)
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x) image.scanLine(y)[x] = static_cast<uchar>(x * 7 + y * 13);
    return image;
}

} // namespace

TEST(PixelPool, CopiesKeepPixelsAndWhatTheImageSaysOfThem) {
    struct Case {
        QSize size;
        QImage::Format format;
    };
    // Odd widths give lines with padding; the last is larger than the pool keeps.
    for (const Case& c : {Case{{96, 54}, QImage::Format_ARGB32_Premultiplied}, Case{{333, 187}, QImage::Format_RGB32},
                          Case{{101, 33}, QImage::Format_RGB888}, Case{{37, 5}, QImage::Format_Grayscale8},
                          Case{{45, 20}, QImage::Format_Indexed8}, Case{{3000, 2000}, QImage::Format_ARGB32}}) {
        QImage original = patterned(c.size, c.format);
        if (c.format == QImage::Format_Indexed8) {
            QList<QRgb> colours;
            for (int i = 0; i < 256; ++i) colours.push_back(qRgb(i, 255 - i, i / 2));
            original.setColorTable(colours);
        }
        original.setDevicePixelRatio(2);
        original.setDotsPerMeterX(5000);
        original.setDotsPerMeterY(4000);
        original.setText("Title", "a poster");
        original.setColorSpace(QColorSpace::DisplayP3);
        const QImage copy = pooledCopy(original);
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " format " << c.format);
        EXPECT_NE(copy.constBits(), original.constBits());
        EXPECT_EQ(copy, original);
        EXPECT_EQ(copy.devicePixelRatio(), 2);
        EXPECT_EQ(copy.dotsPerMeterX(), 5000);
        EXPECT_EQ(copy.dotsPerMeterY(), 4000);
        EXPECT_EQ(copy.text("Title"), "a poster");
        EXPECT_EQ(copy.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }
    EXPECT_TRUE(pooledCopy(QImage()).isNull());
    EXPECT_TRUE(pooledImage(QSize(0, 10), QImage::Format_RGB32).isNull());
}

TEST(PixelPool, AFreedBufferServesTheNextPictureOfNearlyItsSize) {
    releasePooledPixels();
    const uchar* first = nullptr;
    {
        QImage image = pooledImage(QSize(320, 180), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        first = image.constBits();
        EXPECT_EQ(keptPooledPixels().buffers, 0u);
    }
    EXPECT_EQ(keptPooledPixels().buffers, 1u) << "a freed picture's buffer waits for reuse";
    EXPECT_TRUE(mapped(first));
    {
        // Three lines more: within the same step of sizes.
        QImage again = pooledImage(QSize(320, 183), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(again.constBits(), first);
        EXPECT_EQ(keptPooledPixels().buffers, 0u);
        // Painting into it keeps the picture where it is.
        again.fill(Qt::blue);
        EXPECT_EQ(again.constBits(), first);
        EXPECT_EQ(again.pixel(319, 182), QColor(Qt::blue).rgba());
        // One of another size gets another buffer.
        const QImage other = pooledImage(QSize(96, 54), QImage::Format_ARGB32_Premultiplied);
        EXPECT_NE(other.constBits(), first);
    }
    EXPECT_EQ(keptPooledPixels().buffers, 2u);
    releasePooledPixels();
    EXPECT_EQ(keptPooledPixels().buffers, 0u);
    EXPECT_EQ(keptPooledPixels().bytes, 0u);
    EXPECT_FALSE(mapped(first)) << "a released buffer goes back to the system";
}

TEST(PixelPool, FreeBuffersOverTheBoundGoBackAtTheNextTake) {
    releasePooledPixels();
    const QSize size(512, 512); // 1 MiB of pixels each
    std::vector<QImage> images;
    for (std::size_t bytes = 0; bytes < 2 * keptPixelBytes; bytes += 1 << 20)
        images.push_back(pooledImage(size, QImage::Format_ARGB32));
    std::vector<const uchar*> pixels;
    for (const QImage& image : images) pixels.push_back(image.constBits());
    images.clear();
    EXPECT_GE(keptPooledPixels().bytes, 2 * keptPixelBytes) << "what is given back is kept until a take";
    // One of the same size: a free buffer serves it, and nothing new is mapped.
    const QImage taken = pooledImage(size, QImage::Format_ARGB32);
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), taken.constBits()), pixels.end());
    EXPECT_LE(keptPooledPixels().bytes, keptPixelBytes);
    EXPECT_GT(keptPooledPixels().bytes, keptPixelBytes / 2);
    std::size_t stillMapped = 0;
    for (const uchar* bits : pixels) stillMapped += mapped(bits) ? 1 : 0;
    EXPECT_EQ(stillMapped, keptPooledPixels().buffers + 1) << "the buffers over the bound are unmapped";
    releasePooledPixels();
    for (const uchar* bits : pixels)
        if (bits != taken.constBits()) EXPECT_FALSE(mapped(bits));
}

TEST(PixelPool, NoBufferIsInTwoPicturesAtOnce) {
    releasePooledPixels();
    constexpr int threads = 4;
    constexpr int rounds = 400;
    std::atomic<int> damaged = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &damaged] {
            // A few pictures held at a time, each filled with a mark of its own and checked
            // before it is let go; sizes of three steps, so that buffers pass between threads.
            std::deque<std::pair<QImage, uchar>> held;
            for (int round = 0; round < rounds; ++round) {
                const QSize size(64 + 40 * (round % 3), 48);
                const auto mark = static_cast<uchar>(t * 50 + round % 50);
                QImage image = pooledImage(size, QImage::Format_RGB32);
                std::memset(image.bits(), mark, static_cast<std::size_t>(image.sizeInBytes()));
                held.emplace_back(std::move(image), mark);
                if (held.size() < 6) continue;
                const auto& [oldest, expected] = held.front();
                for (qsizetype at = 0; at < oldest.sizeInBytes(); ++at)
                    if (oldest.constBits()[at] != expected) {
                        ++damaged;
                        break;
                    }
                held.pop_front();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(damaged.load(), 0);
    releasePooledPixels();
}
