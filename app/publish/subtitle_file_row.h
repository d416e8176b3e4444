// The rows of the subtitle files chosen for a video, the "Add Subtitles…" button with its open
// panel, and the list of languages of the rows' pickers.
#pragma once

#include "services/video_details.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

class PublishFlow;
class ElidedLabel;

namespace SubtitleLanguageMenu {

struct Option {
    std::string tag;
    std::string name;
    bool operator==(const Option&) const = default;
};

// Every two-letter ISO 639-1 code, named in the current locale and sorted by name; made once.
const std::vector<Option>& standardOptions();
// The standard options, with the code itself first when it is not one of them.
std::vector<Option> options(const std::string& code);

} // namespace SubtitleLanguageMenu

// "1 subtitle" or "N subtitles".
QString cueCountText(int cueCount);

// The label lines (file name, cue count, an optional note) and the language picker of one
// subtitle file, followed by a control of the caller.
class SubtitleFileFields : public QWidget {
    Q_OBJECT
public:
    SubtitleFileFields(const VideoSubtitle& subtitle, std::optional<QString> note, QWidget* control,
                       QWidget* parent = nullptr);
    QComboBox* languagePicker() const { return language_; }
    ElidedLabel* fileName() const { return fileName_; }
    QString cueText() const;

Q_SIGNALS:
    void languageChosen(const QString& tag);

private:
    ElidedLabel* fileName_;
    QLabel* cues_;
    QComboBox* language_;
};

class RemoveSubtitleFileButton : public QToolButton {
    Q_OBJECT
public:
    explicit RemoveSubtitleFileButton(std::function<void()> action, QWidget* parent = nullptr);
};

// The row of one chosen subtitle file: its language and its removal go to the workspace.
class SubtitleFileRow : public SubtitleFileFields {
    Q_OBJECT
public:
    SubtitleFileRow(PublishFlow* workspace, const VideoSubtitle& subtitle, QWidget* parent = nullptr);
    RemoveSubtitleFileButton* removeButton() const { return remove_; }

private:
    RemoveSubtitleFileButton* remove_ = nullptr;
};

class AddSubtitlesButton : public QPushButton {
    Q_OBJECT
public:
    explicit AddSubtitlesButton(std::function<void(std::vector<std::filesystem::path>)> onChoose,
                                QWidget* parent = nullptr);

    // Shows a modeless panel for subtitle files (srt, vtt); `onChoose` gets the files chosen.
    static void chooseFiles(bool allowsMultiple, std::optional<QString> message,
                            std::function<void(std::vector<std::filesystem::path>)> onChoose,
                            QWidget* parent = nullptr);
    // The panel's name filter.
    static QString nameFilter();
};

} // namespace Quarlo
