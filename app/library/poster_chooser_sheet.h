// The sheet in which a published video gets a new poster: it loads the video's frames, then
// gives way to the frame chooser, which also offers an image file. When the frames cannot be
// read it says why and offers to try again, or to take an image file, which needs no stream.
#pragma once

#include "common/model_task.h"
#include "publish/frame_chooser_view.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QStackedLayout;

namespace Quarlo {

class PosterChooserSheet : public QDialog {
    Q_OBJECT
public:
    // Where the load of the frames stands.
    struct LoadState {
        struct Ready {
            VideoFrames frames;
        };
        struct Failed {
            std::string message;
        };
        struct Loading {};
        std::variant<Ready, Failed, Loading> value = Loading{};
    };

    // `loadFrames` is called once the sheet shows and hands its outcome back on the main
    // thread; an outcome that arrives after the sheet closed is dropped.
    using LoadFrames = std::function<void(std::function<void(Outcome<VideoFrames>)>)>;
    // Reads an image file as a poster and hands the outcome back on the main thread.
    using ReadImage = std::function<void(std::filesystem::path, std::function<void(Outcome<PosterImage>)>)>;

    // Without `readImage` a failed load offers no image file.
    PosterChooserSheet(std::optional<PosterImage> poster, LoadFrames loadFrames,
                       std::function<void(PosterImage)> onChoose, ReadImage readImage = {}, QWidget* parent = nullptr);
    ~PosterChooserSheet() override;

    const LoadState& state() const { return state_; }
    QLabel* message() const { return message_; }
    QWidget* spinner() const { return spinner_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Shown after a failed load: "Try Again" loads the frames again; "Use Image…" takes an
    // image file, whose failure shows in `imageProblem`.
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QPushButton* useImageButton() const { return useImage_; }
    QLabel* imageProblem() const { return imageProblem_; }
    QWidget* readingSpinner() const { return readingSpinner_; }

    // Loads the frames again after a failure; nothing in another state.
    void tryAgain();
    // Reads the image file as the poster, hands it to `onChoose` and closes; a file that holds
    // no image keeps the sheet open and says why.
    void useImageFile(const std::filesystem::path& file);
    // The frame chooser once the frames are loaded, else null.
    FrameChooserView* frameChooser() const { return chooser_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void loaded(Outcome<VideoFrames> outcome);
    void showLoadState();
    void chooseImageFile();

    std::optional<PosterImage> poster_;
    LoadFrames loadFrames_;
    std::function<void(PosterImage)> onChoose_;
    ReadImage readImage_;
    LoadState state_;
    bool readingImage_ = false;
    bool started_ = false;
    // Cleared when the sheet closes, so a late load changes nothing.
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
    QStackedLayout* stack_;
    QWidget* failure_;
    QLabel* message_;
    QLabel* imageProblem_;
    QWidget* spinner_;
    QPushButton* useImage_;
    QWidget* readingSpinner_;
    QPushButton* cancel_;
    QPushButton* tryAgain_;
    QPointer<FrameChooserView> chooser_;
};

} // namespace Quarlo
