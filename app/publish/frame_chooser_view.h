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
#include <vector>

class QLabel;
class QScrollArea;

namespace Quarlo {

class PosterImageView;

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
    QLabel* failureLine() const { return failure_; }
    QPushButton* useFrameButton() const { return useFrame_; }
    QPushButton* useImageButton() const { return useImage_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::vector<QPushButton*>& thumbnailButtons() const { return thumbnails_; }
    PosterImageView* preview() const { return preview_; }

    // The slider counts hundredths of a second.
    static constexpr int sliderSteps = 100;
    void chooseFrame();
    // Reads the image file as the poster, hands it to `onChoose` and closes; a file that holds
    // no image changes nothing.
    void useImageFile(const std::filesystem::path& file);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshThumbnails();
    void chooseImageFile();

    FrameChooserModel* chooser_;
    bool offersImageFile_;
    std::function<void(PosterImage)> onChoose_;
    bool started_ = false;
    QLabel* title_;
    QWidget* previewArea_;
    PosterImageView* preview_ = nullptr;
    QLabel* timeLabel_;
    QSlider* slider_;
    QScrollArea* strip_;
    std::vector<QPushButton*> thumbnails_;
    std::vector<PosterImageView*> thumbnailImages_;
    QLabel* failure_;
    QWidget* failureRow_;
    QPushButton* useImage_ = nullptr;
    QWidget* readingSpinner_ = nullptr;
    QPushButton* cancel_;
    QPushButton* useFrame_;
    std::optional<std::size_t> lastSelected_;
};

} // namespace Quarlo
