#include "library/library_publish_bar.h"

#include "common/formatting.h"
#include "common/text.h"
#include "library/library_refresh_views.h"
#include "publish/publishing_view.h"
#include "publish/replacement_confirm_view.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace {

QString fileName(const std::filesystem::path& path) { return qText(path.filename().string()); }

// The folder of a job: its resolved name once it has one, else the name it asked for.
QString folderName(const PublishingState& job) { return qText(job.folder ? job.folder->name : job.request.name); }

bool showsFraction(const PublishingState& job) {
    return job.progress && !job.isStopping &&
           (job.progress->stage == JobProgress::Stage::encoding ||
            job.progress->stage == JobProgress::Stage::uploading);
}

} // namespace

LibraryPublishBar::LibraryPublishBar(PublishFlow* flow, LibraryModel* library, std::function<void()> openUpload,
                                     QWidget* parent)
    : QWidget(parent), flow_(flow), library_(library) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    icon_ = new QLabel;
    row->addWidget(icon_);
    progress_ = new QProgressBar;
    progress_->setFixedWidth(120);
    progress_->setTextVisible(false);
    row->addWidget(progress_);
    text_ = new ElidedLabel;
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(text_, 0);
    folder_ = new ElidedLabel;
    folder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(folder_->font().pointSizeF());
    folder_->setFont(mono);
    row->addWidget(folder_, 0);
    percent_ = secondaryLabel({}, false);
    row->addWidget(percent_);
    row->addStretch(1);
    row->addSpacing(8);
    button_ = new QPushButton;
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this, openUpload = std::move(openUpload)] {
        // After later edits the published video is no longer news: "Upload…" starts afresh.
        if (flow_->screen().is<PublishedState>() && !publishedIsNews_) flow_->publishAnother();
        if (openUpload) openUpload();
    });
    connect(flow_, &PublishFlow::screenChanged, this, &LibraryPublishBar::update);
    // An edit in the library after a publish gives the bar its "Upload…" back.
    const auto edited = [this] {
        if (!publishedIsNews_ || !flow_->screen().is<PublishedState>()) return;
        if (library_->changes().empty() && !library_->bulkChange()) return;
        publishedIsNews_ = false;
        update();
    };
    connect(library_, &LibraryModel::changesChanged, this, edited);
    connect(library_, &LibraryModel::bulkChangeChanged, this, edited);
    connect(flow_, &PublishFlow::batchRunningChanged, this, &LibraryPublishBar::update);
    connect(library_, &LibraryModel::listingChanged, this, &LibraryPublishBar::update);
    connect(library_, &LibraryModel::refreshProgressChanged, this, &LibraryPublishBar::update);
    update();
}

QString LibraryPublishBar::statusText() const {
    const QString folder = folder_->isHidden() ? QString() : folder_->fullText();
    return text_->fullText() + folder;
}

void LibraryPublishBar::update() {
    const Screen& screen = flow_->screen();
    const bool published = screen.is<PublishedState>();
    if (published && !wasPublished_) publishedIsNews_ = true;
    wasPublished_ = published;
    const bool startsAfresh = screen.is<Screen::Start>() || (published && !publishedIsNews_);
    QString symbol;
    QColor color = palette().color(QPalette::PlaceholderText);
    QString text;
    QString folder;
    bool secondaryText = false;
    bool spinning = false;
    std::optional<double> fraction;
    bool jobRow = false;
    if (const auto* inspecting = screen.as<Screen::Inspecting>()) {
        spinning = true;
        text = tr("Reading \u201C%1\u201D\u2026").arg(fileName(inspecting->file));
    } else if (const auto* confirm = screen.as<ConfirmState>()) {
        symbol = "square.and.pencil";
        text = tr("\u201C%1\u201D is ready to publish").arg(fileName(confirm->inspection.source));
    } else if (const auto* replacement = screen.as<ReplacementConfirmState>()) {
        symbol = "square.and.pencil";
        text = tr("\u201C%1\u201D is ready to replace the video of \u201C%2\u201D")
                   .arg(fileName(replacement->inspection.source), replacementVideoName(replacement->entry));
    } else if (const auto* job = screen.as<PublishingState>()) {
        jobRow = true;
        text = stageTitle(*job) + " ";
        folder = folderName(*job);
        if (showsFraction(*job)) fraction = std::clamp(job->progress->stageFraction, 0.0, 1.0);
    } else if (const auto* review = screen.as<PosterReviewState>()) {
        symbol = "photo";
        text = tr("Review the poster of ");
        folder = folderName(review->job);
    } else if (const auto* published = screen.as<PublishedState>(); published && publishedIsNews_) {
        symbol = "checkmark.circle.fill";
        color = QColor(0x28, 0xa7, 0x45);
        text = published->isReplacement ? tr("Replaced the video in ") : tr("Published to ");
        folder = qText(published->video.folderPrefix);
    } else if (const auto* failure = screen.as<Failure>()) {
        symbol = "exclamationmark.triangle.fill";
        color = orange();
        text = qText(failure->title);
    } else if (flow_->isBulkUploadRunning()) {
        symbol = "tablecells";
        text = tr("A bulk upload is running");
    } else if (flow_->isVimeoSyncRunning()) {
        symbol = "arrow.down.circle";
        text = tr("A Vimeo sync is running");
    } else if (library_->listing() && library_->refreshProgress()) {
        spinning = true;
        secondaryText = true;
        text = readProgressText(*library_->refreshProgress());
    } else {
        secondaryText = true;
        text = tr("Drag and drop a video into the window to publish it");
    }

    icon_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) icon_->setPixmap(symbolPixmap(symbol, 16, color));
    // A spinning indicator is the busy form of the bar, small.
    progress_->setVisible(jobRow || spinning);
    progress_->setFixedWidth(jobRow ? 120 : 40);
    if (fraction) {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(std::lround(*fraction * 1000)));
    } else {
        progress_->setRange(0, 0);
    }
    text_->setFullText(text);
    if (secondaryText)
        setSecondary(text_);
    else
        text_->setPalette(palette());
    folder_->setFullText(folder);
    folder_->setVisible(!folder.isEmpty());
    percent_->setVisible(fraction.has_value());
    if (fraction) percent_->setText(QLocale().toString(*fraction * 100, 'f', 0) + QStringLiteral("\u00A0%"));

    if (startsAfresh) {
        setTextKeepingMnemonic(button_, tr("Upload\u2026"));
        const bool busy = flow_->isBatchRunning();
        button_->setEnabled(!busy);
        button_->setToolTip(busy ? tr("Quarlo publishes one job at a time. Upload a video when the run ends.")
                                 : tr("Publish a video"));
    } else {
        setTextKeepingMnemonic(button_, tr("Show"));
        button_->setEnabled(true);
        button_->setToolTip(tr("Show the Upload window"));
    }
}

} // namespace Quarlo
