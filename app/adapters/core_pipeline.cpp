#include "adapters/core_pipeline.h"

#include "platform/files.h"

namespace Quarlo {

namespace Core = QuarloCore;

const boost::urls::url& defaultCloudflareBaseURL() { return Core::CloudflareAPI::defaultBaseURL(); }
std::string defaultGoogleFontsBaseURL() { return std::string(Core::GoogleFonts::defaultBaseURL); }
std::string defaultGoogleFontFileHost() { return std::string(Core::GoogleFonts::defaultFileHost); }
const boost::urls::url& defaultVimeoBaseURL() { return Core::VimeoAPI::defaultBaseURL(); }

Core::UploadOptions uploadOptions(const UploadTuning& tuning) {
    Core::UploadOptions options;
    options.concurrency = rawValue(tuning.parallelUploads);
    options.partSize = tuning.partSizeBytes();
    return options;
}

CorePipeline::CorePipeline(LiveEndpoints endpoints)
    : workRoot(Core::temporaryDirectory() / "quarlo"), encoder(std::make_shared<Core::X26xEncoder>()),
      posterScorer(std::make_shared<Core::PictureStatisticsScorer>()), endpoints_(std::move(endpoints)),
      limiter_(std::make_shared<Core::RateLimiter>(0)) {}

void CorePipeline::setUploadLimit(UploadLimit limit) { limiter_->setRate(limit.bytesPerSecond()); }

Core::Tools CorePipeline::tools() const {
    std::vector<std::filesystem::path> directories;
    if (toolsDirectory) directories.push_back(*toolsDirectory);
    const auto helpers = program ? Core::Tools::helpersDirectory(*program) : Core::Tools::helpersDirectory();
    for (auto& directory : Core::Tools::searchList(helpers)) directories.push_back(directory);
    return Core::Tools::locate(directories);
}

std::shared_ptr<Core::UrlSession> CorePipeline::makeSession() const {
    return Core::UrlSession::make(endpoints_.session);
}

std::shared_ptr<Core::Bucket> CorePipeline::makeBucket(const BucketAccess& access) const {
    Core::UrlSessionOptions session = endpoints_.session;
    session.maxConnectionsPerHost = 32;
    return std::make_shared<Core::Bucket>(
        Core::BucketLocation{access.site.accountID, access.site.bucket},
        Core::S3Credentials{access.credentials.accessKeyID, access.credentials.secretAccessKey}, 32, session,
        endpoints_.storage);
}

Core::Destination CorePipeline::destination(const BucketAccess& access) const {
    return Core::Destination(makeBucket(access), access.site.folderPath);
}

Core::Publisher CorePipeline::publisher(const BucketAccess& access, const UploadTuning& tuning,
                                        std::optional<double> expectedUploadRate,
                                        std::shared_ptr<Core::LibraryCache> libraryCache) const {
    return Core::Publisher({.tools = tools(),
                            .encoder = encoder,
                            .destination = destination(access),
                            .limiter = limiter_,
                            .uploadOptions = uploadOptions(tuning),
                            .workRoot = workRoot,
                            .expectedUploadRate = expectedUploadRate,
                            .posterScorer = posterScorer,
                            .libraryCache = std::move(libraryCache),
                            .openUploads = openUploads,
                            .pendingSwitches = pendingSwitches});
}

} // namespace Quarlo
