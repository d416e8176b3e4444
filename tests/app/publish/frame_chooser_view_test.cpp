#include "publish/frame_chooser_view.h"
#include "publish/poster_image_view.h"
#include "simulation/fake_poster_source.h"
#include "simulation/fake_publish_service.h"
#include "support/app/event_loop.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

// The simulated video's frames (decodable pictures), held back while told to, failing the
// times it is told to fail.
class HeldFrames final : public PosterSource {
public:
    Async<PosterImage> frame(double seconds) override {
        while (holdsFrames) co_await QuarloCore::sleep(1ms);
        if (fails(seconds)) throw FakePublishService::SimulatedError::invalidFrameTime(seconds);
        co_return co_await inner_.frame(seconds);
    }
    Async<PosterImage> thumbnail(double seconds) override {
        while (holdsThumbnails) co_await QuarloCore::sleep(1ms);
        co_return co_await inner_.thumbnail(seconds);
    }
    Async<PosterImage> posterFromImage(std::filesystem::path file) override {
        while (holdsImages) co_await QuarloCore::sleep(1ms);
        co_return co_await inner_.posterFromImage(file);
    }

    void failAt(double seconds) {
        std::lock_guard lock(mutex_);
        failing_.insert(seconds);
    }

    std::atomic<bool> holdsFrames{false};
    std::atomic<bool> holdsThumbnails{false};
    std::atomic<bool> holdsImages{false};

private:
    bool fails(double seconds) {
        std::lock_guard lock(mutex_);
        return failing_.contains(seconds);
    }
    FakePosterSource inner_{"harbour", duration, 1ms};
    std::mutex mutex_;
    std::set<double> failing_;

public:
    static constexpr double duration = 120;
};

class FrameChooserSheet : public ::testing::Test {
protected:
    std::shared_ptr<HeldFrames> source = std::make_shared<HeldFrames>();
    std::vector<PosterImage> chosen;

    std::unique_ptr<FrameChooserView> open(std::optional<PosterImage> current = std::nullopt,
                                           bool offersImageFile = false) {
        auto* model =
            new FrameChooserModel(VideoFrames{source, HeldFrames::duration, posterSampleTimes(HeldFrames::duration)},
                                  std::move(current), 0ms);
        auto view = std::make_unique<FrameChooserView>(model, offersImageFile,
                                                       [this](PosterImage image) { chosen.push_back(image); });
        view->show();
        return view;
    }

    static bool everythingLoaded(const FrameChooserView& view) {
        const FrameChooserModel& model = *view.chooser();
        return !model.isLoading() && model.frame() && model.thumbnails().size() == model.sampleTimes().size() &&
               !view.isScrollingStrip();
    }

    // The centre of a thumbnail's button, from the left edge of the strip's visible part.
    static int visibleCentre(const FrameChooserView& view, std::size_t index) {
        QPushButton* button = view.thumbnailButtons()[index];
        return button->mapTo(view.strip()->viewport(), button->rect().center()).x();
    }
};

TEST_F(FrameChooserSheet, ThumbnailBoxesAreWholeAndSpinUntilTheirImagesArrive) {
    source->holdsThumbnails = true;
    auto view = open();
    ASSERT_EQ(view->sampleThumbnails().size(), 12u);
    for (SampleThumbnail* thumbnail : view->sampleThumbnails()) {
        EXPECT_EQ(thumbnail->imageBox()->size(), QSize(96, 54));
        EXPECT_TRUE(thumbnail->spinner()->isVisible());
        EXPECT_EQ(thumbnail->image(), nullptr);
    }
    // The placeholder fills the whole box, not a square in its middle.
    const QImage box = view->sampleThumbnails().front()->imageBox()->grab().toImage();
    const QColor left = box.pixelColor(10, 10), middle = box.pixelColor(48, 10), right = box.pixelColor(86, 10);
    EXPECT_GT(left.alpha(), 0);
    EXPECT_EQ(left, middle);
    EXPECT_EQ(right, middle);

    source->holdsThumbnails = false;
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    for (SampleThumbnail* thumbnail : view->sampleThumbnails()) {
        ASSERT_NE(thumbnail->image(), nullptr);
        EXPECT_FALSE(thumbnail->spinner()->isVisible());
        EXPECT_TRUE(thumbnail->image()->isVisible());
        EXPECT_EQ(thumbnail->image()->geometry(), thumbnail->imageBox()->rect());
    }
}

TEST_F(FrameChooserSheet, TheSpinnerCoversTheFrameWhileTheNextOneLoads) {
    source->holdsFrames = true;
    auto view = open();
    EXPECT_TRUE(view->loadingSpinner()->isVisible()) << "the first frame is on its way";
    EXPECT_FALSE(view->useFrameButton()->isEnabled());
    source->holdsFrames = false;
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    EXPECT_FALSE(view->loadingSpinner()->isVisible());
    ASSERT_NE(view->preview(), nullptr);
    const std::string shown = view->preview()->poster().name;

    source->holdsFrames = true;
    view->slider()->setValue(view->slider()->value() + 250);
    EXPECT_TRUE(view->loadingSpinner()->isVisible());
    EXPECT_TRUE(view->preview()->isVisible()) << "the last frame stays under the spinner";
    EXPECT_EQ(view->preview()->poster().name, shown);
    EXPECT_FALSE(view->useFrameButton()->isEnabled());
    source->holdsFrames = false;
    ASSERT_TRUE(processUntil([&] { return !view->chooser()->isLoading(); }));
    EXPECT_FALSE(view->loadingSpinner()->isVisible());
    EXPECT_NE(view->preview()->poster().name, shown);
    EXPECT_TRUE(view->useFrameButton()->isEnabled());
}

TEST_F(FrameChooserSheet, TheSelectedSampleIsMarkedAndCentredInTheStrip) {
    auto view = open();
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    QScrollBar* bar = view->strip()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the strip is wider than the sheet";
    const int middle = view->strip()->viewport()->width() / 2;
    EXPECT_LE(std::abs(visibleCentre(*view, 6) - middle), 1) << "the middle sample, where the sheet starts";

    const QColor accent = view->palette().color(QPalette::Highlight);
    const QColor secondary = view->palette().color(QPalette::PlaceholderText);
    const auto captionColour = [&](std::size_t index) {
        QLabel* caption = view->sampleThumbnails()[index]->caption();
        return caption->palette().color(caption->foregroundRole());
    };
    struct Case {
        std::size_t clicked;
        bool centred; // else the strip stops at its end
    };
    for (const Case& c : {Case{3, true}, Case{11, false}, Case{8, true}}) {
        SCOPED_TRACE(c.clicked);
        QTest::mouseClick(view->thumbnailButtons()[c.clicked], Qt::LeftButton);
        ASSERT_TRUE(view->chooser()->isLoading());
        for (std::size_t index = 0; index < view->sampleThumbnails().size(); ++index) {
            EXPECT_EQ(view->sampleThumbnails()[index]->isSelected(), index == c.clicked) << index;
            EXPECT_EQ(captionColour(index), index == c.clicked ? accent : secondary) << index;
        }
        // The accent border lies over the thumbnail's image.
        const QImage box = view->sampleThumbnails()[c.clicked]->imageBox()->grab().toImage();
        EXPECT_EQ(box.pixelColor(48, 1).rgb(), accent.rgb());
        EXPECT_NE(view->sampleThumbnails()[(c.clicked + 1) % 12]->imageBox()->grab().toImage().pixelColor(48, 1).rgb(),
                  accent.rgb());

        ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
        EXPECT_EQ(view->sampleThumbnails()[c.clicked]->isSelected(), true) << "the loaded frame keeps the mark";
        if (c.centred)
            EXPECT_LE(std::abs(visibleCentre(*view, c.clicked) - middle), 1);
        else
            EXPECT_EQ(bar->value(), bar->maximum());
    }

    // A time between the samples marks none.
    view->slider()->setValue(view->slider()->value() + 37);
    ASSERT_TRUE(processUntil([&] { return !view->chooser()->isLoading(); }));
    for (std::size_t index = 0; index < view->sampleThumbnails().size(); ++index) {
        EXPECT_FALSE(view->sampleThumbnails()[index]->isSelected()) << index;
        EXPECT_EQ(captionColour(index), secondary) << index;
    }
}

TEST_F(FrameChooserSheet, TimesKeepTheirWidthAndFailuresReadInTheSecondaryColour) {
    const double failing = posterSampleTimes(HeldFrames::duration)[2];
    source->failAt(failing);
    auto view = open();
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    EXPECT_TRUE(view->failureRow()->isHidden());
    const std::string before = view->chooser()->frame()->name;

    QTest::mouseClick(view->thumbnailButtons()[2], Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return !view->chooser()->isLoading(); }));
    EXPECT_FALSE(view->failureRow()->isHidden());
    EXPECT_EQ(view->failureLine()->text(), QString::fromStdString(*view->chooser()->failure()));
    EXPECT_EQ(view->failureLine()->palette().color(view->failureLine()->foregroundRole()),
              view->palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(view->chooser()->frame()->name, before) << "the earlier frame stays and can be chosen";
    EXPECT_TRUE(view->useFrameButton()->isEnabled());

    for (QLabel* label : {view->timeLabel(), view->sampleThumbnails().front()->caption()}) {
        const QFontMetrics metrics(label->font());
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1:11")), metrics.horizontalAdvance(QStringLiteral("8:08")))
            << label->text().toStdString();
    }
}

TEST_F(FrameChooserSheet, ReturnChoosesTheFrameAfterAThumbnailTookTheFocus) {
    auto view = open();
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    QPushButton* thumbnail = view->thumbnailButtons()[4];
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    thumbnail->setFocus();
    ASSERT_TRUE(processUntil([&] { return !view->chooser()->isLoading(); }));
    const PosterImage frame = *view->chooser()->frame();
    source->holdsFrames = true;
    QTest::keyClick(thumbnail, Qt::Key_Return);
    EXPECT_FALSE(view->chooser()->isLoading()) << "Return is no click on the thumbnail";
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), frame);
    EXPECT_EQ(view->result(), QDialog::Accepted);

    // Escape closes without a choice and ends the pending load.
    auto other = open();
    ASSERT_TRUE(processUntil([&] { return other->chooser()->isLoading(); }));
    QTest::keyClick(other->thumbnailButtons()[1], Qt::Key_Escape);
    EXPECT_EQ(other->result(), QDialog::Rejected);
    EXPECT_FALSE(other->chooser()->isLoading());
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(FrameChooserSheet, AnImageFileIsOfferedOnlyWhereAskedForAndReadBesideASpinner) {
    for (const bool offers : {false, true}) {
        auto view = open(std::nullopt, offers);
        EXPECT_EQ(view->windowTitle(), offers ? "Choose a Poster" : "Choose a Frame");
        EXPECT_EQ(view->useImageButton() != nullptr, offers);
    }
    auto view = open(std::nullopt, true);
    ASSERT_TRUE(processUntil([&] { return everythingLoaded(*view); }));
    EXPECT_FALSE(view->readingSpinner()->isVisible());
    struct Case {
        const char* file;
        bool isImage;
    };
    for (const Case& c : {Case{"/pictures/notes.txt", false}, Case{"/pictures/harbour.jpg", true}}) {
        SCOPED_TRACE(c.file);
        source->holdsImages = true;
        view->useImageFile(c.file);
        EXPECT_TRUE(view->readingSpinner()->isVisible());
        EXPECT_FALSE(view->useFrameButton()->isEnabled());
        source->holdsImages = false;
        ASSERT_TRUE(processUntil([&] { return !view->chooser()->isReadingImage(); }));
        EXPECT_FALSE(view->readingSpinner()->isVisible());
        EXPECT_EQ(view->failureRow()->isHidden(), c.isImage);
        EXPECT_EQ(view->isVisible(), !c.isImage) << "a file that holds no image keeps the sheet open";
        EXPECT_EQ(chosen.size(), c.isImage ? 1u : 0u);
    }
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().time, std::nullopt);
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

} // namespace
