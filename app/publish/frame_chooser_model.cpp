#include "publish/frame_chooser_model.h"

#include "foundation/error_description.h"

#include <algorithm>
#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

FrameChooserModel::FrameChooserModel(VideoFrames frames, std::optional<PosterImage> current,
                                     ContinuousClock::duration pause, QObject* parent)
    : QObject(parent), frames_(std::move(frames)), pause_(pause) {
    if (current && current->time) {
        time_ = *current->time;
        frame_ = std::move(current);
    } else if (!frames_.sampleTimes.empty()) {
        time_ = frames_.sampleTimes[frames_.sampleTimes.size() / 2];
    } else {
        time_ = frames_.duration / 2;
    }
}

FrameChooserModel::~FrameChooserModel() = default;

void FrameChooserModel::start() {
    if (frame_ || frameLoad_.isRunning()) return;
    loadFrame(ContinuousClock::duration::zero());
}

void FrameChooserModel::setTime(double time) {
    const double clamped = std::clamp(time, 0.0, std::max(0.0, frames_.duration));
    if (time_ != clamped) {
        time_ = clamped;
        Q_EMIT timeChanged();
    }
    setPreview(std::nullopt);
    loadFrame(pause_);
}

void FrameChooserModel::selectSample(std::size_t index) {
    if (index >= frames_.sampleTimes.size()) return;
    const double time = frames_.sampleTimes[index];
    if (time_ != time) {
        time_ = time;
        Q_EMIT timeChanged();
    }
    const auto thumbnail = thumbnails_.find(index);
    setPreview(thumbnail == thumbnails_.end() ? std::nullopt : std::optional<PosterImage>(thumbnail->second));
    loadFrame(ContinuousClock::duration::zero());
}

void FrameChooserModel::loadFrame(ContinuousClock::duration delay) {
    frameLoad_.cancel();
    setLoading(true);
    auto source = frames_.source;
    const double time = time_;
    frameLoad_.startTask(
        [source, time, delay]() -> Async<PosterImage> {
            if (delay > ContinuousClock::duration::zero()) co_await QuarloCore::sleep(delay);
            co_return co_await source->frame(time);
        },
        [this](Outcome<PosterImage> outcome) {
            if (outcome.cancelled()) return;
            if (outcome.succeeded()) {
                setFrame(std::move(*outcome.value));
                setFailure(std::nullopt);
            } else {
                setFailure(errorDescription(outcome.error));
            }
            setPreview(std::nullopt);
            setLoading(false);
        });
}

void FrameChooserModel::loadThumbnails(std::function<void()> done) {
    stopThumbnails();
    thumbnailsDone_ = std::move(done);
    loadThumbnail(0);
}

void FrameChooserModel::loadThumbnail(std::size_t index) {
    while (index < frames_.sampleTimes.size() && thumbnails_.contains(index)) ++index;
    if (index >= frames_.sampleTimes.size()) {
        if (auto done = std::exchange(thumbnailsDone_, {})) done();
        return;
    }
    auto source = frames_.source;
    const double time = frames_.sampleTimes[index];
    thumbnailLoad_.startTask([source, time]() -> Async<PosterImage> { co_return co_await source->thumbnail(time); },
                             [this, index](Outcome<PosterImage> outcome) {
                                 if (outcome.succeeded()) {
                                     thumbnails_[index] = std::move(*outcome.value);
                                     Q_EMIT thumbnailsChanged();
                                 }
                                 loadThumbnail(index + 1);
                             });
}

void FrameChooserModel::stopThumbnails() {
    thumbnailLoad_.cancel();
    if (auto done = std::exchange(thumbnailsDone_, {})) done();
}

void FrameChooserModel::readImage(const std::filesystem::path& file,
                                  std::function<void(std::optional<PosterImage>)> done) {
    setReadingImage(true);
    auto source = frames_.source;
    imageRead_.startTask([source, file]() -> Async<PosterImage> { co_return co_await source->posterFromImage(file); },
                         [this, done = std::move(done)](Outcome<PosterImage> outcome) {
                             std::optional<PosterImage> image;
                             if (outcome.succeeded()) {
                                 setFailure(std::nullopt);
                                 image = std::move(*outcome.value);
                             } else if (!outcome.cancelled()) {
                                 setFailure(errorDescription(outcome.error));
                             }
                             setReadingImage(false);
                             if (done) done(std::move(image));
                         });
}

void FrameChooserModel::stop() {
    frameLoad_.cancel();
    setLoading(false);
    setPreview(std::nullopt);
}

std::optional<std::size_t> FrameChooserModel::selectedSample() const {
    if (isLoading_) {
        const auto& times = frames_.sampleTimes;
        const auto found = std::find(times.begin(), times.end(), time_);
        if (found == times.end()) return std::nullopt;
        return static_cast<std::size_t>(found - times.begin());
    }
    if (!frame_ || !frame_->time) return std::nullopt;
    for (const auto& [index, thumbnail] : thumbnails_)
        if (thumbnail.time && *thumbnail.time == *frame_->time) return index;
    return std::nullopt;
}

void FrameChooserModel::setFrame(std::optional<PosterImage> frame) {
    if (frame_ == frame) return;
    frame_ = std::move(frame);
    Q_EMIT frameChanged();
}

void FrameChooserModel::setPreview(std::optional<PosterImage> preview) {
    if (preview_ == preview) return;
    preview_ = std::move(preview);
    Q_EMIT previewChanged();
}

void FrameChooserModel::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

void FrameChooserModel::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    Q_EMIT failureChanged();
}

void FrameChooserModel::setReadingImage(bool reading) {
    if (isReadingImage_ == reading) return;
    isReadingImage_ = reading;
    Q_EMIT isReadingImageChanged();
}

} // namespace Quarlo
