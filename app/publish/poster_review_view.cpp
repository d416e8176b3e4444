#include "publish/poster_review_view.h"

#include "common/formatting.h"
#include "common/text.h"
#include "publish/frame_chooser_view.h"
#include "publish/poster_image_view.h"
#include "publish/publish_flow.h"
#include "publish/publishing_view.h"
#include "widgets/button_row.h"
#include "widgets/file_choosers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace Quarlo {

namespace {

QString frameTime(double seconds) { return qText(formatFrameTime(seconds, currentLocaleName())); }

QPushButton* choiceButton(const QString& symbol, const QString& title) {
    auto* button = new QPushButton(symbolIcon(symbol), title);
    button->setAutoDefault(false);
    return button;
}

} // namespace

QString countdownText(const Countdown& countdown, bool hasPoster, ContinuousClock::time_point now) {
    const double left = std::chrono::duration<double>(countdown.timeLeft(now)).count();
    const auto seconds = static_cast<long long>(std::ceil(std::max(left, 0.0)));
    return hasPoster ? tr("Quarlo uses this poster in %1 s.").arg(seconds)
                     : tr("Quarlo publishes without a poster in %1 s.").arg(seconds);
}

CountdownRing::CountdownRing(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

void CountdownRing::setFraction(double fraction) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
    QPen track(palette().color(QPalette::Mid), 2.5, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(track);
    painter.drawEllipse(circle);
    QPen arc(palette().color(QPalette::Highlight), 2.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // From the top, clockwise.
    painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
}

CountdownLabel::CountdownLabel(Countdown countdown, bool hasPoster, std::function<void()> hold, QWidget* parent)
    : QWidget(parent), countdown_(countdown), hasPoster_(hasPoster) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    ring_ = new CountdownRing;
    row->addWidget(ring_);
    text_ = secondaryLabel(QString(), false);
    row->addWidget(text_);
    wait_ = new QPushButton(tr("Wait"));
    wait_->setAutoDefault(false);
    wait_->setToolTip(tr("Stop the countdown, so that you have time to choose"));
    row->addWidget(wait_);
    row->addStretch();
    connect(wait_, &QPushButton::clicked, this, [hold = std::move(hold)] { hold(); });
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, &CountdownLabel::tick);
    timer_.start();
    tick();
}

void CountdownLabel::setCountdown(Countdown countdown, bool hasPoster) {
    countdown_ = countdown;
    hasPoster_ = hasPoster;
    tick();
}

void CountdownLabel::tick() {
    const auto now = ContinuousClock::now();
    text_->setText(countdownText(countdown_, hasPoster_, now));
    ring_->setFraction(countdown_.fractionLeft(now));
}

QString posterSourceText(const PosterReviewState& state) {
    if (state.poster) {
        if (state.showsCurrentPoster()) return tr("The current poster of this video");
        if (state.poster->time) return tr("Frame at %1").arg(frameTime(*state.poster->time));
        return tr("Image from a file");
    }
    if (std::holds_alternative<PosterSelection::Failed>(state.request.selection.value))
        return tr("Quarlo could not choose a frame.");
    return tr("The video has no poster.");
}

QString posterAccessibilityText(const PosterReviewState& state) {
    if (!state.poster) return tr("No poster");
    if (state.showsCurrentPoster()) return tr("The current poster of this video");
    if (!state.poster->time) return tr("Poster from an image file");
    return tr("Poster from the frame at %1").arg(frameTime(*state.poster->time));
}

PosterReviewView::PosterReviewView(PageEnvironment environment, const PosterReviewState& state, QWidget* parent)
    : QWidget(parent), environment_(environment), state_(state) {
    PublishFlow* site = environment_.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* review = new QVBoxLayout;
    review->setContentsMargins(28, 20, 28, 14);
    review->setSpacing(16);
    page->addLayout(review, 1);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* title = new QLabel(tr("Choose a Poster"));
    setFontSize(title, 17, true);
    titleBlock->addWidget(title, 0, Qt::AlignHCenter);
    folder_ = new ElidedLabel;
    folder_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    folder_->setAlignment(Qt::AlignHCenter);
    setSecondary(folder_);
    titleBlock->addWidget(folder_);
    review->addLayout(titleBlock);

    // The poster area: the poster, or a placeholder, with a spinner over it while a file is read.
    posterArea_ = new QWidget;
    posterArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    posterArea_->setMinimumHeight(160);
    posterArea_->installEventFilter(this);
    auto* layers = new QGridLayout(posterArea_);
    layers->setContentsMargins(0, 0, 0, 0);
    placeholder_ = symbolLabel("photo.badge.exclamationmark", 40, palette().color(QPalette::PlaceholderText));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layers->addWidget(placeholder_, 0, 0, Qt::AlignCenter);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(80, 12);
    loading_ = spinner;
    layers->addWidget(loading_, 0, 0, Qt::AlignCenter);
    review->addWidget(posterArea_, 1);

    auto* captions = new QVBoxLayout;
    captions->setSpacing(4);
    source_ = secondaryLabel(QString());
    source_->setAlignment(Qt::AlignHCenter);
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    captions->addWidget(source_);
    QLabel* warningText = nullptr;
    warning_ =
        symbolLine("exclamationmark.triangle.fill", orange(), tr("Quarlo could not choose a frame."), &warningText);
    captions->addWidget(warning_, 0, Qt::AlignHCenter);
    reason_ = secondaryLabel(QString());
    reason_->setAlignment(Qt::AlignHCenter);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    captions->addWidget(reason_);
    imageFailureRow_ = symbolLine("exclamationmark.triangle.fill", QColor(0xD7, 0x26, 0x26), QString(), &imageFailure_);
    captions->addWidget(imageFailureRow_, 0, Qt::AlignHCenter);
    review->addLayout(captions);

    choices_ = new QWidget;
    auto* choiceColumn = new QVBoxLayout(choices_);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->setSpacing(8);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->setSpacing(10);
    choiceRow->addStretch();
    chooseFrame_ = choiceButton("film", tr("Choose Frame\u2026"));
    useImage_ = choiceButton("photo", tr("Use Image\u2026"));
    noPoster_ = choiceButton("rectangle.slash", tr("No Poster"));
    choiceRow->addWidget(chooseFrame_);
    choiceRow->addWidget(useImage_);
    choiceRow->addWidget(noPoster_);
    choiceRow->addStretch();
    choiceColumn->addLayout(choiceRow);
    current_ = choiceButton("arrow.uturn.backward", tr("Use Current Poster"));
    choiceColumn->addWidget(current_, 0, Qt::AlignHCenter);
    review->addWidget(choices_);

    countdownLine_ = new QWidget;
    countdownLine_->setFixedHeight(22);
    auto* countdownLayout = new QHBoxLayout(countdownLine_);
    countdownLayout->setContentsMargins(0, 0, 0, 0);
    countdown_ = new CountdownLabel(state.request.reply ? state.request.reply->countdown() : Countdown{},
                                    state.poster.has_value(), [site = QPointer<PublishFlow>(site)] {
                                        if (site) site->stopPosterCountdown();
                                    });
    countdownLayout->addWidget(countdown_);
    review->addWidget(countdownLine_);

    QBoxLayout* buttons = nullptr;
    page->addWidget(bottomBar(&buttons));
    auto* closing = new ButtonRow(QString());
    buttons->addWidget(closing);
    cancel_ = closing->cancel();
    primary_ = closing->primary();

    connect(chooseFrame_, &QPushButton::clicked, this, &PosterReviewView::openFrameChooser);
    connect(useImage_, &QPushButton::clicked, this, &PosterReviewView::openImageFile);
    connect(noPoster_, &QPushButton::clicked, this, [site] { site->chooseNoPoster(); });
    connect(current_, &QPushButton::clicked, this, [site] {
        const auto* review = site->screen().as<PosterReviewState>();
        if (review && review->request.current) site->choosePoster(*review->request.current);
    });
    connect(primary_, &QPushButton::clicked, this, [site] { site->confirmPoster(); });
    connect(cancel_, &QPushButton::clicked, this, [this, site] {
        site->stopPosterCountdown();
        const auto* review = site->screen().as<PosterReviewState>();
        const QString message = stopMessage(review ? review->job : state_.job);
        confirmStop(this, message, [site = QPointer<PublishFlow>(site)] {
            if (site) site->stopPublishing();
        });
    });
    setState(state);
}

void PosterReviewView::setState(const PosterReviewState& state) {
    state_ = state;
    folder_->setFullText(qText(state.job.folder ? state.job.folder->name : state.job.request.name));
    if (state.poster) {
        if (!poster_) {
            poster_ = new PosterImageView(*state.poster, std::nullopt);
            poster_->setCornerRadius(10);
            poster_->setAttribute(Qt::WA_TransparentForMouseEvents);
            static_cast<QGridLayout*>(posterArea_->layout())->addWidget(poster_, 0, 0);
            loading_->raise();
        } else {
            poster_->setPoster(*state.poster);
        }
    }
    if (poster_) poster_->setVisible(state.poster.has_value());
    placeholder_->setVisible(!state.poster);
    const bool loading = std::holds_alternative<PosterReviewState::ImageStatus::Loading>(state.imageStatus.value);
    loading_->setVisible(loading);
    posterArea_->setAccessibleName(posterAccessibilityText(state));

    const auto* failedChoice = std::get_if<PosterSelection::Failed>(&state.request.selection.value);
    const bool showsWarning = !state.poster && failedChoice;
    source_->setText(posterSourceText(state));
    source_->setVisible(!showsWarning);
    warning_->setVisible(showsWarning);
    reason_->setText(showsWarning ? qText(failedChoice->reason) : QString());
    reason_->setVisible(showsWarning);
    const auto* imageFailed = std::get_if<PosterReviewState::ImageStatus::Failed>(&state.imageStatus.value);
    imageFailure_->setText(imageFailed ? qText(imageFailed->reason) : QString());
    imageFailureRow_->setVisible(imageFailed != nullptr);

    choices_->setEnabled(!loading);
    noPoster_->setEnabled(state.poster.has_value());
    current_->setVisible(state.request.current.has_value());
    current_->setEnabled(!state.showsCurrentPoster());
    countdown_->setVisible(state.isCountingDown);
    if (state.request.reply) countdown_->setCountdown(state.request.reply->countdown(), state.poster.has_value());
    primary_->setText(state.poster ? tr("Use This Poster") : tr("Publish Without Poster"));
    primary_->setEnabled(!loading);
    posterArea_->update();
}

bool PosterReviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == posterArea_) {
        if (event->type() == QEvent::MouseButtonPress) environment_.flow->stopPosterCountdown();
        if (event->type() == QEvent::Paint && !state_.poster) {
            // The absent poster's 16:9 placeholder.
            QPainter painter(posterArea_);
            painter.setRenderHint(QPainter::Antialiasing);
            PosterImageView::paintPlaceholder(painter, palette(), posterArea_->rect(), 10);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PosterReviewView::openFrameChooser() {
    PublishFlow* site = environment_.flow;
    site->stopPosterCountdown();
    const auto* review = site->screen().as<PosterReviewState>();
    if (!review) return;
    auto* model = new FrameChooserModel(review->request.frames, review->poster, FrameChooserModel::defaultPause);
    chooser_ = new FrameChooserView(
        model, false,
        [site = QPointer<PublishFlow>(site)](PosterImage image) {
            if (site) site->choosePoster(std::move(image));
        },
        this);
    chooser_->setAttribute(Qt::WA_DeleteOnClose);
    chooser_->setWindowModality(Qt::WindowModal);
    chooser_->open();
}

void PosterReviewView::openImageFile() {
    PublishFlow* site = environment_.flow;
    site->stopPosterCountdown();
    QFileDialog* panel = makeFileChooser(this, tr("Use Image\u2026"), ChosenFileKind::image);
    connect(panel, &QFileDialog::fileSelected, this, [site = QPointer<PublishFlow>(site)](const QString& file) {
        if (site) site->choosePosterFile(file.toStdString());
    });
    panel->open();
}

} // namespace Quarlo
