// The live publish service: the core library's probe, folder naming, publishing pipeline and
// in-place replacement behind the application's publish interface.
#pragma once

#include "adapters/core_pipeline.h"
#include "services/publish_service.h"

#include <functional>
#include <memory>

namespace Quarlo {

class CorePublishService : public PublishService {
public:
    explicit CorePublishService(std::shared_ptr<CorePipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    Async<VideoInspection> inspect(std::filesystem::path file) override;
    Async<VideoSubtitle> readSubtitle(std::filesystem::path file) override;
    Async<ResolvedFolder> resolveFolder(std::string name, BucketAccess access) override;
    Async<PublishedVideo> publish(PublishRequest request, std::function<void(PublishEvent)> events) override;
    void setUploadLimit(UploadLimit limit) override { pipeline_->setUploadLimit(limit); }

    // The poster review of a build: sends the request as a reviewPoster event and waits for the
    // decision, which it turns back into the build's poster (none for noPoster). The fallback is
    // the current poster, else the selected image, else noPoster.
    static Async<std::optional<QuarloCore::Poster>> reviewPoster(QuarloCore::Tools tools,
                                                                 QuarloCore::PosterProposal proposal,
                                                                 std::optional<QuarloCore::Poster> current,
                                                                 ContinuousClock::duration timeLimit,
                                                                 std::function<void(PublishEvent)> events);

    const std::shared_ptr<CorePipeline>& pipeline() const { return pipeline_; }

private:
    std::shared_ptr<CorePipeline> pipeline_;
};

// The language of a subtitle file without one in its name: the current locale's language
// code, or "und" when the locale has none.
std::string localeLanguageCode();

} // namespace Quarlo
