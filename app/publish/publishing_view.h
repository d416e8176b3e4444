// The page of a running publish job: its folder, stage, percentage, speeds and times left, the
// upload speed, and "Cancel", which stops the job after a confirmation.
#pragma once

#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class UploadLimitPicker;

// "Stopping", "Starting" or the stage of the job.
QString stageTitle(const PublishingState& state);
// What stopping the job does.
QString stopMessage(const PublishingState& state);
// The percentage text: the clamped fraction of a measured stage, else one space.
QString percentageText(const PublishingState& state);
// The detail line under the progress bar.
QString detailText(const PublishingState& state);
// "Not known yet" or the time left.
QString timeLeftText(const std::optional<JobProgress>& progress, std::optional<double> seconds);

// Asks "Stop publishing?" over the page; `stop` runs when the user confirms.
void confirmStop(QWidget* page, const QString& message, std::function<void()> stop);

class PublishingView : public QWidget {
    Q_OBJECT
public:
    PublishingView(PageEnvironment environment, const PublishingState& state, QWidget* parent = nullptr);
    void setState(const PublishingState& state);

    // The video's title (its folder while it has none), and its folder under it.
    ElidedLabel* titleLine() const { return title_; }
    ElidedLabel* folderLine() const { return folder_; }
    QLabel* stageLine() const { return stage_; }
    QLabel* percentageLine() const { return percentage_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* detailLine() const { return detail_; }
    QWidget* timeRows() const { return times_; }
    QLabel* stageTimeLeft() const { return stageETA_; }
    QLabel* totalTimeLeft() const { return totalETA_; }
    UploadLimitPicker* uploadLimitPicker() const { return uploadLimit_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    PageEnvironment environment_;
    PublishingState state_;
    ElidedLabel* title_;
    ElidedLabel* folder_;
    QLabel* stage_;
    QLabel* percentage_;
    QProgressBar* bar_;
    QLabel* detail_;
    QWidget* times_;
    QLabel* stageETA_;
    QLabel* totalETA_;
    UploadLimitPicker* uploadLimit_;
    QPushButton* cancel_;
};

} // namespace Quarlo
