// The poster review page: the poster the job will use, where it comes from, the other choices
// (a frame, an image file, none, the current poster), the countdown of the automatic choice.
#pragma once

#include "publish/frame_chooser_view.h"
#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace Quarlo {

class PosterImageView;

// The countdown text: "Quarlo uses this poster in N s." or "Quarlo publishes without a poster
// in N s.", the seconds left rounded up.
QString countdownText(const Countdown& countdown, bool hasPoster, ContinuousClock::time_point now);

// The ring of the countdown: the share of the time limit still left.
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    explicit CountdownRing(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

class CountdownLabel : public QWidget {
    Q_OBJECT
public:
    CountdownLabel(Countdown countdown, bool hasPoster, std::function<void()> hold, QWidget* parent = nullptr);
    void setCountdown(Countdown countdown, bool hasPoster);
    QLabel* text() const { return text_; }
    CountdownRing* ring() const { return ring_; }
    QPushButton* waitButton() const { return wait_; }
    // Reads the clock and shows the time left.
    void tick();

private:
    Countdown countdown_;
    bool hasPoster_;
    CountdownRing* ring_;
    QLabel* text_;
    QPushButton* wait_;
    QTimer timer_;
};

// The source line under the poster (without the failed choice's reason) and the accessible
// text of the poster area.
QString posterSourceText(const PosterReviewState& state);
QString posterAccessibilityText(const PosterReviewState& state);

class PosterReviewView : public QWidget {
    Q_OBJECT
public:
    PosterReviewView(PageEnvironment environment, const PosterReviewState& state, QWidget* parent = nullptr);
    void setState(const PosterReviewState& state);

    ElidedLabel* folderLine() const { return folder_; }
    QWidget* posterArea() const { return posterArea_; }
    PosterImageView* posterImage() const { return poster_; }
    QLabel* sourceLine() const { return source_; }
    QLabel* sourceReason() const { return reason_; }
    QLabel* imageFailure() const { return imageFailure_; }
    QPushButton* chooseFrameButton() const { return chooseFrame_; }
    QPushButton* useImageButton() const { return useImage_; }
    QPushButton* noPosterButton() const { return noPoster_; }
    QPushButton* currentPosterButton() const { return current_; }
    CountdownLabel* countdown() const { return countdown_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* primaryButton() const { return primary_; }
    // The frame chooser while it is open.
    FrameChooserView* frameChooser() const { return chooser_; }

    // "Choose Frame…": holds the countdown and opens the chooser.
    void openFrameChooser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openImageFile();

    PageEnvironment environment_;
    PosterReviewState state_;
    ElidedLabel* folder_;
    QWidget* posterArea_;
    PosterImageView* poster_ = nullptr;
    QLabel* placeholder_;
    QWidget* loading_;
    QLabel* source_;
    QWidget* warning_;
    QLabel* reason_;
    QWidget* imageFailureRow_;
    QLabel* imageFailure_;
    QWidget* choices_;
    QPushButton* chooseFrame_;
    QPushButton* useImage_;
    QPushButton* noPoster_;
    QPushButton* current_;
    QWidget* countdownLine_;
    CountdownLabel* countdown_;
    QPushButton* cancel_;
    QPushButton* primary_;
    QPointer<FrameChooserView> chooser_;
};

} // namespace Quarlo
