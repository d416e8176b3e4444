// How good a candidate frame would be as a poster.
#pragma once

#include "media/jpeg_codec.h"

namespace QuarloCore {

class PosterFrameScorer {
public:
    virtual ~PosterFrameScorer() = default;
    // From 0 (unusable) to 1; the frame with the highest score becomes the poster.
    virtual double score(const RGBImage& frame) const = 0;
};

// Scores a frame from its pixels alone, so the same frame always gets the same score. It
// measures sharpness (the mean luma step between neighbouring pixels), exposure (how near the
// mean luma is to mid-grey), contrast (the spread of luma) and colourfulness (Hasler and
// Süsstrunk's measure on the opponent channels R − G and (R + G) / 2 − B). A frame that is
// nearly black (98 % of its pixels darker than 12 % luma), nearly white (98 % brighter than
// 90 %) or flat (luma spread under 3 %) scores 0.
class PictureStatisticsScorer : public PosterFrameScorer {
public:
    double score(const RGBImage& frame) const override;
};

} // namespace QuarloCore
