// The frames of a published video, from its HLS renditions on the media host: the master
// playlist and the two renditions it needs read over HTTPS once into a scratch folder.
#pragma once

#include "foundation/media_fetcher.h"
#include "media/poster.h"
#include "media/tools.h"
#include "platform/coroutine.h"

#include <boost/url/url.hpp>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace QuarloCore {

class QuarloError;

// QuarloError::source: the time as a decimal number followed by " s is not a valid frame time.".
QuarloError frameTimeError(double seconds);

class PublishedPosterMaker {
public:
    struct Rendition {
        boost::urls::url playlist;
        int height = 0;
        bool operator==(const Rendition&) const = default;
    };

    // The H.264 renditions of a master playlist (CODECS naming "avc1"), in the master's order,
    // their addresses resolved against `master`.
    static std::vector<Rendition> h264Renditions(std::string_view text, const boost::urls::url& master);
    // The rendition of the greatest height, the first of equal ones.
    static Rendition tallest(const std::vector<Rendition>& renditions);
    // The smallest height of at least 480 lines, else the tallest.
    static Rendition thumbnailRendition(const std::vector<Rendition>& renditions);

    // Reads the master, the tallest H.264 rendition and the thumbnail rendition into files under
    // `temporaryFolder`. Throws QuarloError::source "The video has no H.264 rendition, so Quarlo
    // cannot read its frames." and the fetcher's errors.
    static Async<std::shared_ptr<PublishedPosterMaker>> open(boost::urls::url master,
                                                             std::shared_ptr<MediaFetcher> fetcher,
                                                             std::filesystem::path temporaryFolder, Tools tools);
    ~PublishedPosterMaker();
    PublishedPosterMaker(const PublishedPosterMaker&) = delete;
    PublishedPosterMaker& operator=(const PublishedPosterMaker&) = delete;

    // The frame at `seconds` of the tallest rendition, and of the thumbnail rendition. Throws
    // QuarloError::source: the time followed by " s is not a valid frame time.".
    Async<Poster> frame(double seconds) const;
    Async<Poster> thumbnail(double seconds) const;
    // The total length of the tallest rendition's playlist, in seconds.
    double duration() const { return duration_; }

private:
    PublishedPosterMaker(Tools tools, std::filesystem::path folder, std::filesystem::path tallest,
                         std::filesystem::path thumbnail, double duration);
    Async<Poster> frameOf(std::filesystem::path video, double seconds) const;

    const Tools tools_;
    const std::filesystem::path folder_;
    const std::filesystem::path tallest_;
    const std::filesystem::path thumbnail_;
    const double duration_;
};

} // namespace QuarloCore
