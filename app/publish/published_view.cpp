#include "publish/published_view.h"

#include "common/formatting.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "widgets/bouncing_symbol.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QString urlText(const boost::urls::url& url) { return QString::fromStdString(std::string(url.buffer())); }

} // namespace

QString takenNameText(const std::string& takenName, const PublishedVideo& video) {
    return tr("The name \u201C%1\u201D was taken, so the video got the name \u201C%2\u201D.")
        .arg(qText(takenName), qText(publishedFolderName(video)));
}

QString publishedSummary(const PublishedVideo& video) {
    const QString count = video.fileCount == 1 ? tr("1 file") : tr("%1 files").arg(video.fileCount);
    return tr("%1 \u00B7 %2 in %3")
        .arg(count, qText(formatByteCount(video.uploadedBytes, currentLocaleName())), qText(video.folderPrefix));
}

LinkRow::LinkRow(const QString& title, const QString& detail, const QUrl& url, bool canOpen,
                 std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), url_(url) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    line->addWidget(heading);
    line->addWidget(secondaryLabel(detail, false));
    line->addStretch();
    copy_ = new QPushButton(symbolIcon("doc.on.doc"), tr("Copy"));
    copy_->setToolTip(tr("Copy the URL"));
    copy_->setAutoDefault(false);
    line->addWidget(copy_);
    if (canOpen) {
        open_ = new QPushButton(symbolIcon("arrow.up.forward.app"), tr("Open"));
        open_->setToolTip(tr("Open the URL in the default browser"));
        open_->setAutoDefault(false);
        line->addWidget(open_);
        connect(open_, &QPushButton::clicked, this, [this, openURL = std::move(openURL)] {
            if (openURL) openURL(url_);
        });
    }
    column->addLayout(line);
    address_ = secondaryLabel(url.toString(QUrl::FullyEncoded));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    address_->setFont(mono);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_->setWordWrap(true);
    column->addWidget(address_);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(address_->text());
        // Each press has a timer of its own; the first to end turns the label back.
        ++didCopies_;
        setDidCopy(true);
        QTimer::singleShot(copiedMilliseconds, this, [this] {
            --didCopies_;
            setDidCopy(false);
        });
    });
}

void LinkRow::setDidCopy(bool didCopy) {
    copy_->setText(didCopy ? tr("Copied") : tr("Copy"));
    copy_->setIcon(symbolIcon(didCopy ? "checkmark" : "doc.on.doc"));
}

PublishedView::PublishedView(PageEnvironment environment, const PublishedState& state, QWidget* parent)
    : QWidget(parent) {
    PublishFlow* site = environment.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 28, 24, 8);
    header->setSpacing(8);
    symbol_ = new BouncingSymbol("checkmark.circle.fill", 48, QColor(0x2E, 0xA0, 0x43));
    symbol_->bounceWhenShown();
    header->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_ = new QLabel(state.isReplacement ? tr("Video Replaced") : tr("Published"));
    setFontSize(title_, 17, true);
    header->addWidget(title_, 0, Qt::AlignHCenter);
    summary_ = secondaryLabel(publishedSummary(state.video));
    summary_->setAlignment(Qt::AlignHCenter);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(summary_);
    if (state.takenName) {
        takenName_ = secondaryLabel(takenNameText(*state.takenName, state.video));
        takenName_->setAlignment(Qt::AlignHCenter);
        takenName_->setWordWrap(true);
        takenName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(takenName_);
    }
    page->addLayout(header);

    QVBoxLayout* sections = nullptr;
    page->addWidget(scrollingForm(&sections), 1);
    if (state.video.replacementProblem) {
        auto* problemSection = new FormSection;
        problem_ = new ProblemLabel(qText(*state.video.replacementProblem));
        problemSection->addRow(problem_);
        sections->addWidget(problemSection);
    }
    const auto open = environment.openURL;
    auto* pageSection = new FormSection;
    page_ = new LinkRow(tr("Page"), state.isReplacement ? tr("The link stays the same") : tr("Share this link"),
                        QUrl(urlText(state.links.page)), true, open);
    pageSection->addRow(page_);
    pageFooter_ = pageSection->addFooterText(
        state.isReplacement
            ? tr("A person who watched the video just before the change can see an error. A new load "
                 "of the page fixes it, in at most 5 minutes.")
            : tr("The page plays the video in each browser. Link previews show the poster and the title."));
    sections->addWidget(pageSection);
    auto* streams = new FormSection(tr("Streams"));
    hls_ = new LinkRow(tr("HLS"), tr("Apple, most players"), QUrl(urlText(state.links.hls)), true, open);
    dash_ = new LinkRow(tr("DASH"), tr("Android, web"), QUrl(urlText(state.links.dash)), false, open);
    streams->addRow(hls_);
    streams->addRow(dash_);
    sections->addWidget(streams);
    sections->addStretch();

    QBoxLayout* buttons = nullptr;
    page->addWidget(bottomBar(&buttons));
    buttons->addStretch();
    another_ = new QPushButton(tr("Publish Another"));
    another_->setDefault(true);
    // Room on either side of its text, as a button of a short title has by the style's width.
    another_->setMinimumWidth(another_->sizeHint().width() + 24);
    buttons->addWidget(another_);
    connect(another_, &QPushButton::clicked, this, [site] { site->publishAnother(); });
}

} // namespace Quarlo
