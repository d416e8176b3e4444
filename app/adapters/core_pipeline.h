// What the live adapters of one site share: the site's upload rate limiter, the work folder of
// builds, the media tools and the way a bucket client is made from a site's access.
#pragma once

#include "adapters/live_endpoints.h"
#include "cloudflare/cloudflare_api.h"
#include "common/upload_limit.h"
#include "foundation/bucket.h"
#include "foundation/rate_limiter.h"
#include "foundation/uploader.h"
#include "library/destination.h"
#include "library/pending_poster.h"
#include "media/poster_frame_scorer.h"
#include "media/tools.h"
#include "media/video_encoder.h"
#include "platform/url_session.h"
#include "publishing/publisher.h"
#include "services/site_values.h"
#include "site/google_fonts.h"
#include "vimeo/vimeo_api.h"

#include <boost/url/url.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace Quarlo {

// The uploader's concurrency and part size from the tuning; the other options as the core's.
QuarloCore::UploadOptions uploadOptions(const UploadTuning& tuning);

class CorePipeline {
public:
    explicit CorePipeline(LiveEndpoints endpoints = {});

    // The site's one limiter, shared by the publish, bulk and Vimeo adapters; starts unlimited.
    const std::shared_ptr<QuarloCore::RateLimiter>& limiter() const { return limiter_; }
    const LiveEndpoints& endpoints() const { return endpoints_; }
    // "quarlo" in the temporary directory.
    std::filesystem::path workRoot;
    // Searched before the application's helper folder and the search path; tests set it.
    std::optional<std::filesystem::path> toolsDirectory;
    // The program whose helper folder is searched; the running one when none.
    std::optional<std::filesystem::path> program;
    std::shared_ptr<const QuarloCore::VideoEncoder> encoder;
    std::shared_ptr<const QuarloCore::PosterFrameScorer> posterScorer;
    // The site's record of the multipart uploads this computer opened; none records nothing.
    std::shared_ptr<const QuarloCore::OpenUploadRecord> openUploads;
    std::shared_ptr<const QuarloCore::PendingSwitchRecord> pendingSwitches;
    // This computer's record of poster changes that have not ended; none records nothing.
    std::shared_ptr<const QuarloCore::PendingPosterRecord> pendingPosters;

    // megabitsPerSecond(n) is n × 125,000 bytes per second, unlimited no limit; running
    // uploads follow at once.
    void setUploadLimit(UploadLimit limit);

    // The tools in toolsDirectory (when set), <prefix>/libexec/quarlo beside the program, then
    // the search path. Throws QuarloError::config naming what is missing.
    QuarloCore::Tools tools() const;

    // A new bucket client of the site with an ephemeral session of its own.
    std::shared_ptr<QuarloCore::Bucket> makeBucket(const BucketAccess& access) const;
    // A new bucket client and the site's folder path.
    QuarloCore::Destination destination(const BucketAccess& access) const;
    // A new URL session with the adapters' options.
    std::shared_ptr<QuarloCore::UrlSession> makeSession() const;

    // The publishing pipeline of one operation over a new bucket client; batch runs pass the
    // site's library cache.
    QuarloCore::Publisher publisher(const BucketAccess& access, const UploadTuning& tuning,
                                    std::optional<double> expectedUploadRate,
                                    std::shared_ptr<QuarloCore::LibraryCache> libraryCache = nullptr) const;

private:
    LiveEndpoints endpoints_;
    std::shared_ptr<QuarloCore::RateLimiter> limiter_;
};

} // namespace Quarlo
