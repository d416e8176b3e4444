// The sheet in which a poster frame is chosen: the frame at a time, a slider over the video,
// thumbnails of the sample times and, where offered, an image file.
#pragma once

#include "publish/frame_chooser_model.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QScrollArea;

namespace Quarlo {

class BusyPanel;
class PosterImageView;

// One sample time of the strip: its thumbnail in a box of 96 × 54 points (a faint box with a
// spinner until the thumbnail has loaded) over the time, both marked in the accent colour
// while the sample is selected.
class SampleThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 96;
    static constexpr int boxHeight = 54;

    explicit SampleThumbnail(double time, QWidget* parent = nullptr);

    // The loaded thumbnail takes the placeholder's place.
    void setFrame(const PosterImage& frame);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QWidget* imageBox() const { return box_; }
    // Null until the thumbnail has loaded.
    PosterImageView* image() const { return image_; }
    QWidget* spinner() const { return spinner_; }
    QLabel* caption() const { return caption_; }

private:
    QWidget* box_;
    QWidget* border_;
    PosterImageView* image_ = nullptr;
    QWidget* spinner_;
    QLabel* caption_;
    bool selected_ = false;
};

class FrameChooserView : public QDialog {
    Q_OBJECT
public:
    // The view owns the model. `onChoose` gets the chosen poster, then the sheet closes.
    FrameChooserView(FrameChooserModel* chooser, bool offersImageFile, std::function<void(PosterImage)> onChoose,
                     QWidget* parent = nullptr);
    ~FrameChooserView() override;

    FrameChooserModel* chooser() const { return chooser_; }
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return timeLabel_; }
    // The failure row and its text.
    QWidget* failureRow() const { return failureRow_; }
    QLabel* failureLine() const { return failure_; }
    QPushButton* useFrameButton() const { return useFrame_; }
    QPushButton* useImageButton() const { return useImage_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::vector<QPushButton*>& thumbnailButtons() const { return thumbnails_; }
    const std::vector<SampleThumbnail*>& sampleThumbnails() const { return sampleThumbnails_; }
    QScrollArea* strip() const { return strip_; }
    // Whether the strip is still moving to the selected thumbnail.
    bool isScrollingStrip() const;
    PosterImageView* preview() const { return preview_; }
    // The spinner over the preview while a frame loads, and the one beside "Use Image…".
    QWidget* loadingSpinner() const;
    QWidget* readingSpinner() const { return readingSpinner_; }

    // The slider counts hundredths of a second.
    static constexpr int sliderSteps = 100;
    void chooseFrame();
    // Reads the image file as the poster, hands it to `onChoose` and closes; a file that holds
    // no image changes nothing.
    void useImageFile(const std::filesystem::path& file);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshThumbnails();
    void centreThumbnail(std::size_t index);
    void chooseImageFile();

    FrameChooserModel* chooser_;
    bool offersImageFile_;
    std::function<void(PosterImage)> onChoose_;
    bool started_ = false;
    QLabel* title_;
    QWidget* previewArea_;
    PosterImageView* preview_ = nullptr;
    BusyPanel* loading_;
    QLabel* timeLabel_;
    QSlider* slider_;
    QScrollArea* strip_;
    QPropertyAnimation* stripScroll_;
    std::vector<QPushButton*> thumbnails_;
    std::vector<SampleThumbnail*> sampleThumbnails_;
    QLabel* failure_;
    QWidget* failureRow_;
    QPushButton* useImage_ = nullptr;
    QWidget* readingSpinner_ = nullptr;
    QPushButton* cancel_;
    QPushButton* useFrame_;
    std::optional<std::size_t> lastSelected_;
};

} // namespace Quarlo
