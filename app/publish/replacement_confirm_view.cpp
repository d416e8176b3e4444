#include "publish/replacement_confirm_view.h"

#include "common/formatting.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "publish/subtitle_file_row.h"
#include "publish/video_plan_sections.h"
#include "widgets/button_row.h"
#include "widgets/file_choosers.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace Quarlo {

namespace {

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the page at once; deleted later, as a row's own button may be calling.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

QString replacementVideoName(const LibraryEntry& entry) {
    const VideoRecord* record = entry.metadataFile.record();
    if (record && !record->details.title().empty()) return qText(record->details.title());
    return qText(entry.folder);
}

bool showsDurationWarning(const ReplacementConfirmState& state) {
    if (state.keptSubtitles().empty()) return false;
    const VideoRecord* record = state.entry.metadataFile.record();
    if (!record || !record->duration) return false;
    return std::fabs(state.inspection.duration - *record->duration) > 1.0;
}

void chooseReplacementFile(const LibraryEntry& entry, const PageEnvironment& environment,
                           std::function<void()> onChosen, QWidget* parent) {
    // One audiovisual file, as the upload window takes it.
    QFileDialog* panel = makeFileChooser(
        parent, tr("Choose a new file for \u201C%1\u201D.").arg(replacementVideoName(entry)), ChosenFileKind::video);
    panel->setWindowModality(Qt::NonModal);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [entry, environment, onChosen = std::move(onChosen)](const QString& file) {
                         if (file.isEmpty()) return;
                         if (onChosen) onChosen();
                         if (environment.flow) environment.flow->beginReplacement(entry, file.toStdString());
                         if (environment.openWindow) environment.openWindow(WindowID::upload);
                     });
    panel->show();
}

ReplacementConfirmView::ReplacementConfirmView(PageEnvironment environment, const ReplacementConfirmState& state,
                                               QWidget* parent)
    : QWidget(parent), environment_(environment) {
    PublishFlow* site = environment_.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QVBoxLayout* sections = nullptr;
    page->addWidget(scrollingForm(&sections), 1);

    auto* current = sourceFileSection(qText(state.inspection.source.filename().string()));
    videoName_ = new QLabel(replacementVideoName(state.entry));
    videoName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    current->addRow(tr("Video"), videoName_);
    auto* folder = new QLabel(qText(state.entry.folder));
    folder->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    current->addRow(tr("Folder"), folder);
    const VideoRecord* record = state.entry.metadataFile.record();
    if (record && record->duration) {
        duration_ = new QLabel(qText(formatShortDuration(*record->duration)));
        duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        current->addRow(tr("Current duration"), duration_);
    }
    current->addFooterText(tr("The link, the title, the description, the reference and the visibility stay the same. "
                              "The current video plays until the new video is ready. Then a person who is watching can "
                              "see an error. A new load of the page fixes it, in at most 5 minutes."));
    sections->addWidget(current);

    auto* subtitles = new FormSection(tr("Subtitles"));
    currentRows_ = new QWidget;
    new QVBoxLayout(currentRows_);
    currentRows_->layout()->setContentsMargins(0, 0, 0, 0);
    subtitles->addRow(currentRows_);
    fileRows_ = new QWidget;
    new QVBoxLayout(fileRows_);
    fileRows_->layout()->setContentsMargins(0, 0, 0, 0);
    subtitles->addRow(fileRows_);
    auto* add = new AddSubtitlesButton([site = QPointer<PublishFlow>(site)](std::vector<std::filesystem::path> files) {
        if (site) site->addSubtitleFiles(std::move(files));
    });
    subtitles->form()->addRow(add);
    subtitles->form()->setAlignment(add, Qt::AlignLeft);
    QLabel* warningText = nullptr;
    warning_ = symbolLine("exclamationmark.triangle.fill", orange(),
                          tr("The new video has a different duration, so the current subtitles may not match it."),
                          &warningText);
    subtitles->footer()->addWidget(warning_);
    subtitles->addFooterText(tr("Add a .vtt or .srt file, or drop one on this window."));
    footer_ = new QWidget;
    new QVBoxLayout(footer_);
    footer_->layout()->setContentsMargins(0, 0, 0, 0);
    subtitles->footer()->addWidget(footer_);
    sections->addWidget(subtitles);

    if (state.inspection.audioChannels) {
        audio_ = new AudioLoudnessSection(site, state.audioLoudness);
        sections->addWidget(audio_);
    }
    auto* upload = new FormSection(tr("Upload"));
    upload->addRow(flowUploadLimitPicker(tr("Upload speed"), site));
    sections->addWidget(upload);
    sections->addWidget(new VideoPlanSections(state.inspection));
    sections->addStretch();

    QBoxLayout* buttons = nullptr;
    page->addWidget(bottomBar(&buttons));
    auto* closing = new ButtonRow(tr("Replace Video"));
    buttons->addWidget(closing);
    cancel_ = closing->cancel();
    replace_ = closing->primary();
    connect(cancel_, &QPushButton::clicked, this, [site] { site->publishAnother(); });
    connect(replace_, &QPushButton::clicked, this, [site] { site->replaceVideo(); });
    setState(state);
}

void ReplacementConfirmView::setState(const ReplacementConfirmState& state) {
    PublishFlow* site = environment_.flow;
    clear(currentRows_->layout());
    for (const LibrarySubtitle& track : state.currentSubtitles) {
        const bool isRemoved = state.removedSubtitles.count(track.baseName) > 0;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(qText(track.name));
        if (isRemoved) {
            QFont struck = name->font();
            struck.setStrikeOut(true);
            name->setFont(struck);
            setSecondary(name);
        }
        line->addWidget(name, 1);
        auto* button = new QPushButton(isRemoved ? tr("Keep") : tr("Remove"));
        button->setAutoDefault(false);
        line->addWidget(button);
        connect(button, &QPushButton::clicked, this,
                [site, isRemoved, baseName = track.baseName] { site->setSubtitleRemoved(!isRemoved, baseName); });
        currentRows_->layout()->addWidget(row);
    }
    currentRows_->setVisible(!state.currentSubtitles.empty());
    if (!shownFiles_ || *shownFiles_ != state.subtitleFiles.files) {
        shownFiles_ = state.subtitleFiles.files;
        clear(fileRows_->layout());
        for (const VideoSubtitle& subtitle : state.subtitleFiles.files)
            fileRows_->layout()->addWidget(new SubtitleFileRow(site, subtitle));
    }
    fileRows_->setVisible(!state.subtitleFiles.files.empty());
    warning_->setVisible(showsDurationWarning(state));
    clear(footer_->layout());
    problem_ = nullptr;
    if (state.subtitleFiles.problem) {
        problem_ = new ProblemLabel(qText(*state.subtitleFiles.problem));
        footer_->layout()->addWidget(problem_);
    }
    footer_->setVisible(problem_ != nullptr);
    if (audio_) audio_->setChoice(state.audioLoudness);
}

} // namespace Quarlo
