// The editor of one published video in its own window: its addresses and recorded facts, its
// title, reference, description and visibility, a new poster and its subtitle tracks, all held
// in a draft until "Save" writes them in one change of the library; the confirmations of a new
// link and of discarding, and the close step.
#pragma once

#include "common/model_clock.h"
#include "library/library_model.h"
#include "library/poster_chooser_sheet.h"
#include "library/subtitle_draft.h"
#include "publish/publish_flow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QVBoxLayout;

namespace Quarlo {

class CopyButton;
class FormSection;
class VideoDetailsFields;
class VideoURLRow;
class VisibilityPicker;

// What the editor uses of its site, given by the window's root.
struct LibraryEditEnvironment {
    LibraryModel* library = nullptr;
    // The site's record (its name, its embedding settings) and its change signal.
    PublishFlow* flow = nullptr;
    // Whether the site's R2 credentials are loaded on this computer.
    std::function<bool()> credentialsLoaded;
    // Whether the site can start replacing the video's media now.
    std::function<bool(const LibraryEntry&)> canReplace;
    // Asks for a new media file; when one is chosen, runs the closure, then begins the
    // replacement and opens the upload window.
    std::function<void(const LibraryEntry&, std::function<void()>)> chooseReplacementFile;
    // Reads a subtitle file chosen on this computer.
    std::function<Async<VideoSubtitle>(std::filesystem::path)> readSubtitle;
    // The open panel for subtitle files: multiple selection, an optional message, the files.
    std::function<void(bool, std::optional<QString>, std::function<void(std::vector<std::filesystem::path>)>)>
        chooseSubtitleFiles;
    std::function<void(const QUrl&)> openURL;
    ModelClock clock = ModelClock::continuous();
};

// A video's poster thumbnail through the library model, or its placeholder, in a rounded frame.
class LibraryPosterView : public QWidget {
    Q_OBJECT
public:
    LibraryPosterView(LibraryModel* library, LibraryEntry entry, double cornerRadius, QWidget* parent = nullptr);
    void setEntry(const LibraryEntry& entry);
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    QPointer<LibraryModel> library_;
    LibraryEntry entry_;
    double cornerRadius_;
    std::optional<std::string> loadedKey_;
    std::optional<QImage> thumbnail_;
};

class LibraryEditView : public QWidget {
    Q_OBJECT
public:
    struct Draft {
        std::string title;
        std::string reference;
        std::string description;
        Visibility visibility = Visibility::public_;
        bool operator==(const Draft&) const = default;
    };

    struct SaveStatus {
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Saving {
            bool operator==(const Saving&) const = default;
        };
        std::variant<Failed, Idle, Saving> value = Idle{};
        bool operator==(const SaveStatus&) const = default;
        bool isSaving() const { return std::holds_alternative<Saving>(value); }
    };

    struct SubtitleList {
        struct Loaded {
            std::vector<LibrarySubtitle> tracks;
            bool operator==(const Loaded&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        std::variant<Loaded, Failed, Loading> value = Loading{};
        bool operator==(const SubtitleList&) const = default;
    };

    // The draft as the entry's video.json gives it: the folder as the title, empty texts and
    // public when the file is missing or unreadable.
    static Draft draftOf(const LibraryEntry& entry);

    // `onClose` ends the editing claim; `closeWindow` closes the window without asking.
    LibraryEditView(LibraryEditEnvironment environment, LibraryEntry entry, std::function<void()> onClose,
                    std::function<void()> closeWindow, QWidget* parent = nullptr);
    ~LibraryEditView() override;

    // --- The state the window derives ---

    const LibraryEntry& entry() const { return entry_; }
    // The entry as the library lists it now, else the one the window opened with.
    LibraryEntry current() const;
    const Draft& original() const { return original_; }
    const Draft& draft() const { return draft_; }
    const std::optional<PosterImage>& newPoster() const { return newPoster_; }
    const SubtitleList& subtitles() const { return subtitles_; }
    const SubtitleDraft& subtitleDraft() const { return subtitleDraft_; }
    const SaveStatus& status() const { return status_; }
    bool hasChanges() const;
    VideoDetails details() const;
    // The video left the library, or the site's credentials are no longer loaded.
    bool isGone() const;
    // The save gate: a valid video.json, or none in a complete folder, and no change running.
    bool canSave() const;
    // The saved title (or the folder), " — ", the site's name.
    QString windowTitleText() const;
    QString statusText() const;

    // --- The window's actions ---

    // The close question: whether the window may close now; asks "Discard Changes?" when the
    // draft holds edits.
    bool shouldClose();
    void save();
    void cancel();
    // Ends the claim and closes the window.
    void closeStep();
    void openPosterChooser();
    void setNewPoster(PosterImage poster);
    void replaceVideo();
    // The subtitle edits.
    void removeTrack(const std::string& baseName);
    void keepTrack(const std::string& baseName);
    void replaceTrack(const LibrarySubtitle& track, std::vector<std::filesystem::path> files);
    void addSubtitleFiles(std::vector<std::filesystem::path> files);
    void removeAddedFile(const std::filesystem::path& file);
    void setAddedLanguage(const std::filesystem::path& file, std::string language);
    void setReplacementLanguage(const std::string& baseName, std::string language);

    // The site's credentials or work changed.
    void siteChanged();

    // --- Parts of the form ---

    VideoDetailsFields* detailsFields() const { return fields_; }
    VisibilityPicker* visibilityPicker() const { return visibility_; }
    QLabel* visibilityHintLabel() const { return visibilityHint_; }
    QWidget* form() const { return form_; }
    QWidget* linksRows() const { return linksRows_; }
    QWidget* videoRows() const { return videoRows_; }
    QWidget* failureSection() const { return failureSection_; }
    QLabel* failureText() const { return failureText_; }
    QPushButton* replaceButton() const { return replace_; }
    QWidget* posterPreview() const { return posterPreview_; }
    QWidget* posterCaptions() const { return posterCaptions_; }
    QPushButton* changePosterButton() const { return changePoster_; }
    QWidget* subtitleSection() const { return subtitleSection_; }
    QWidget* subtitleRows() const { return subtitleRows_; }
    QWidget* subtitleFooter() const { return subtitleFooter_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return statusLabel_; }
    PosterChooserSheet* posterChooser() const { return posterChooser_; }
    QMessageBox* confirmation() const { return confirmation_; }
    // The texts of the video section's rows, label and value, in order.
    std::vector<std::pair<QString, QString>> videoFacts() const { return videoFacts_; }

Q_SIGNALS:
    // hasChanges or the status changed: the window's close guard follows.
    void editStateChanged();
    void windowTitleChanged(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildForm(QVBoxLayout* column);
    void refresh();
    void refreshLinks();
    void refreshVideo();
    void refreshPoster();
    void refreshSubtitles();
    void refreshBar();
    void draftChanged();
    void setStatus(SaveStatus status);
    void runSave();
    void readSubtitleList();
    void readChosenFiles(std::vector<std::filesystem::path> files, std::function<void(VideoSubtitle)> handle);
    void confirmDiscard();
    void confirmNewLink();
    bool changeRunsOnVideo() const;
    // Whether the video.json is valid, or missing in a complete folder.
    bool isEditable(const LibraryEntry& entry) const;

    LibraryEditEnvironment environment_;
    const LibraryEntry entry_;
    std::function<void()> onClose_;
    std::function<void()> closeWindow_;
    const Draft original_;
    Draft draft_;
    std::optional<PosterImage> newPoster_;
    SubtitleList subtitles_;
    SubtitleDraft subtitleDraft_;
    SaveStatus status_;
    bool wasGone_ = false;
    bool closed_ = false;
    bool appeared_ = false;
    std::vector<std::pair<QString, QString>> videoFacts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QString shownTitle_;

    QWidget* form_ = nullptr;
    QWidget* linksRows_ = nullptr;
    VideoDetailsFields* fields_ = nullptr;
    VisibilityPicker* visibility_ = nullptr;
    QLabel* visibilityHint_ = nullptr;
    QWidget* failureSection_ = nullptr;
    QLabel* failureText_ = nullptr;
    QWidget* videoRows_ = nullptr;
    QPushButton* replace_ = nullptr;
    QWidget* posterPreview_ = nullptr;
    QWidget* posterCaptions_ = nullptr;
    QPushButton* changePoster_ = nullptr;
    QWidget* subtitleSection_ = nullptr;
    QWidget* subtitleRows_ = nullptr;
    QWidget* subtitleFooter_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<PosterChooserSheet> posterChooser_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Quarlo
