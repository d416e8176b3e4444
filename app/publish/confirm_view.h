// The confirm page of a new video: its details, subtitles, visibility, folder name with its
// check, upload speed and loudness, the plan of the encoding, then "Cancel" and "Publish".
#pragma once

#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

class QScrollArea;

namespace Quarlo {

class AudioLoudnessSection;
class UploadLimitPicker;
class VideoDetailsFields;
class VisibilityPicker;

// The status line of the folder name.
class NameStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit NameStatusLine(QWidget* parent = nullptr);
    void setStatus(const ConfirmState::NameStatus& status);
    QLabel* text() const { return text_; }
    // The line's text without its markup.
    QString plainText() const;

private:
    QLabel* symbol_;
    QWidget* spinner_;
    QLabel* text_;
};

class ConfirmView : public QWidget {
    Q_OBJECT
public:
    ConfirmView(PageEnvironment environment, const ConfirmState& state, QWidget* parent = nullptr);
    // Shows a new state of the confirm screen without rebuilding the fields being edited.
    void setState(const ConfirmState& state);

    VideoDetailsFields* details() const { return details_; }
    // The sections under the subtitles, built first when asked for.
    QLineEdit* nameField() { return completeSections(), nameField_; }
    VisibilityPicker* visibilityPicker() { return completeSections(), visibility_; }
    UploadLimitPicker* uploadLimitPicker() { return completeSections(), uploadLimit_; }
    NameStatusLine* nameStatus() { return completeSections(), status_; }
    AudioLoudnessSection* audioSection() { return completeSections(), audio_; }
    QWidget* subtitleRows() const { return subtitleRows_; }
    QLabel* subtitleProblem() const { return problem_; }
    QPushButton* publishButton() const { return publish_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Return in the title, reference or folder field.
    void submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the publish, loudness and plan sections, once.
    void completeSections();
    // Each builds its sections once: the publish section; the loudness and plan sections
    // (after the publish section).
    void buildPublishSection();
    void buildMediaSections();
    void showSubtitles(const SubtitleFileList& files);

    PageEnvironment environment_;
    ConfirmState state_;
    VideoDetailsFields* details_;
    QWidget* subtitleRows_;
    std::optional<std::vector<VideoSubtitle>> shownSubtitles_;
    QLabel* problem_;
    QVBoxLayout* sections_;
    QScrollArea* scroll_;
    QLabel* siteName_ = nullptr;
    VisibilityPicker* visibility_ = nullptr;
    QLabel* visibilityHint_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    UploadLimitPicker* uploadLimit_ = nullptr;
    NameStatusLine* status_ = nullptr;
    AudioLoudnessSection* audio_ = nullptr;
    bool hasMediaSections_ = false;
    QPushButton* cancel_;
    QPushButton* publish_;
};

} // namespace Quarlo
