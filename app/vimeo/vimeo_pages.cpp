#include "vimeo/vimeo_pages.h"

#include "common/text.h"
#include "platform/unicode.h"
#include "vimeo/vimeo_texts.h"
#include "widgets/digit_font.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"
#include "widgets/unavailable_view.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QProgressBar* indeterminateBar() {
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(220);
    return bar;
}

QWidget* step(int number, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    auto* badge = new QLabel(QString::number(number));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    const QColor colour = secondaryColor(row);
    badge->setStyleSheet(
        QStringLiteral("QLabel { border: 1.5px solid %1; border-radius: 10px; color: %1; }").arg(colour.name()));
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

VimeoTokenView::VimeoTokenView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), sync_(sync) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column), 1);

    auto* connect_ = new FormSection(tr("Connect Your Vimeo Account"));
    connect_->addRow(
        step(1, tr("Open the Vimeo developer site, and create an app with the name \u201CQuarlo\u201D. Any "
                   "text is fine for the description.")));
    connect_->addRow(step(2, tr("On the page of the app, generate a personal access token for \u201CAuthenticated "
                                "(you)\u201D, with the scopes Public, Private and Video Files.")));
    connect_->addRow(step(3, tr("Paste the token below. Quarlo keeps it in the keyring of this computer. The token can "
                                "read your videos, but it cannot change them.")));
    link_ = new QPushButton(tr("Open the Vimeo Developer Site"));
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    // Drawn as a link, with a ring when it has the keyboard's focus.
    link_->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); text-align: left; border: 1px solid transparent; "
                       "border-radius: 3px; } QPushButton:focus { border-color: palette(highlight); }"));
    QUrl apps = environment.developerSite;
    apps.setPath(QStringLiteral("/apps"));
    connect(link_, &QPushButton::clicked, this, [open = environment.openURL, apps] { open(apps); });
    connect_->addRow(link_);
    connect_->addFooterText(tr("A sync copies the videos of your Vimeo account into your site, with their titles, "
                               "descriptions, thumbnails and dates. You can sync again later, to import new videos."));
    column->addWidget(connect_);

    auto* tokenSection = new FormSection;
    field_ = new QLineEdit;
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(tr("Personal access token"));
    field_->setAccessibleName(tr("Vimeo token"));
    tokenSection->addRow(tr("Vimeo token"), field_);
    failure_ = tokenSection->addFooterText(QString());
    failure_->setTextFormat(Qt::PlainText);
    column->addWidget(tokenSection);
    column->addStretch();

    QBoxLayout* row = nullptr;
    outer->addWidget(bottomBar(&row));
    row->addStretch();
    save_ = new QPushButton(tr("Save Token"));
    save_->setDefault(true);
    save_->setAutoDefault(true);
    row->addWidget(save_);

    connect(save_, &QPushButton::clicked, this, &VimeoTokenView::save);
    // Return in the field saves what is typed (the model drops a blank token); elsewhere it
    // presses "Save Token". The field takes its Return itself when no shortcut does.
    connect(field_, &QLineEdit::returnPressed, this, &VimeoTokenView::save);
    addReturnShortcut(this, [this] {
        if (field_->hasFocus() || save_->isEnabled()) save();
    });
    connect(field_, &QLineEdit::textChanged, this, &VimeoTokenView::refresh);
    if (sync_) connect(sync_, &VimeoSyncModel::tokenFailureChanged, this, &VimeoTokenView::refresh);
    refresh();
}

void VimeoTokenView::refresh() {
    const std::string typed = field_->text().toStdString();
    save_->setEnabled(!QuarloCore::trimWhitespaceAndNewlines(typed).empty());
    const auto failure = sync_ ? sync_->tokenFailure() : std::nullopt;
    failure_->setText(failure ? qText(*failure) : QString());
    failure_->setVisible(failure.has_value());
}

void VimeoTokenView::save() {
    if (sync_) sync_->saveToken(field_->text().toStdString());
}

VimeoProgressPage::VimeoProgressPage(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(indeterminateBar(), 0, Qt::AlignHCenter);
    label_ = new QLabel(label);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch();
}

VimeoReadingView::VimeoReadingView(VimeoSyncModel* sync, QWidget* parent) : QWidget(parent), sync_(sync) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new VimeoProgressPage(tr("Reading your videos and your site\u2026"));
    outer->addWidget(page);
    line_ = new QLabel;
    line_->setAlignment(Qt::AlignHCenter);
    setSecondary(line_);
    setCallout(line_);
    line_->setFont(monospacedDigits(line_->font()));
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(2, line_, 0, Qt::AlignHCenter);
    if (sync_) connect(sync_, &VimeoSyncModel::readProgressChanged, this, &VimeoReadingView::refresh);
    refresh();
}

void VimeoReadingView::refresh() {
    const auto progress = sync_ ? sync_->readProgress() : std::nullopt;
    line_->setVisible(progress.has_value());
    line_->setText(progress ? qText(vimeoReadProgressText(*progress)) : QString());
}

VimeoProblemView::VimeoProblemView(VimeoSyncModel* sync, VimeoProblem problem, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* actions =
        unavailablePage(this, "exclamationmark.triangle.fill", qText(problem.title), qText(problem.message), orange());
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    changeToken_ = new QPushButton(tr("Change Token"));
    tryAgain_ = new QPushButton(tr("Try Again"));
    tryAgain_->setDefault(true);
    tryAgain_->setAutoDefault(true);
    changeToken_->setAutoDefault(false);
    for (auto* button : {changeToken_, tryAgain_}) button->setMinimumHeight(30);
    row->addStretch();
    row->addWidget(changeToken_);
    row->addWidget(tryAgain_);
    row->addStretch();
    actions->addLayout(row);
    QPointer<VimeoSyncModel> model(sync);
    addReturnShortcut(this, [this] { tryAgain_->click(); });
    connect(changeToken_, &QPushButton::clicked, this, [model] {
        if (model) model->forgetToken();
    });
    connect(tryAgain_, &QPushButton::clicked, this, [model] {
        if (model) model->read(model->retrySource());
    });
}

} // namespace Quarlo
