#include "publish/confirm_view.h"

#include "common/text.h"
#include "description/video_details_fields.h"
#include "library/naming.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "publish/subtitle_file_row.h"
#include "publish/video_plan_sections.h"
#include "widgets/button_row.h"
#include "widgets/tab_order.h"
#include "widgets/wrapping_label.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

bool isValidName(const std::string& name) { return QuarloCore::Naming::isValidFolderName(name); }

QString monospaced(const std::string& text) {
    return QStringLiteral("<span style=\"font-family: monospace\">%1</span>").arg(qText(text).toHtmlEscaped());
}

} // namespace

NameStatusLine::NameStatusLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    symbol_ = new QLabel;
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 10);
    spinner_ = spinner;
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    text_ = new WrappingLabel;
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(text_);
    row->addWidget(text_, 1);
}

void NameStatusLine::setStatus(const ConfirmState::NameStatus& status) {
    using Status = ConfirmState::NameStatus;
    const auto symbol = [this](const QString& name, const QColor& colour) {
        symbol_->setPixmap(symbolPixmap(name, 14, colour));
        symbol_->show();
        spinner_->hide();
    };
    if (const auto* resolved = std::get_if<Status::Resolved>(&status.value)) {
        const ResolvedFolder& folder = resolved->folder;
        if (folder.name == folder.requestedName) {
            symbol("checkmark.circle.fill", QColor(0x2E, 0xA0, 0x43));
            text_->setText(tr("Publishes to %1.").arg(monospaced(folder.prefix)));
        } else {
            symbol("info.circle.fill", orange());
            text_->setText(tr("\u201C%1\u201D is taken. Publishes to %2.")
                               .arg(qText(folder.requestedName).toHtmlEscaped(), monospaced(folder.prefix)));
        }
    } else if (const auto* unavailable = std::get_if<Status::Unavailable>(&status.value)) {
        symbol("exclamationmark.triangle.fill", orange());
        text_->setText(qText(unavailable->reason).toHtmlEscaped());
    } else if (std::holds_alternative<Status::Invalid>(status.value)) {
        symbol("exclamationmark.circle.fill", QColor(0xD7, 0x26, 0x26));
        text_->setText(tr("Use lowercase letters, digits and single hyphens.").toHtmlEscaped());
    } else {
        symbol_->hide();
        spinner_->show();
        text_->setText(tr("Checking the name\u2026").toHtmlEscaped());
    }
}

QString NameStatusLine::plainText() const {
    QTextDocument document;
    document.setHtml(text_->text());
    return document.toPlainText();
}

ConfirmView::ConfirmView(PageEnvironment environment, const ConfirmState& state, QWidget* parent)
    : QWidget(parent), environment_(environment), state_(state) {
    PublishFlow* site = environment_.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QVBoxLayout* sections = nullptr;
    scroll_ = qobject_cast<QScrollArea*>(scrollingForm(&sections));
    // Sections that grow the form below what is shown repaint nothing that is shown.
    sections->parentWidget()->setAttribute(Qt::WA_StaticContents);
    page->addWidget(scroll_, 1);

    // Details.
    auto* detailsSection = sourceFileSection(qText(state.inspection.source.filename().string()));
    details_ = new VideoDetailsFields;
    details_->setTitle(qText(state.title));
    details_->setReference(qText(state.reference));
    details_->setDescription(qText(state.description));
    details_->setTitlePrompt(qText(state.name));
    details_->setFocusesTitle(true);
    detailsSection->addRow(details_);
    detailsSection->footer()->addWidget(new VideoDetailsHint);
    sections->addWidget(detailsSection);
    connect(details_, &VideoDetailsFields::titleChanged, this,
            [site](const QString& text) { site->setTitle(text.toStdString()); });
    connect(details_, &VideoDetailsFields::referenceChanged, this,
            [site](const QString& text) { site->setReference(text.toStdString()); });
    connect(details_, &VideoDetailsFields::descriptionChanged, this,
            [site](const QString& text) { site->setDescription(text.toStdString()); });
    connect(details_, &VideoDetailsFields::submitted, this, &ConfirmView::submit);

    // Subtitles.
    auto* subtitles = new FormSection(tr("Subtitles"));
    subtitleRows_ = new QWidget;
    auto* rows = new QVBoxLayout(subtitleRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    subtitles->addRow(subtitleRows_);
    auto* add = new AddSubtitlesButton([site = QPointer<PublishFlow>(site)](std::vector<std::filesystem::path> files) {
        if (site) site->addSubtitleFiles(std::move(files));
    });
    subtitles->form()->addRow(add);
    subtitles->form()->setAlignment(add, Qt::AlignLeft);
    subtitles->addFooterText(
        tr("Add a .vtt or .srt file, or drop one on this window. Viewers can turn the subtitles on in the player."));
    problem_ = new WrappingLabel;
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    subtitles->footer()->addWidget(problem_);
    sections->addWidget(subtitles);

    sections->addStretch();
    sections_ = sections;

    QBoxLayout* buttons = nullptr;
    page->addWidget(bottomBar(&buttons));
    auto* closing = new ButtonRow(tr("Publish"));
    buttons->addWidget(closing);
    cancel_ = closing->cancel();
    publish_ = closing->primary();
    connect(cancel_, &QPushButton::clicked, this, [site] { site->publishAnother(); });
    connect(publish_, &QPushButton::clicked, this, [site] { site->publish(); });
    setState(state);
    // The sections under the subtitles come on later turns of the event loop, so that no turn
    // holds the window long: the publish section on the next, and the loudness and plan
    // sections once the publish section has been laid out and painted on a turn of its own.
    // Meanwhile the scroll bar stays in place, so that the sections arriving do not narrow the
    // form, which would make every row wrap and paint again.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTimer::singleShot(0, this, [this] {
        buildPublishSection();
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { buildMediaSections(); }); });
    });
}

void ConfirmView::completeSections() {
    buildPublishSection();
    buildMediaSections();
}

void ConfirmView::buildPublishSection() {
    if (visibility_) return;
    PublishFlow* site = environment_.flow;
    const ConfirmState& state = state_;
    auto* sections = new QVBoxLayout;
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(sections_->spacing());
    // Publish.
    auto* publishSection = new FormSection(tr("Publish"));
    siteName_ = new QLabel(qText(site->local().settings.displayName()));
    siteName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    publishSection->addRow(tr("Site"), siteName_);
    visibility_ = new VisibilityPicker(state.visibility);
    publishSection->addRow(tr("Visibility"), visibility_);
    nameField_ = new QLineEdit(qText(state.name));
    nameField_->setAccessibleName(tr("Folder"));
    nameField_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    nameField_->installEventFilter(this);
    publishSection->addRow(tr("Folder"), nameField_);
    uploadLimit_ = flowUploadLimitPicker(tr("Upload speed"), site);
    // Its title stands in the labels' column, so that its picker starts where Visibility's does.
    uploadLimit_->title()->hide();
    publishSection->addRow(tr("Upload speed"), uploadLimit_);
    visibilityHint_ = publishSection->addFooterText(visibilityHint(state.visibility, std::nullopt));
    status_ = new NameStatusLine;
    publishSection->footer()->addWidget(status_);
    sections->addWidget(publishSection);
    connect(visibility_, &VisibilityPicker::selectionChanged, this,
            [site](Visibility visibility) { site->setVisibility(visibility); });
    connect(nameField_, &QLineEdit::textEdited, this,
            [site](const QString& text) { site->setName(text.toStdString()); });
    connect(nameField_, &QLineEdit::returnPressed, this, &ConfirmView::submit);
    connect(site, &PublishFlow::localChanged, this,
            [this, site] { siteName_->setText(qText(site->local().settings.displayName())); });
    sections_->insertLayout(sections_->count() - 1, sections);
    setState(ConfirmState(state_));
    orderTabChainAsLaidOut(this);
}

void ConfirmView::buildMediaSections() {
    if (hasMediaSections_) return;
    buildPublishSection();
    hasMediaSections_ = true;
    PublishFlow* site = environment_.flow;
    auto* sections = new QVBoxLayout;
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(sections_->spacing());
    if (state_.inspection.audioChannels) {
        audio_ = new AudioLoudnessSection(site, state_.audioLoudness);
        sections->addWidget(audio_);
    }
    sections->addWidget(new VideoPlanSections(state_.inspection));
    sections_->insertLayout(sections_->count() - 1, sections);
    setState(ConfirmState(state_));
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The sections made later come before "Cancel" and "Publish", as they stand.
    orderTabChainAsLaidOut(this);
}

void ConfirmView::setState(const ConfirmState& state) {
    state_ = state;
    // The fields being typed in keep their text while it matches the state.
    if (details_->title() != qText(state.title)) details_->setTitle(qText(state.title));
    if (details_->reference() != qText(state.reference)) details_->setReference(qText(state.reference));
    if (details_->description() != qText(state.description)) details_->setDescription(qText(state.description));
    details_->setTitlePrompt(qText(state.name));
    if (nameField_ && nameField_->text() != qText(state.name)) {
        const QSignalBlocker blocker(nameField_);
        nameField_->setText(qText(state.name));
    }
    if (visibility_) {
        visibility_->setSelection(state.visibility);
        visibilityHint_->setText(visibilityHint(state.visibility, std::nullopt));
        status_->setStatus(state.nameStatus);
    }
    if (audio_) audio_->setChoice(state.audioLoudness);
    showSubtitles(state.subtitleFiles);
    publish_->setEnabled(isValidName(state.name));
}

void ConfirmView::showSubtitles(const SubtitleFileList& files) {
    problem_->setText(files.problem ? qText(*files.problem) : QString());
    problem_->setVisible(files.problem.has_value());
    if (shownSubtitles_ && *shownSubtitles_ == files.files) return;
    shownSubtitles_ = files.files;
    auto* rows = static_cast<QVBoxLayout*>(subtitleRows_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        // Out of the page at once; deleted later, as a row's own button may be calling.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const VideoSubtitle& subtitle : files.files) rows->addWidget(new SubtitleFileRow(environment_.flow, subtitle));
    subtitleRows_->setVisible(!files.files.empty());
    orderTabChainAsLaidOut(this);
}

void ConfirmView::submit() {
    PublishFlow* site = environment_.flow;
    const auto* confirm = site->screen().as<ConfirmState>();
    if (!confirm) return;
    if (isValidName(confirm->name))
        site->publish();
    else
        site->tidyName();
}

bool ConfirmView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_ && event->type() == QEvent::FocusOut) environment_.flow->tidyName();
    return QWidget::eventFilter(watched, event);
}

} // namespace Quarlo
