#include "library/poster_chooser_sheet.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "widgets/form_section.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Quarlo {

PosterChooserSheet::PosterChooserSheet(std::optional<PosterImage> poster, LoadFrames loadFrames,
                                       std::function<void(PosterImage)> onChoose, QWidget* parent)
    : QDialog(parent), poster_(std::move(poster)), loadFrames_(std::move(loadFrames)), onChoose_(std::move(onChoose)) {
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
    message_ = new QLabel;
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->hide();
    column->addWidget(message_);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner_ = spinner;
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    stack_->addWidget(page);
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

void PosterChooserSheet::loaded(Outcome<VideoFrames> outcome) {
    if (outcome.cancelled()) return;
    if (!outcome.succeeded()) {
        state_.value = LoadState::Failed{QuarloCore::errorDescription(outcome.error)};
        spinner_->hide();
        message_->setText(qText(std::get<LoadState::Failed>(state_.value).message));
        message_->show();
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
