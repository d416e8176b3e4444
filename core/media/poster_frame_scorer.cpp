#include "media/poster_frame_scorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace QuarloCore {
namespace {

// The luma level (0...1) below which `share` of the pixels lie.
double lumaQuantile(const std::array<std::size_t, 256>& histogram, std::size_t total, double share) {
    const auto wanted = static_cast<std::size_t>(std::ceil(share * static_cast<double>(total)));
    std::size_t seen = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        seen += histogram[level];
        if (seen >= wanted) return static_cast<double>(level) / 255.0;
    }
    return 1.0;
}

} // namespace

double PictureStatisticsScorer::score(const RGBImage& frame) const {
    if (frame.width < 2 || frame.height < 2) return 0;
    const std::size_t count = static_cast<std::size_t>(frame.width) * frame.height;
    if (frame.pixels.size() < count * 3) return 0;

    // Integer luma (Rec. 601 weights) so that the statistics are exact and repeatable.
    std::vector<int> luma(count);
    std::array<std::size_t, 256> histogram{};
    double lumaSum = 0, lumaSquares = 0;
    double rgSum = 0, rgSquares = 0, ybSum = 0, ybSquares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int r = frame.pixels[i * 3], g = frame.pixels[i * 3 + 1], b = frame.pixels[i * 3 + 2];
        const int y = (299 * r + 587 * g + 114 * b + 500) / 1000;
        luma[i] = y;
        ++histogram[static_cast<std::size_t>(y)];
        lumaSum += y;
        lumaSquares += double(y) * y;
        const double rg = (r - g) / 255.0, yb = ((r + g) / 2.0 - b) / 255.0;
        rgSum += rg;
        rgSquares += rg * rg;
        ybSum += yb;
        ybSquares += yb * yb;
    }
    const double n = static_cast<double>(count);
    const double mean = lumaSum / n / 255.0;
    const double spread = std::sqrt(std::max(0.0, lumaSquares / n - (lumaSum / n) * (lumaSum / n))) / 255.0;

    const double dark = lumaQuantile(histogram, count, 0.98);
    const double bright = lumaQuantile(histogram, count, 0.02);
    if (dark < 0.12 || bright > 0.90 || spread < 0.03) return 0;

    long long steps = 0;
    for (int y = 0; y + 1 < frame.height; ++y) {
        for (int x = 0; x + 1 < frame.width; ++x) {
            const int here = luma[static_cast<std::size_t>(y) * frame.width + x];
            steps += std::abs(luma[static_cast<std::size_t>(y) * frame.width + x + 1] - here) +
                     std::abs(luma[static_cast<std::size_t>(y + 1) * frame.width + x] - here);
        }
    }
    const double meanStep = double(steps) / (2.0 * (frame.width - 1) * (frame.height - 1)) / 255.0;

    const double rgMean = rgSum / n, ybMean = ybSum / n;
    const double rgVariance = std::max(0.0, rgSquares / n - rgMean * rgMean);
    const double ybVariance = std::max(0.0, ybSquares / n - ybMean * ybMean);
    const double colourfulness =
        std::sqrt(rgVariance + ybVariance) + 0.3 * std::sqrt(rgMean * rgMean + ybMean * ybMean);

    const double sharpness = std::min(1.0, meanStep / 0.05);
    const double exposure = std::max(0.0, 1.0 - 2.0 * std::abs(mean - 0.5));
    const double contrast = std::min(1.0, spread / 0.25);
    const double colour = std::min(1.0, colourfulness / 0.4);
    const double total = 0.35 * sharpness + 0.25 * exposure + 0.2 * contrast + 0.2 * colour;
    // A usable frame always beats an unusable one.
    return std::clamp(total, 1e-6, 1.0);
}

} // namespace QuarloCore
