#include "library/library_edit_view.h"

#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "description/video_details_fields.h"
#include "foundation/error_description.h"
#include "library/library_badges.h"
#include "library/library_refresh_views.h"
#include "library/poster_chooser_sheet.h"
#include "library/video_url_row.h"
#include "publish/poster_image_view.h"
#include "publish/subtitle_file_row.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/pickers.h"
#include "widgets/symbols.h"
#include "widgets/tab_order.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace Quarlo {

namespace {

// Empties a host of rebuilt content; the widgets go on the next turn of the event loop, so a
// button may rebuild the section it sits in.
QVBoxLayout* renew(QWidget* host) {
    auto* layout = static_cast<QVBoxLayout*>(host->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (QWidget* widget = child->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
    return layout;
}

QWidget* host(int spacing = 6) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QFormLayout* formIn(QVBoxLayout* layout) {
    auto* rows = new QWidget;
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(rows);
    return form;
}

QUrl qURL(const boost::urls::url& url) {
    const auto text = url.buffer();
    return QUrl::fromEncoded(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

QLabel* calloutLabel(const QString& text) {
    QLabel* label = secondaryLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A label with the symbol "info.circle" that says a choice is not saved yet.
QWidget* unsavedNotice(const QString& text) {
    QLabel* label = nullptr;
    QWidget* line = symbolLine("info.circle", QColor(), text, &label);
    setSecondary(label);
    return line;
}

// The stand-in of a missing poster: a faint 16:9 shape with the symbol "photo".
class PosterPlaceholder : public QWidget {
public:
    PosterPlaceholder() { setFixedSize(356, 200); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PosterImageView::paintPlaceholder(painter, palette(), rect(), 8);
        const QPixmap symbol = symbolPixmap("photo", 32, palette().color(QPalette::PlaceholderText));
        painter.drawPixmap(rect().center() - QPoint(16, 16), symbol);
    }
};

// A fixed frame at most 200 points high and 560 wide with the aspect ratio.
QSize posterFrame(double aspect) {
    const double width = std::min(200 * aspect, 560.0);
    return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(width / aspect))};
}

} // namespace

// --- LibraryPosterView ---

LibraryPosterView::LibraryPosterView(LibraryModel* library, LibraryEntry entry, double cornerRadius, QWidget* parent)
    : QWidget(parent), library_(library), entry_(std::move(entry)), cornerRadius_(cornerRadius) {}

void LibraryPosterView::setEntry(const LibraryEntry& entry) {
    entry_ = entry;
    if (isVisible()) load();
    update();
}

void LibraryPosterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void LibraryPosterView::load() {
    const std::string key = LibraryModel::thumbnailKey(entry_).value_or("");
    if (loadedKey_ == key || !library_) return;
    loadedKey_ = key;
    QPointer<LibraryPosterView> self(this);
    library_->thumbnail(entry_, [self, key](std::optional<QImage> image) {
        // The previous thumbnail stays until the load of the current key returns.
        if (!self || self->loadedKey_ != key) return;
        self->thumbnail_ = std::move(image);
        self->update();
    });
}

void LibraryPosterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLibraryPoster(&painter, QRectF(rect()), entry_, thumbnail_ ? &*thumbnail_ : nullptr, cornerRadius_, palette());
}

// --- LibraryEditView ---

LibraryEditView::Draft LibraryEditView::draftOf(const LibraryEntry& entry) {
    if (const VideoRecord* record = entry.metadataFile.record())
        return {record->details.title(), record->details.reference().value_or(""),
                record->details.description().value_or(""), record->details.visibility()};
    return {entry.folder, "", "", Visibility::public_};
}

LibraryEditView::LibraryEditView(LibraryEditEnvironment environment, LibraryEntry entry, std::function<void()> onClose,
                                 std::function<void()> closeWindow, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), entry_(std::move(entry)), onClose_(std::move(onClose)),
      closeWindow_(std::move(closeWindow)), original_(draftOf(entry_)), draft_(original_) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QVBoxLayout* column = nullptr;
    form_ = scrollingForm(&column);
    page->addWidget(form_, 1);
    buildForm(column);

    QBoxLayout* bar = nullptr;
    page->addWidget(bottomBar(&bar));
    statusRow_ = new QWidget;
    auto* status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 12);
    status->addWidget(spinner);
    statusLabel_ = secondaryLabel(QString(), false);
    status->addWidget(statusLabel_);
    bar->addWidget(statusRow_);
    bar->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(tr("Save"));
    save_->setDefault(true);
    bar->addWidget(cancel_);
    bar->addWidget(save_);
    connect(cancel_, &QPushButton::clicked, this, &LibraryEditView::cancel);
    connect(save_, &QPushButton::clicked, this, &LibraryEditView::save);

    if (LibraryModel* library = environment_.library) {
        connect(library, &LibraryModel::listingChanged, this, &LibraryEditView::refresh);
        connect(library, &LibraryModel::changesChanged, this, &LibraryEditView::refresh);
    }
    if (PublishFlow* flow = environment_.flow) {
        connect(flow, &PublishFlow::localChanged, this, &LibraryEditView::refresh);
        connect(flow, &PublishFlow::screenChanged, this, &LibraryEditView::refresh);
        connect(flow, &PublishFlow::batchRunningChanged, this, &LibraryEditView::refresh);
    }
    wasGone_ = isGone();
    refresh();
}

LibraryEditView::~LibraryEditView() { *alive_ = false; }

void LibraryEditView::buildForm(QVBoxLayout* column) {
    // Links.
    auto* links = new FormSection;
    linksRows_ = host();
    links->addRow(linksRows_);
    column->addWidget(links);

    // Details.
    auto* details = new FormSection;
    fields_ = new VideoDetailsFields;
    fields_->setTitlePrompt(qText(entry_.folder));
    fields_->setTitle(qText(draft_.title));
    fields_->setDescription(qText(draft_.description));
    fields_->setReference(qText(draft_.reference));
    fields_->setFocusesTitle(false);
    details->addRow(fields_);
    column->addWidget(details);
    connect(fields_, &VideoDetailsFields::titleChanged, this, [this](const QString& text) {
        draft_.title = text.toStdString();
        draftChanged();
    });
    connect(fields_, &VideoDetailsFields::descriptionChanged, this, [this](const QString& markup) {
        draft_.description = markup.toStdString();
        draftChanged();
    });
    connect(fields_, &VideoDetailsFields::referenceChanged, this, [this](const QString& text) {
        draft_.reference = text.toStdString();
        draftChanged();
    });

    // Visibility.
    auto* visibility = new FormSection;
    visibility_ = new VisibilityPicker(draft_.visibility);
    visibility->addRow(tr("Visibility"), visibility_);
    visibilityHint_ = secondaryLabel(QString());
    visibility->addRow(visibilityHint_);
    column->addWidget(visibility);
    connect(visibility_, &VisibilityPicker::selectionChanged, this, [this](Visibility chosen) {
        draft_.visibility = chosen;
        draftChanged();
    });

    // The failure of the last save.
    auto* failure = new FormSection;
    auto* problem = new ProblemLabel(QString());
    problem->text()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem->text()->setTextFormat(Qt::PlainText);
    failureText_ = problem->text();
    failure->addRow(problem);
    failureSection_ = failure;
    failure->hide();
    column->addWidget(failure);

    // Video.
    auto* video = new FormSection(tr("Video"));
    videoRows_ = host();
    video->addRow(videoRows_);
    auto* replaceRow = new QWidget;
    auto* replaceLine = new QHBoxLayout(replaceRow);
    replaceLine->setContentsMargins(0, 0, 0, 0);
    replaceLine->addStretch(1);
    replace_ = new QPushButton(tr("Replace Video\u2026"));
    replace_->setAutoDefault(false);
    replaceLine->addWidget(replace_);
    video->addRow(replaceRow);
    video->addFooterText(tr("A new file keeps the link, the title, the description and the visibility."));
    column->addWidget(video);
    connect(replace_, &QPushButton::clicked, this, &LibraryEditView::replaceVideo);

    // Poster.
    auto* poster = new FormSection(tr("Poster"));
    auto* posterColumn = new QWidget;
    auto* posterLayout = new QVBoxLayout(posterColumn);
    posterLayout->setContentsMargins(0, 4, 0, 4);
    posterLayout->setSpacing(10);
    posterPreview_ = host(0);
    posterLayout->addWidget(posterPreview_, 0, Qt::AlignHCenter);
    posterCaptions_ = host(4);
    posterLayout->addWidget(posterCaptions_);
    poster->addRow(posterColumn);
    auto* posterRow = new QWidget;
    auto* posterLine = new QHBoxLayout(posterRow);
    posterLine->setContentsMargins(0, 0, 0, 0);
    posterLine->addStretch(1);
    changePoster_ = new QPushButton(tr("Change Poster\u2026"));
    changePoster_->setAutoDefault(false);
    changePoster_->setToolTip(tr("Choose a frame of the video or an image file as the poster"));
    posterLine->addWidget(changePoster_);
    poster->addRow(posterRow);
    column->addWidget(poster);
    connect(changePoster_, &QPushButton::clicked, this, &LibraryEditView::openPosterChooser);

    // Subtitles.
    auto* subtitles = new FormSection(tr("Subtitles"));
    subtitleRows_ = host(8);
    subtitles->addRow(subtitleRows_);
    subtitleFooter_ = host(6);
    subtitles->footer()->addWidget(subtitleFooter_);
    subtitleSection_ = subtitles;
    column->addWidget(subtitles);
    column->addStretch(1);
}

void LibraryEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The details fields hold the focus without showing it, as the title field is not focused at
    // first; it goes on to the first link's copy button, where it shows and a key typed changes
    // nothing.
    for (auto* button : linksRows_->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(this) && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus)) {
            button->setFocus(Qt::TabFocusReason);
            break;
        }
    readSubtitleList();
}

// --- Derived state ---

LibraryEntry LibraryEditView::current() const {
    if (!environment_.library || !environment_.library->listing()) return entry_;
    for (const auto& listed : environment_.library->listing()->entries)
        if (listed.prefix == entry_.prefix) return listed;
    return entry_;
}

bool LibraryEditView::hasChanges() const {
    return draft_ != original_ || newPoster_ || !subtitleDraft_.edits.empty() || !subtitleDraft_.added.files.empty();
}

VideoDetails LibraryEditView::details() const {
    return VideoDetails::make(draft_.title, draft_.reference, draft_.description, draft_.visibility);
}

bool LibraryEditView::isGone() const {
    if (environment_.credentialsLoaded && !environment_.credentialsLoaded()) return true;
    if (!environment_.library || !environment_.library->listing()) return false;
    const auto& entries = environment_.library->listing()->entries;
    return std::none_of(entries.begin(), entries.end(),
                        [this](const LibraryEntry& listed) { return listed.prefix == entry_.prefix; });
}

bool LibraryEditView::changeRunsOnVideo() const {
    return environment_.library && environment_.library->changes().contains(current().prefix);
}

bool LibraryEditView::isEditable(const LibraryEntry& entry) const {
    return std::holds_alternative<LibraryEntry::MetadataFile::Valid>(entry.metadataFile.value) ||
           (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(entry.metadataFile.value) && entry.isComplete);
}

bool LibraryEditView::canSave() const { return isEditable(current()) && !changeRunsOnVideo(); }

QString LibraryEditView::windowTitleText() const {
    const QString site = environment_.flow ? qText(environment_.flow->local().settings.displayName()) : QString();
    return qText(current().displayTitle()) + QStringLiteral(" \u2014 ") + site;
}

QString LibraryEditView::statusText() const {
    if (current().needsNewLink(details())) return tr("Moving the video to a new link\u2026");
    if (newPoster_) return tr("Uploading the poster\u2026");
    return tr("Saving\u2026");
}

// --- Refreshing the form ---

void LibraryEditView::refresh() {
    if (closed_) return;
    const bool gone = isGone();
    if (gone && !wasGone_) {
        wasGone_ = true;
        closeStep();
        return;
    }
    wasGone_ = gone;
    refreshLinks();
    refreshVideo();
    refreshPoster();
    refreshSubtitles(); // which orders the Tab chain of the rows rebuilt here
    refreshBar();
    const QString title = windowTitleText();
    if (title != shownTitle_) {
        shownTitle_ = title;
        setWindowTitle(title);
        Q_EMIT windowTitleChanged(title);
    }
}

void LibraryEditView::draftChanged() {
    refreshBar();
    refreshVideo();
    Q_EMIT editStateChanged();
}

void LibraryEditView::refreshLinks() {
    QFormLayout* rows = formIn(renew(linksRows_));
    const LibraryEntry shown = current();
    LibraryModel* library = environment_.library;
    const std::optional<VideoLinks> links = library ? library->links(shown) : std::nullopt;
    if (shown.isComplete && links) {
        rows->addRow(tr("Watch"), new VideoURLRow(qURL(links->page), true, environment_.openURL, environment_.clock));
        rows->addRow(tr("Media"), new VideoURLRow(qURL(links->media), false, environment_.openURL, environment_.clock));
        if (const auto code = shown.embedCode(library->listing()->access.site)) {
            std::optional<QString> warning;
            if (environment_.flow) {
                const EmbedSettings& embeds = environment_.flow->local().settings.embeds;
                const bool framed = embeds.sites == EmbedSettings::Sites::any ||
                                    (embeds.sites == EmbedSettings::Sites::listed && !embeds.origins.empty());
                if (!framed)
                    warning = tr("Quarlo copied the embed code, but no site can show this video in a frame. To allow "
                                 "embeds, change Site Settings \u25B8 Embedding.");
            }
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new CopyButton(qText(*code), tr("Copy Embed Code"),
                                           tr("Copy the HTML that shows this video on another website"), warning,
                                           environment_.clock));
            line->addStretch(1);
            rows->addRow(tr("Embed"), row);
        }
        return;
    }
    auto* folder = new QLabel(qText(shown.prefix));
    folder->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setTextFormat(Qt::PlainText);
    rows->addRow(tr("Folder"), folder);
}

void LibraryEditView::refreshVideo() {
    QFormLayout* rows = formIn(renew(videoRows_));
    videoFacts_.clear();
    const LibraryEntry shown = current();
    if (const VideoRecord* record = shown.metadataFile.record()) {
        if (record->duration) videoFacts_.emplace_back(tr("Duration"), qText(formatShortDuration(*record->duration)));
        if (record->size)
            videoFacts_.emplace_back(tr("Size"),
                                     QStringLiteral("%1 \u00D7 %2").arg(record->size->width).arg(record->size->height));
        if (record->audio) {
            std::visit(Overloaded{[this](const VideoAudio::NoTrack&) {
                                      videoFacts_.emplace_back(tr("Audio loudness"), tr("No audio"));
                                  },
                                  [this](const VideoAudio::Track& track) {
                                      if (!track.loudness) return;
                                      videoFacts_.emplace_back(tr("Audio loudness"),
                                                               *track.loudness == AudioLoudness::original
                                                                   ? tr("Original level")
                                                                   : qText(title(*track.loudness)));
                                  }},
                       record->audio->value);
        }
    }
    for (const auto& [label, value] : videoFacts_) {
        auto* text = new QLabel(value);
        text->setTextFormat(Qt::PlainText);
        rows->addRow(label, text);
    }
    const bool edited = hasChanges();
    replace_->setEnabled(!edited && environment_.canReplace && environment_.canReplace(shown));
    replace_->setToolTip(edited ? tr("Save or cancel the changes to this video first")
                                : tr("Choose a new file for this video"));
}

void LibraryEditView::refreshPoster() {
    QVBoxLayout* preview = renew(posterPreview_);
    const LibraryEntry shown = current();
    const VideoRecord* record = shown.metadataFile.record();
    const bool recorded = record && record->poster;
    QString accessible;
    if (newPoster_) {
        auto* image = new PosterImageView(*newPoster_, std::nullopt);
        image->setCornerRadius(8);
        image->setFixedSize(posterFrame(PosterImageView::aspectRatio(*newPoster_)));
        preview->addWidget(image);
        accessible = newPoster_->time ? tr("New poster from the frame at %1")
                                            .arg(qText(formatFrameTime(*newPoster_->time, currentLocaleName())))
                                      : tr("New poster from an image file");
    } else if (recorded) {
        auto* poster = new LibraryPosterView(environment_.library, shown, 8);
        const double aspect = static_cast<double>(std::max<std::int64_t>(record->poster->width, 1)) /
                              static_cast<double>(std::max<std::int64_t>(record->poster->height, 1));
        poster->setFixedSize(posterFrame(aspect));
        preview->addWidget(poster);
        accessible = tr("Current poster");
    } else {
        preview->addWidget(new PosterPlaceholder);
        accessible = tr("No poster");
    }
    posterPreview_->setAccessibleName(accessible);

    QVBoxLayout* captions = renew(posterCaptions_);
    if (newPoster_) {
        captions->addWidget(calloutLabel(
            newPoster_->time ? tr("Frame at %1").arg(qText(formatFrameTime(*newPoster_->time, currentLocaleName())))
                             : tr("Image from a file")));
        // A centred line of the symbol and the text.
        auto* notice = new QWidget;
        auto* line = new QHBoxLayout(notice);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addStretch(1);
        line->addWidget(symbolLabel("info.circle", 14));
        QLabel* text =
            secondaryLabel(tr("The new poster is not saved yet. Click \u201CSave\u201D to upload it."), false);
        line->addWidget(text);
        line->addStretch(1);
        captions->addWidget(notice);
    } else if (!recorded) {
        captions->addWidget(calloutLabel(tr("The video has no poster.")));
    }
    if (!shown.isComplete)
        captions->addWidget(calloutLabel(tr("The video is not playable, so Quarlo cannot show its frames.")));
    changePoster_->setEnabled(
        shown.isComplete && !std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(shown.metadataFile.value) &&
        !changeRunsOnVideo());
}

void LibraryEditView::refreshSubtitles() {
    QVBoxLayout* rows = renew(subtitleRows_);
    const LibraryEntry shown = current();
    subtitleSection_->setEnabled(isEditable(shown) && !changeRunsOnVideo());
    std::visit(
        Overloaded{
            [rows](const SubtitleList::Loading&) {
                rows->addWidget(loadingRow(tr("Quarlo reads the subtitles\u2026")));
            },
            [rows](const SubtitleList::Failed& failed) {
                auto* problem = new ProblemLabel(qText(failed.message));
                problem->text()->setTextFormat(Qt::PlainText);
                problem->text()->setTextInteractionFlags(Qt::TextSelectableByMouse);
                rows->addWidget(problem);
            },
            [this, rows, &shown](const SubtitleList::Loaded& loaded) {
                if (loaded.tracks.empty() && subtitleDraft_.added.files.empty()) {
                    QLabel* empty = secondaryLabel(tr("The video has no subtitles."));
                    rows->addWidget(empty);
                }
                for (const LibrarySubtitle& track : loaded.tracks) {
                    const auto edit = subtitleDraft_.edits.find(track.baseName);
                    if (edit != subtitleDraft_.edits.end() &&
                        std::holds_alternative<SubtitleDraft::TrackEdit::Replace>(edit->second.value)) {
                        const VideoSubtitle& file =
                            std::get<SubtitleDraft::TrackEdit::Replace>(edit->second.value).file;
                        auto* keep = new QPushButton(tr("Keep Current"));
                        keep->setAutoDefault(false);
                        auto* fields =
                            new SubtitleFileFields(file, tr("Replaces \u201C%1\u201D").arg(qText(track.name)), keep);
                        connect(keep, &QPushButton::clicked, this, [this, base = track.baseName] { keepTrack(base); });
                        connect(fields, &SubtitleFileFields::languageChosen, this,
                                [this, base = track.baseName](const QString& tag) {
                                    setReplacementLanguage(base, tag.toStdString());
                                });
                        rows->addWidget(fields);
                        continue;
                    }
                    auto* row = new QWidget;
                    auto* line = new QHBoxLayout(row);
                    line->setContentsMargins(0, 0, 0, 0);
                    auto* name = new QLabel(qText(track.name));
                    name->setTextFormat(Qt::PlainText);
                    line->addWidget(name);
                    line->addStretch(1);
                    if (edit != subtitleDraft_.edits.end()) {
                        QFont struck = name->font();
                        struck.setStrikeOut(true);
                        name->setFont(struck);
                        setSecondary(name);
                        auto* keep = new QPushButton(tr("Keep"));
                        keep->setAutoDefault(false);
                        line->addWidget(keep);
                        connect(keep, &QPushButton::clicked, this, [this, base = track.baseName] { keepTrack(base); });
                    } else {
                        auto* replace = new QPushButton(tr("Replace\u2026"));
                        replace->setAutoDefault(false);
                        replace->setToolTip(tr("Choose a new file for these subtitles"));
                        auto* remove = new QPushButton(tr("Remove"));
                        remove->setAutoDefault(false);
                        line->addWidget(replace);
                        line->addWidget(remove);
                        connect(remove, &QPushButton::clicked, this,
                                [this, base = track.baseName] { removeTrack(base); });
                        connect(replace, &QPushButton::clicked, this, [this, track] {
                            if (!environment_.chooseSubtitleFiles) return;
                            QPointer<LibraryEditView> self(this);
                            environment_.chooseSubtitleFiles(
                                false, tr("Choose a new file for \u201C%1\u201D.").arg(qText(track.name)),
                                [self, track](std::vector<std::filesystem::path> files) {
                                    if (self) self->replaceTrack(track, std::move(files));
                                });
                        });
                    }
                    rows->addWidget(row);
                }
                for (const VideoSubtitle& file : subtitleDraft_.added.files) {
                    auto* remove = new RemoveSubtitleFileButton([this, path = file.file] { removeAddedFile(path); });
                    auto* fields = new SubtitleFileFields(file, std::nullopt, remove);
                    connect(
                        fields, &SubtitleFileFields::languageChosen, this,
                        [this, path = file.file](const QString& tag) { setAddedLanguage(path, tag.toStdString()); });
                    rows->addWidget(fields);
                }
                if (shown.isComplete) {
                    auto* add = new QPushButton(tr("Add Subtitles\u2026"));
                    add->setAutoDefault(false);
                    connect(add, &QPushButton::clicked, this, [this] {
                        if (!environment_.chooseSubtitleFiles) return;
                        QPointer<LibraryEditView> self(this);
                        environment_.chooseSubtitleFiles(true, std::nullopt,
                                                         [self](std::vector<std::filesystem::path> files) {
                                                             if (self) self->addSubtitleFiles(std::move(files));
                                                         });
                    });
                    auto* line = new QHBoxLayout;
                    line->addWidget(add);
                    line->addStretch(1);
                    rows->addLayout(line);
                }
            }},
        subtitles_.value);

    QVBoxLayout* footer = renew(subtitleFooter_);
    if (!subtitleDraft_.edits.empty() || !subtitleDraft_.added.files.empty())
        footer->addWidget(
            unsavedNotice(tr("The changes to the subtitles are not saved yet. Click \u201CSave\u201D to save them.")));
    if (shown.isComplete)
        footer->addWidget(
            secondaryLabel(tr("Add or replace a .vtt or .srt file. The video does not encode again. A person "
                              "who has the page open gets the new subtitles after a new load of the page, in "
                              "at most 5 minutes.")));
    if (subtitleDraft_.added.problem) {
        QLabel* problem = secondaryLabel(qText(*subtitleDraft_.added.problem));
        problem->setTextFormat(Qt::PlainText);
        footer->addWidget(problem);
    }
    // The rows rebuilt last would come last in the Tab chain, wherever they stand on the page.
    orderTabChainAsLaidOut(this);
}

void LibraryEditView::refreshBar() {
    const bool saving = status_.isSaving();
    form_->setEnabled(!saving);
    statusRow_->setVisible(saving);
    if (saving) statusLabel_->setText(statusText());
    cancel_->setEnabled(!saving);
    save_->setEnabled(!saving && canSave());
    const LibraryEntry shown = current();
    std::optional<Visibility> published;
    if (const VideoRecord* record = shown.metadataFile.record())
        published = record->details.visibility();
    else if (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(shown.metadataFile.value))
        published = Visibility::public_;
    visibilityHint_->setText(visibilityHint(draft_.visibility, published));
    if (const auto* failed = std::get_if<SaveStatus::Failed>(&status_.value)) {
        failureText_->setText(qText(failed->message));
        failureSection_->show();
    } else {
        failureSection_->hide();
    }
}

void LibraryEditView::setStatus(SaveStatus status) {
    status_ = std::move(status);
    refreshBar();
    Q_EMIT editStateChanged();
}

void LibraryEditView::siteChanged() { refresh(); }

// --- The subtitle list ---

void LibraryEditView::readSubtitleList() {
    const LibraryEntry shown = current();
    if (!shown.isComplete) {
        subtitles_.value = SubtitleList::Loaded{};
        refreshSubtitles();
        return;
    }
    if (!environment_.library) return;
    QPointer<LibraryEditView> self(this);
    environment_.library->readSubtitles(shown, [self, alive = alive_](Outcome<std::vector<LibrarySubtitle>> outcome) {
        if (!*alive || !self || outcome.cancelled()) return;
        if (outcome.succeeded())
            self->subtitles_.value = SubtitleList::Loaded{std::move(*outcome.value)};
        else
            self->subtitles_.value = SubtitleList::Failed{QuarloCore::errorDescription(outcome.error)};
        self->refreshSubtitles();
    });
}

void LibraryEditView::removeTrack(const std::string& baseName) {
    subtitleDraft_.edits.insert_or_assign(baseName, SubtitleDraft::TrackEdit::remove());
    refreshSubtitles();
    draftChanged();
}

void LibraryEditView::keepTrack(const std::string& baseName) {
    subtitleDraft_.edits.erase(baseName);
    refreshSubtitles();
    draftChanged();
}

void LibraryEditView::replaceTrack(const LibrarySubtitle& track, std::vector<std::filesystem::path> files) {
    QPointer<LibraryEditView> self(this);
    readChosenFiles(std::move(files), [self, track](VideoSubtitle file) {
        if (!self) return;
        file.language = track.language;
        self->subtitleDraft_.edits.insert_or_assign(track.baseName, SubtitleDraft::TrackEdit::replace(std::move(file)));
        self->subtitleDraft_.added.problem.reset();
    });
}

void LibraryEditView::addSubtitleFiles(std::vector<std::filesystem::path> files) {
    QPointer<LibraryEditView> self(this);
    readChosenFiles(std::move(files), [self](VideoSubtitle file) {
        if (self) self->subtitleDraft_.added.add(std::move(file));
    });
}

void LibraryEditView::readChosenFiles(std::vector<std::filesystem::path> files,
                                      std::function<void(VideoSubtitle)> handle) {
    if (files.empty() || !environment_.readSubtitle) return;
    // One file after the other, in the order chosen; a second choice reads beside this one.
    auto queue = std::make_shared<std::deque<std::filesystem::path>>(files.begin(), files.end());
    auto next = std::make_shared<std::function<void()>>();
    QPointer<LibraryEditView> self(this);
    std::weak_ptr<std::function<void()>> weakNext = next;
    *next = [self, queue, handle, weakNext, alive = alive_] {
        if (!*alive || !self || queue->empty()) return;
        const std::filesystem::path file = queue->front();
        queue->pop_front();
        auto keep = weakNext.lock();
        QuarloCore::spawn<VideoSubtitle>(
            self->environment_.readSubtitle(file),
            [self, handle, keep, alive](Outcome<VideoSubtitle> outcome) {
                if (!*alive || !self) return;
                if (outcome.succeeded())
                    handle(std::move(*outcome.value));
                else
                    self->subtitleDraft_.added.problem = QuarloCore::errorDescription(outcome.error);
                self->refreshSubtitles();
                self->draftChanged();
                if (keep) (*keep)();
            },
            boost::asio::any_io_executor(mainExecutor()));
    };
    (*next)();
}

void LibraryEditView::removeAddedFile(const std::filesystem::path& file) {
    subtitleDraft_.added.remove(file);
    refreshSubtitles();
    draftChanged();
}

void LibraryEditView::setAddedLanguage(const std::filesystem::path& file, std::string language) {
    subtitleDraft_.added.setLanguage(file, std::move(language));
}

void LibraryEditView::setReplacementLanguage(const std::string& baseName, std::string language) {
    subtitleDraft_.setLanguage(std::move(language), baseName);
}

// --- Poster ---

void LibraryEditView::openPosterChooser() {
    if (!changePoster_->isEnabled() || posterChooser_ || !environment_.library) return;
    QPointer<LibraryModel> library(environment_.library);
    const LibraryEntry shown = current();
    QPointer<LibraryEditView> self(this);
    posterChooser_ = new PosterChooserSheet(
        newPoster_,
        [library, shown](std::function<void(Outcome<VideoFrames>)> done) {
            if (library) library->posterFrames(shown, std::move(done));
        },
        [self](PosterImage poster) {
            if (self) self->setNewPoster(std::move(poster));
        },
        [library](std::filesystem::path file, std::function<void(Outcome<PosterImage>)> done) {
            if (library) library->posterFromImage(std::move(file), std::move(done));
        },
        this);
    posterChooser_->setAttribute(Qt::WA_DeleteOnClose);
    posterChooser_->open();
}

void LibraryEditView::setNewPoster(PosterImage poster) {
    newPoster_ = std::move(poster);
    refreshPoster();
    draftChanged();
}

// --- Replacing the media ---

void LibraryEditView::replaceVideo() {
    if (!replace_->isEnabled() || !environment_.chooseReplacementFile) return;
    QPointer<LibraryEditView> self(this);
    environment_.chooseReplacementFile(current(), [self] {
        if (self) self->closeStep();
    });
}

// --- Saving and closing ---

void LibraryEditView::save() {
    if (status_.isSaving() || !canSave()) return;
    if (current().needsNewLink(details())) {
        confirmNewLink();
        return;
    }
    runSave();
}

void LibraryEditView::runSave() {
    if (!environment_.library) return;
    setStatus({SaveStatus::Saving{}});
    const VideoDetails saved = details();
    // The video as this window read it: a save writes only the fields changed here, so that
    // another computer's edit of a field left alone stays.
    LibraryEntry shown = current();
    if (auto* valid = std::get_if<LibraryEntry::MetadataFile::Valid>(&shown.metadataFile.value))
        valid->record.details =
            VideoDetails::make(original_.title, original_.reference, original_.description, original_.visibility);
    LibrarySubtitleChange change;
    if (const auto* loaded = std::get_if<SubtitleList::Loaded>(&subtitles_.value))
        change = subtitleDraft_.change(loaded->tracks);
    QPointer<LibraryEditView> self(this);
    environment_.library->saveEdit(
        saved, newPoster_, std::move(change), shown,
        [self](std::vector<LibrarySubtitle> tracks) {
            if (!self) return;
            self->subtitles_.value = SubtitleList::Loaded{std::move(tracks)};
            self->subtitleDraft_ = SubtitleDraft{};
            self->refreshSubtitles();
            Q_EMIT self->editStateChanged();
        },
        [self](std::exception_ptr error) {
            if (!self) return;
            if (!error) {
                self->closeStep();
                return;
            }
            self->setStatus({SaveStatus::Failed{QuarloCore::errorDescription(error)}});
            self->refresh();
        });
}

void LibraryEditView::cancel() {
    if (status_.isSaving()) return;
    if (!hasChanges()) {
        closeStep();
        return;
    }
    confirmDiscard();
}

bool LibraryEditView::shouldClose() {
    if (status_.isSaving()) return false;
    if (hasChanges()) {
        confirmDiscard();
        return false;
    }
    return true;
}

void LibraryEditView::closeStep() {
    if (closed_) return;
    closed_ = true;
    if (confirmation_) confirmation_->close();
    if (posterChooser_) posterChooser_->close();
    if (onClose_) onClose_();
    if (closeWindow_) closeWindow_();
}

void LibraryEditView::confirmDiscard() {
    if (confirmation_) return;
    QMessageBox* box = libraryAlert(QMessageBox::Warning, tr("Discard Changes?"),
                                    tr("The changes to this video are not saved."), this);
    QPushButton* discard = box->addButton(tr("Discard Changes"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(tr("Keep Editing"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    confirmation_ = box;
    QPointer<LibraryEditView> self(this);
    connect(box, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    connect(box, &QMessageBox::buttonClicked, this, [self, discard](QAbstractButton* button) {
        if (self && button == discard) self->closeStep();
    });
    box->open();
}

void LibraryEditView::confirmNewLink() {
    if (confirmation_) return;
    const std::string title = details().title().empty() ? current().folder : details().title();
    QMessageBox* box = libraryAlert(
        QMessageBox::Warning, tr("Make \u201C%1\u201D Unlisted?").arg(qText(title)),
        tr("The video gets a new link. The current link and every embed of the video stop working, and the public home "
           "page no longer lists it."),
        this);
    QPushButton* make = box->addButton(tr("Make Unlisted"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(make);
    box->setEscapeButton(cancel);
    confirmation_ = box;
    QPointer<LibraryEditView> self(this);
    connect(box, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    connect(box, &QMessageBox::buttonClicked, this, [self, make](QAbstractButton* button) {
        if (self && button == make && !self->status_.isSaving()) self->runSave();
    });
    box->open();
}

} // namespace Quarlo
