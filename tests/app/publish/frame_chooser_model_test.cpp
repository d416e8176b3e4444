#include "publish/frame_chooser_model.h"
#include "support/app/workspace_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

// Frames named after their time; records what was asked and fails the times it is told to.
class RecordingSource final : public PosterSource {
public:
    Async<PosterImage> frame(double seconds) override {
        record(frames_, seconds);
        co_await QuarloCore::sleep(2ms);
        if (fails(seconds)) throw std::runtime_error("The frame cannot be decoded.");
        co_return NamedFrameSource::frameAt(seconds);
    }
    Async<PosterImage> thumbnail(double seconds) override {
        record(thumbnails_, seconds);
        co_await QuarloCore::sleep(thumbnailDelay);
        if (fails(seconds)) throw std::runtime_error("The frame cannot be decoded.");
        auto image = NamedFrameSource::frameAt(seconds);
        image.name = "thumbnail";
        co_return image;
    }
    Async<PosterImage> posterFromImage(std::filesystem::path file) override {
        return NamedFrameSource().posterFromImage(std::move(file));
    }

    std::chrono::milliseconds thumbnailDelay{1};

    void failAt(double seconds) {
        std::lock_guard lock(mutex_);
        failing_.insert(seconds);
    }
    std::vector<double> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<double> thumbnails() const {
        std::lock_guard lock(mutex_);
        return thumbnails_;
    }

private:
    void record(std::vector<double>& list, double seconds) {
        std::lock_guard lock(mutex_);
        list.push_back(seconds);
    }
    bool fails(double seconds) {
        std::lock_guard lock(mutex_);
        return failing_.contains(seconds);
    }
    mutable std::mutex mutex_;
    std::vector<double> frames_;
    std::vector<double> thumbnails_;
    std::set<double> failing_;
};

class FrameChooser : public ::testing::Test {
protected:
    std::shared_ptr<RecordingSource> source = std::make_shared<RecordingSource>();
    VideoFrames frames(std::vector<double> samples = {1, 2, 3, 4, 5}) { return VideoFrames{source, 10, samples}; }
};

TEST_F(FrameChooser, StartsAtTheCurrentPosterOrTheMiddleSampleOrHalfTheVideo) {
    const auto poster = NamedFrameSource::frameAt(7.5);
    auto fromFile = poster;
    fromFile.time.reset();
    struct Case {
        const char* name;
        std::vector<double> samples;
        std::optional<PosterImage> current;
        double time;
        bool showsCurrent;
    };
    const Case cases[] = {
        {"a frame of the video", {1, 2, 3, 4, 5}, poster, 7.5, true},
        {"an image file", {1, 2, 3, 4}, fromFile, 3, false},
        {"no poster", {1, 2, 3, 4, 5}, std::nullopt, 3, false},
        {"no samples", {}, std::nullopt, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameChooserModel model(frames(c.samples), c.current, 150ms);
        EXPECT_EQ(model.time(), c.time);
        EXPECT_EQ(model.frame(), c.showsCurrent ? c.current : std::nullopt);
        model.start();
        EXPECT_EQ(model.isLoading(), !c.showsCurrent) << "start loads only when there is no frame";
        ASSERT_TRUE(processUntil([&] { return !model.isLoading(); }));
        EXPECT_EQ(model.frame()->time, c.time);
    }
}

TEST_F(FrameChooser, ADraggedSliderLoadsOnlyWhereItStops) {
    FrameChooserModel model(frames(), NamedFrameSource::frameAt(1), 500ms);
    QSignalSpy frameChanged(&model, &FrameChooserModel::frameChanged);
    for (const double time : {2.0, 2.5, 3.0, 3.5}) {
        model.setTime(time);
        EXPECT_TRUE(model.isLoading());
        processFor(5ms);
    }
    model.setTime(42);
    EXPECT_EQ(model.time(), 10) << "clamped to the video";
    ASSERT_TRUE(processUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(source->frames(), std::vector<double>{10});
    EXPECT_EQ(model.frame(), NamedFrameSource::frameAt(10));
    EXPECT_EQ(frameChanged.count(), 1);
    model.setTime(-3);
    EXPECT_EQ(model.time(), 0);
}

TEST_F(FrameChooser, ASampleShowsItsThumbnailUntilItsFrameHasLoaded) {
    FrameChooserModel model(frames(), std::nullopt, 10s);
    bool walked = false;
    model.loadThumbnails([&] { walked = true; });
    ASSERT_TRUE(processUntil([&] { return walked; }));
    EXPECT_EQ(model.thumbnails().size(), 5u);

    model.selectSample(9);
    EXPECT_FALSE(model.isLoading()) << "an index outside the samples is ignored";
    model.selectSample(1);
    EXPECT_EQ(model.time(), 2);
    EXPECT_EQ(model.preview(), model.thumbnails().at(1));
    EXPECT_EQ(model.selectedSample(), 1u) << "while loading: the sample at the time";
    ASSERT_TRUE(processUntil([&] { return !model.isLoading(); })) << "a sample loads without the pause";
    EXPECT_EQ(model.frame(), NamedFrameSource::frameAt(2));
    EXPECT_FALSE(model.preview());
    EXPECT_EQ(model.selectedSample(), 1u) << "then: the thumbnail at the frame's time";

    model.setTime(2.2);
    model.stop();
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.selectedSample(), 1u) << "the frame is still that of the sample";
}

TEST_F(FrameChooser, FailedLoadsKeepWhatWasShownAndSayWhy) {
    source->failAt(3);
    FrameChooserModel model(frames(), std::nullopt, 0ms);
    bool walked = false;
    model.loadThumbnails([&] { walked = true; });
    ASSERT_TRUE(processUntil([&] { return walked; }));
    EXPECT_EQ(model.thumbnails().size(), 4u);
    EXPECT_FALSE(model.thumbnails().contains(2)) << "the failed thumbnail stays missing";
    walked = false;
    model.loadThumbnails([&] { walked = true; });
    ASSERT_TRUE(processUntil([&] { return walked; }));
    EXPECT_EQ(source->thumbnails().size(), 6u) << "loaded thumbnails are not loaded again";

    model.selectSample(0);
    ASSERT_TRUE(processUntil([&] { return !model.isLoading(); }));
    model.selectSample(2);
    ASSERT_TRUE(processUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.failure(), "The frame cannot be decoded.");
    EXPECT_EQ(model.frame(), NamedFrameSource::frameAt(1));
    model.selectSample(3);
    ASSERT_TRUE(processUntil([&] { return !model.isLoading(); }));
    EXPECT_FALSE(model.failure()) << "a good load clears the failure";

    std::optional<std::optional<PosterImage>> read;
    model.readImage("/pictures/broken.png", [&](std::optional<PosterImage> image) { read = std::move(image); });
    EXPECT_TRUE(model.isReadingImage());
    ASSERT_TRUE(processUntil([&] { return read.has_value(); }));
    EXPECT_FALSE(*read);
    EXPECT_EQ(model.failure(), "The file is not an image.");
    EXPECT_FALSE(model.isReadingImage());
    read.reset();
    model.readImage("/pictures/cover.png", [&](std::optional<PosterImage> image) { read = std::move(image); });
    ASSERT_TRUE(processUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->name, "cover.png");
    EXPECT_FALSE(model.failure());
}

TEST_F(FrameChooser, StoppedThumbnailsLeaveTheRestUnloaded) {
    source->thumbnailDelay = 100ms;
    FrameChooserModel model(frames(), std::nullopt, 0ms);
    bool walked = false;
    model.loadThumbnails([&] { walked = true; });
    ASSERT_TRUE(processUntil([&] { return !model.thumbnails().empty(); }));
    model.stopThumbnails();
    EXPECT_TRUE(walked) << "a stopped walk ends";
    const auto loaded = model.thumbnails().size();
    EXPECT_LT(loaded, 5u);
    processFor(250ms);
    EXPECT_EQ(model.thumbnails().size(), loaded) << "nothing loads after the stop";
}

} // namespace
