// The sheet in which a published video gets a new poster: it loads the video's frames, then
// gives way to the frame chooser, which also offers an image file.
#pragma once

#include "publish/frame_chooser_view.h"
#include "common/model_task.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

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

    PosterChooserSheet(std::optional<PosterImage> poster, LoadFrames loadFrames,
                       std::function<void(PosterImage)> onChoose, QWidget* parent = nullptr);
    ~PosterChooserSheet() override;

    const LoadState& state() const { return state_; }
    QLabel* message() const { return message_; }
    QWidget* spinner() const { return spinner_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The frame chooser once the frames are loaded, else null.
    FrameChooserView* frameChooser() const { return chooser_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void loaded(Outcome<VideoFrames> outcome);

    std::optional<PosterImage> poster_;
    LoadFrames loadFrames_;
    std::function<void(PosterImage)> onChoose_;
    LoadState state_;
    bool started_ = false;
    // Cleared when the sheet closes, so a late load changes nothing.
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
    QStackedLayout* stack_;
    QLabel* message_;
    QWidget* spinner_;
    QPushButton* cancel_;
    QPointer<FrameChooserView> chooser_;
};

} // namespace Quarlo
