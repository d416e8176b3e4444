// The confirm page of a replacement of a published video's media, and the open panel that
// starts a replacement from the library.
#pragma once

#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class AudioLoudnessSection;
class UploadLimitPicker;

// The name a replacement shows for the video: its title, else its folder.
QString replacementVideoName(const LibraryEntry& entry);
// Whether the new file's duration differs by more than a second from the published one while
// a current track stays.
bool showsDurationWarning(const ReplacementConfirmState& state);

// Asks for the new file in a free-standing panel; then runs `onChosen`, begins the replacement
// and opens the site's upload window.
void chooseReplacementFile(const LibraryEntry& entry, const PageEnvironment& environment,
                           std::function<void()> onChosen, QWidget* parent = nullptr);

class ReplacementConfirmView : public QWidget {
    Q_OBJECT
public:
    ReplacementConfirmView(PageEnvironment environment, const ReplacementConfirmState& state,
                           QWidget* parent = nullptr);
    void setState(const ReplacementConfirmState& state);

    QLabel* videoName() const { return videoName_; }
    QWidget* durationRow() const { return duration_; }
    QWidget* currentRows() const { return currentRows_; }
    QWidget* fileRows() const { return fileRows_; }
    QWidget* durationWarning() const { return warning_; }
    ProblemLabel* problem() const { return problem_; }
    AudioLoudnessSection* audioSection() const { return audio_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* replaceButton() const { return replace_; }

private:
    PageEnvironment environment_;
    QLabel* videoName_;
    QLabel* duration_ = nullptr;
    QWidget* currentRows_;
    QWidget* fileRows_;
    std::optional<std::vector<VideoSubtitle>> shownFiles_;
    QWidget* warning_;
    QWidget* footer_;
    ProblemLabel* problem_ = nullptr;
    AudioLoudnessSection* audio_ = nullptr;
    QPushButton* cancel_;
    QPushButton* replace_;
};

} // namespace Quarlo
