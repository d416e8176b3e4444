// The frame chooser's model: a time on the video, the frame loaded there, and thumbnails of
// the sample times, each loaded through the video's poster source.
#pragma once

#include "common/model_task.h"
#include "services/poster_review.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

class FrameChooserModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPause{150};

    // Starts at the current poster's time, showing it, when it has one; else at the middle
    // sample time, else at half the duration.
    FrameChooserModel(VideoFrames frames, std::optional<PosterImage> current, ContinuousClock::duration pause,
                      QObject* parent = nullptr);
    ~FrameChooserModel() override;

    double duration() const { return frames_.duration; }
    const std::vector<double>& sampleTimes() const { return frames_.sampleTimes; }
    double time() const { return time_; }
    const std::optional<PosterImage>& frame() const { return frame_; }
    const std::optional<PosterImage>& preview() const { return preview_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::map<std::size_t, PosterImage>& thumbnails() const { return thumbnails_; }
    bool isReadingImage() const { return isReadingImage_; }

    // Loads the frame at `time` at once when there is none and no load runs.
    void start();
    // Sets the time (clamped to the video) and loads its frame after the pause; each call
    // replaces the load of the one before.
    void setTime(double time);
    // Goes to a sample time, showing its thumbnail until its frame has loaded; an index
    // outside the samples is ignored.
    void selectSample(std::size_t index);
    // Loads the missing thumbnails one at a time, in order of the samples; a failed one stays
    // missing. `done` (optional) is called when the walk ends, also when it is stopped or
    // replaced by another walk.
    void loadThumbnails(std::function<void()> done = {});
    void stopThumbnails();
    // Reads an image file as a poster; `done` gets it, or none after a failure.
    void readImage(const std::filesystem::path& file, std::function<void(std::optional<PosterImage>)> done);
    // Cancels the frame load and clears the preview.
    void stop();
    // While loading: the first sample at exactly `time`; else the loaded thumbnail at exactly
    // the frame's time.
    std::optional<std::size_t> selectedSample() const;

Q_SIGNALS:
    void timeChanged();
    void frameChanged();
    void previewChanged();
    void isLoadingChanged();
    void failureChanged();
    void thumbnailsChanged();
    void isReadingImageChanged();

private:
    void loadFrame(ContinuousClock::duration delay);
    void loadThumbnail(std::size_t index);
    void setFrame(std::optional<PosterImage> frame);
    void setPreview(std::optional<PosterImage> preview);
    void setLoading(bool loading);
    void setFailure(std::optional<std::string> failure);
    void setReadingImage(bool reading);

    const VideoFrames frames_;
    const ContinuousClock::duration pause_;
    double time_ = 0;
    std::optional<PosterImage> frame_;
    std::optional<PosterImage> preview_;
    bool isLoading_ = false;
    std::optional<std::string> failure_;
    std::map<std::size_t, PosterImage> thumbnails_;
    bool isReadingImage_ = false;
    ModelTask frameLoad_;
    ModelTask thumbnailLoad_;
    std::function<void()> thumbnailsDone_;
    ModelTask imageRead_;
};

} // namespace Quarlo
