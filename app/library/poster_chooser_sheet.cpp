#include "library/poster_chooser_sheet.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "widgets/busy_indicator.h"
#include "widgets/button_row.h"
#include "widgets/file_choosers.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Quarlo {

PosterChooserSheet::PosterChooserSheet(std::optional<PosterImage> poster, LoadFrames loadFrames,
                                       std::function<void(PosterImage)> onChoose, ReadImage readImage, QWidget* parent)
    : QDialog(parent), poster_(std::move(poster)), loadFrames_(std::move(loadFrames)), onChoose_(std::move(onChoose)),
      readImage_(std::move(readImage)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Choose a Poster"));
    setMinimumSize(640, 540);
    resize(720, 600);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(tr("Choose a Poster"));
    setFontSize(title, title->font().pointSizeF() + 1, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addStretch(1);
    failure_ = symbolLine("exclamationmark.triangle.fill", orange(), QString(), &message_);
    // The symbol is orange, the message in the text colour.
    message_->setPalette(QPalette());
    message_->setTextFormat(Qt::PlainText);
    column->addWidget(failure_);
    imageProblem_ = new QLabel;
    imageProblem_->setWordWrap(true);
    imageProblem_->setTextFormat(Qt::PlainText);
    imageProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(imageProblem_);
    column->addWidget(imageProblem_);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner_ = spinner;
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    useImage_ = new QPushButton(symbolIcon("photo"), tr("Use Image\u2026"));
    useImage_->setToolTip(tr("Use an image file as the poster"));
    useImage_->setAutoDefault(false);
    row->addWidget(useImage_);
    readingSpinner_ = smallBusyIndicator();
    row->addWidget(readingSpinner_);
    row->addStretch(1);
    auto* closing = new ButtonRow(tr("Try Again"));
    cancel_ = closing->cancel();
    tryAgain_ = closing->primary();
    row->addWidget(closing);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(tryAgain_, &QPushButton::clicked, this, &PosterChooserSheet::tryAgain);
    connect(useImage_, &QPushButton::clicked, this, &PosterChooserSheet::chooseImageFile);
    stack_->addWidget(page);
    showLoadState();
}

PosterChooserSheet::~PosterChooserSheet() { *live_ = false; }

void PosterChooserSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    load();
}

void PosterChooserSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Closing the sheet cancels the load: its outcome is no failure and shows nothing.
    *live_ = false;
}

void PosterChooserSheet::load() {
    if (!loadFrames_) return;
    QPointer<PosterChooserSheet> self(this);
    loadFrames_([self, live = live_](Outcome<VideoFrames> outcome) {
        if (!*live || !self) return;
        self->loaded(std::move(outcome));
    });
}

void PosterChooserSheet::showLoadState() {
    const bool failed = std::holds_alternative<LoadState::Failed>(state_.value);
    spinner_->setVisible(std::holds_alternative<LoadState::Loading>(state_.value));
    failure_->setVisible(failed);
    if (const auto* failure = std::get_if<LoadState::Failed>(&state_.value)) message_->setText(qText(failure->message));
    imageProblem_->setVisible(failed && !imageProblem_->text().isEmpty());
    useImage_->setVisible(failed && readImage_);
    useImage_->setEnabled(!readingImage_);
    readingSpinner_->setVisible(failed && readingImage_);
    tryAgain_->setVisible(failed && loadFrames_);
    tryAgain_->setEnabled(!readingImage_);
    // Return tries again only while it is offered.
    tryAgain_->setDefault(failed);
}

void PosterChooserSheet::tryAgain() {
    if (!std::holds_alternative<LoadState::Failed>(state_.value) || readingImage_) return;
    state_.value = LoadState::Loading{};
    imageProblem_->clear();
    showLoadState();
    load();
}

void PosterChooserSheet::chooseImageFile() {
    openImageFileChooser(this, tr("Use Image\u2026"),
                         [this](const std::filesystem::path& file) { useImageFile(file); });
}

void PosterChooserSheet::useImageFile(const std::filesystem::path& file) {
    if (!readImage_ || readingImage_) return;
    readingImage_ = true;
    showLoadState();
    QPointer<PosterChooserSheet> self(this);
    readImage_(file, [self, live = live_](Outcome<PosterImage> outcome) {
        if (!*live || !self) return;
        self->readingImage_ = false;
        if (outcome.succeeded()) {
            if (self->onChoose_) self->onChoose_(*outcome.value);
            self->accept();
            return;
        }
        if (!outcome.cancelled()) self->imageProblem_->setText(qText(QuarloCore::errorDescription(outcome.error)));
        self->showLoadState();
    });
}

void PosterChooserSheet::loaded(Outcome<VideoFrames> outcome) {
    if (outcome.cancelled()) return;
    if (!outcome.succeeded()) {
        state_.value = LoadState::Failed{QuarloCore::errorDescription(outcome.error)};
        showLoadState();
        return;
    }
    VideoFrames frames = *outcome.value;
    state_.value = LoadState::Ready{frames};
    auto* model = new FrameChooserModel(std::move(frames), poster_, FrameChooserModel::defaultPause);
    chooser_ = new FrameChooserView(model, true, onChoose_);
    chooser_->setWindowFlags(Qt::Widget);
    stack_->addWidget(chooser_);
    stack_->setCurrentWidget(chooser_);
    // The chooser's own choice or Cancel ends the sheet.
    connect(chooser_, &QDialog::finished, this, [this](int result) { done(result); });
    chooser_->show();
}

} // namespace Quarlo
