#include "preview/frame_chooser_pages.h"

#include "publish/frame_chooser_view.h"
#include "publish/poster_image_view.h"
#include "publish/poster_review_view.h"
#include "publish/publish_flow.h"
#include "simulation/fake_publish_service.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace Quarlo {

namespace {

// The sample whose frame stays on its way, the first thumbnail that does, and the sample
// whose frame cannot be read.
constexpr std::size_t pendingSample = 8;
constexpr std::size_t firstPendingThumbnail = 10;
constexpr std::size_t failingSample = 3;

// The video's frames, but for the times that never arrive or fail.
class StagedPosterSource final : public PosterSource {
public:
    StagedPosterSource(std::shared_ptr<PosterSource> inner, std::vector<double> pendingFrames,
                       std::vector<double> pendingThumbnails, std::vector<double> failingFrames)
        : inner_(std::move(inner)), pendingFrames_(std::move(pendingFrames)),
          pendingThumbnails_(std::move(pendingThumbnails)), failingFrames_(std::move(failingFrames)) {}

    Async<PosterImage> frame(double seconds) override {
        if (holds(pendingFrames_, seconds)) co_await QuarloCore::sleep(std::chrono::hours(1));
        if (holds(failingFrames_, seconds)) throw FakePublishService::SimulatedError::invalidFrameTime(seconds);
        co_return co_await inner_->frame(seconds);
    }
    Async<PosterImage> thumbnail(double seconds) override {
        if (holds(pendingThumbnails_, seconds)) co_await QuarloCore::sleep(std::chrono::hours(1));
        co_return co_await inner_->thumbnail(seconds);
    }
    Async<PosterImage> posterFromImage(std::filesystem::path file) override {
        return inner_->posterFromImage(std::move(file));
    }

private:
    static bool holds(const std::vector<double>& times, double seconds) {
        return std::find(times.begin(), times.end(), seconds) != times.end();
    }
    std::shared_ptr<PosterSource> inner_;
    std::vector<double> pendingFrames_;
    std::vector<double> pendingThumbnails_;
    std::vector<double> failingFrames_;
};

} // namespace

bool FrameChooserPage::offers(const std::string& page) {
    return page == "frame-chooser" || page == "frame-chooser-loading" || page == "frame-chooser-failed";
}

FrameChooserView* FrameChooserPage::open(PosterReviewView* review, PublishFlow& flow) {
    if (page_ == "frame-chooser") {
        review->openFrameChooser();
        chooser_ = review->frameChooser();
        return chooser_;
    }
    // The review's own chooser, over a source that holds back or fails the chosen times.
    flow.stopPosterCountdown();
    const auto* state = flow.screen().as<PosterReviewState>();
    if (!state) return nullptr;
    VideoFrames frames = state->request.frames;
    const std::vector<double>& times = frames.sampleTimes;
    std::vector<double> pendingFrames, pendingThumbnails, failingFrames;
    if (page_ == "frame-chooser-loading" && times.size() > firstPendingThumbnail) {
        pendingFrames.push_back(times[pendingSample]);
        pendingThumbnails.assign(times.begin() + firstPendingThumbnail, times.end());
    }
    if (page_ == "frame-chooser-failed" && times.size() > failingSample) failingFrames.push_back(times[failingSample]);
    frames.source =
        std::make_shared<StagedPosterSource>(frames.source, pendingFrames, pendingThumbnails, failingFrames);
    auto* model = new FrameChooserModel(std::move(frames), state->poster, FrameChooserModel::defaultPause);
    chooser_ = new FrameChooserView(model, false, {}, review);
    chooser_->setAttribute(Qt::WA_DeleteOnClose);
    chooser_->setWindowModality(Qt::WindowModal);
    chooser_->open();
    return chooser_;
}

bool FrameChooserPage::shows() {
    if (!chooser_) return false;
    FrameChooserModel* model = chooser_->chooser();
    const std::size_t samples = model->sampleTimes().size();
    // The strip rests, and every image shown is that of its poster.
    if (chooser_->isScrollingStrip()) return false;
    const auto images = chooser_->findChildren<PosterImageView*>();
    if (std::any_of(images.begin(), images.end(), [](const PosterImageView* image) { return image->isDecoding(); }))
        return false;
    if (page_ == "frame-chooser") return !model->isLoading() && model->frame() && model->thumbnails().size() == samples;
    if (page_ == "frame-chooser-loading") {
        if (step_ == 0) {
            const std::size_t expected = std::min(samples, firstPendingThumbnail);
            if (model->isLoading() || !model->frame() || model->thumbnails().size() < expected) return false;
            ++step_;
            model->selectSample(pendingSample);
            return false;
        }
        return model->isLoading();
    }
    if (step_ == 0) {
        if (model->isLoading() || !model->frame() || model->thumbnails().size() < samples) return false;
        ++step_;
        model->selectSample(failingSample);
        return false;
    }
    return !model->isLoading() && model->failure();
}

} // namespace Quarlo
