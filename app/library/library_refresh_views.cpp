#include "library/library_refresh_views.h"

#include "common/formatting.h"
#include "common/text.h"
#include "widgets/form_section.h"
#include "widgets/message_box_size.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Quarlo {

QMessageBox* libraryAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent,
                          Qt::TextFormat messageFormat) {
    auto* box = new QMessageBox(icon, title, QString(), QMessageBox::NoButton, parent);
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(message);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(messageFormat);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    sizeToText(box);
    return box;
}

QString readProgressText(const LibraryReadProgress& progress) { return qText(progress.text(currentLocaleName())); }

LibraryRefreshControl::LibraryRefreshControl(LibraryModel* library, QWidget* parent)
    : QToolButton(parent), library_(library) {
    action_ = new QAction(symbolIcon("arrow.clockwise"), tr("Refresh"), this);
    action_->setShortcut(QKeySequence(tr("Ctrl+R")));
    action_->setToolTip(tr("Read the list of videos again"));
    connect(action_, &QAction::triggered, this, [this] {
        if (action_->isEnabled()) library_->refresh();
    });
    setDefaultAction(action_);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(library_, &LibraryModel::refreshProgressChanged, this, &LibraryRefreshControl::update);
    update();
}

void LibraryRefreshControl::setConfigured(bool configured) {
    configured_ = configured;
    update();
}

void LibraryRefreshControl::update() { action_->setEnabled(configured_ && !library_->refreshProgress()); }

LibraryReadingView::LibraryReadingView(LibraryModel* library, QWidget* parent) : QWidget(parent), library_(library) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("Reading the Library\u2026"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    progress_ = secondaryLabel({}, false);
    column->addWidget(progress_, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(library_, &LibraryModel::refreshProgressChanged, this, &LibraryReadingView::update);
    update();
}

void LibraryReadingView::update() {
    const auto& progress = library_->refreshProgress();
    progress_->setVisible(progress.has_value());
    progress_->setText(progress ? readProgressText(*progress) : QString());
}

RefreshFailureBanner::RefreshFailureBanner(std::function<void()> retry, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(8);
    row->addWidget(symbolLabel("exclamationmark.triangle.fill", 16, orange()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* lead = new QLabel(tr("Quarlo could not refresh the list. It shows the last list that it read."));
    lead->setWordWrap(true);
    texts->addWidget(lead);
    message_ = secondaryLabel({});
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    retry_ = new QPushButton(tr("Try Again"));
    connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    row->addWidget(retry_, 0, Qt::AlignTop);
}

void RefreshFailureBanner::setMessage(const QString& message) { message_->setText(message); }

void RefreshFailureBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor tint = orange();
    tint.setAlphaF(0.08);
    painter.fillRect(rect(), tint);
}

LibraryPlaceholder::LibraryPlaceholder(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(40, 24, 40, 24);
    column->addStretch();
    symbol_ = new QLabel;
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    label_ = new QLabel;
    setFontSize(label_, 17, true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    column->addWidget(label_);
    description_ = secondaryLabel({});
    description_->setAlignment(Qt::AlignCenter);
    // Wide enough to wrap in a few lines, but not across a wide window.
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    description_->setMinimumWidth(280);
    description_->setMaximumWidth(460);
    descriptionRow->addWidget(description_, 4);
    descriptionRow->addStretch(1);
    column->addLayout(descriptionRow);
    button_ = new QPushButton;
    column->addSpacing(4);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(button_, &QPushButton::clicked, this, &LibraryPlaceholder::buttonClicked);
}

void LibraryPlaceholder::show(const QString& symbol, const QString& label, const QString& description,
                              const QString& buttonTitle, bool selectableDescription) {
    QColor tertiary = palette().color(QPalette::Text);
    tertiary.setAlphaF(0.4);
    symbol_->setPixmap(symbolPixmap(symbol, 48, tertiary));
    label_->setText(label);
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
    description_->setTextInteractionFlags(selectableDescription ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    button_->setText(buttonTitle);
    button_->setVisible(!buttonTitle.isEmpty());
}

} // namespace Quarlo
