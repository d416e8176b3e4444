#include "settings/viewer_sheets.h"

#include "common/formatting.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/unicode.h"
#include "widgets/alert_style.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/palette_contrast.h"
#include "widgets/symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace Quarlo {

namespace {

constexpr const char* rowDateSkeleton = "yMMMd";
constexpr const char* linkDateSkeleton = "yMMMdjmm";
// The width of a sheet's column: 460 points less the margins.
constexpr int sheetColumnWidth = 420;

// A wrapping label of a fixed width, as tall as its text.
void fitWrapped(QLabel* label, int width) {
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setFixedHeight(std::max(label->heightForWidth(width), label->fontMetrics().lineSpacing()));
}

} // namespace

std::string viewerDisplayName(const ViewerEntry& viewer) {
    return viewer.name.empty() ? modelText("Unknown Viewer") : viewer.name;
}

bool invitationExpired(const ViewerEntry& viewer, std::chrono::system_clock::time_point now) {
    const auto* invited = std::get_if<ViewerEntry::Invited>(&viewer.state);
    return invited && now >= invited->expires;
}

std::string viewerDetail(const ViewerEntry& viewer, std::chrono::system_clock::time_point now,
                         const std::string& locale, const std::string& timeZone) {
    std::string state;
    if (const auto* invited = std::get_if<ViewerEntry::Invited>(&viewer.state)) {
        state = now >= invited->expires ? modelText("Link expired")
                                        : modelText("Invited, expires %1",
                                                    {formatDate(invited->expires, rowDateSkeleton, locale, timeZone)});
    } else if (std::holds_alternative<ViewerEntry::Passkey>(viewer.state)) {
        state = modelText("Has a passkey");
    } else {
        state = modelText("Made by a newer version of Quarlo");
    }
    if (!viewer.added) return state;
    return modelText("Added %1 \u00B7 %2", {formatDate(*viewer.added, rowDateSkeleton, locale, timeZone), state});
}

std::string viewerLinkInstructions(const ViewerLink& link, bool isRenewal, const std::string& locale,
                                   const std::string& timeZone) {
    const std::string& name = link.viewer.name;
    const std::string host = link.url.has_authority() ? std::string(link.url.encoded_host()) : std::string();
    std::string expiry;
    if (const auto* invited = std::get_if<ViewerEntry::Invited>(&link.viewer.state))
        expiry = formatDate(invited->expires, linkDateSkeleton, locale, timeZone);
    std::string text = modelText("Send this link to %1. With it, %2 makes a passkey for %3. The link works one "
                                 "time, until %4.",
                                 {name, name, host, expiry});
    if (isRenewal) text += " " + modelText("The earlier link or passkey no longer works.");
    return text;
}

// The row.

ViewerRow::ViewerRow(ViewersModel* viewers, ViewerEntry viewer, std::function<void()> renew,
                     std::function<void()> remove, QWidget* parent)
    : QWidget(parent), viewers_(viewers), viewer_(std::move(viewer)) {
    // The name and the buttons share the first line; the detail has the whole second line, so
    // that its dates are never broken across lines.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    name_ = new QLabel(qText(viewerDisplayName(viewer_)));
    name_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel;
    detail_->setTextFormat(Qt::PlainText);
    setFontSize(detail_, 10);
    progress_ = busyIndicator();
    renew_ = new QPushButton(tr("New Link"));
    remove_ = new QPushButton(tr("Remove\u2026"));
    grid->addWidget(name_, 0, 0, Qt::AlignVCenter);
    grid->addWidget(progress_, 0, 1, Qt::AlignVCenter);
    grid->addWidget(renew_, 0, 2, Qt::AlignVCenter);
    grid->addWidget(remove_, 0, 3, Qt::AlignVCenter);
    grid->addWidget(detail_, 1, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    connect(renew_, &QPushButton::clicked, this, [renew = std::move(renew)] {
        if (renew) renew();
    });
    connect(remove_, &QPushButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
    connect(viewers, &ViewersModel::changingChanged, this, &ViewerRow::refresh);
    refresh();
}

void ViewerRow::paintEvent(QPaintEvent* event) {
    if (viewers_ && invitationExpired(viewer_, viewers_->now()) != shownExpired_) refresh();
    QWidget::paintEvent(event);
}

void ViewerRow::refresh() {
    if (!viewers_) return;
    const auto now = viewers_->now();
    detail_->setText(qText(viewerDetail(viewer_, now, currentLocaleName())));
    shownExpired_ = invitationExpired(viewer_, now);
    QPalette palette = detail_->palette();
    palette.setColor(QPalette::WindowText,
                     shownExpired_ ? readableTextColor(orange(), palette) : palette.color(QPalette::PlaceholderText));
    detail_->setPalette(palette);
    const bool changing = viewers_->changing().contains(viewer_.id);
    progress_->setVisible(changing);
    renew_->setVisible(!changing && !std::holds_alternative<ViewerEntry::Unreadable>(viewer_.state));
    remove_->setVisible(!changing);
}

// The content of a link.

ViewerLinkContent::ViewerLinkContent(ViewerLink link, bool isRenewal, QWidget* parent)
    : QWidget(parent), link_(std::move(link)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    instructions_ = new QLabel(qText(viewerLinkInstructions(link_, isRenewal, currentLocaleName())));
    instructions_->setWordWrap(true);
    instructions_->setTextFormat(Qt::PlainText);
    fitWrapped(instructions_, sheetColumnWidth);
    column->addWidget(instructions_);

    const QString address = qText(std::string(link_.url.buffer()));
    // The whole address, its lines filled to the width as a code's are, never broken at a
    // hyphen or a slash where it would read as two things; a selection copies it unbroken.
    address_ = new QPlainTextEdit(address);
    address_->setReadOnly(true);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_->setFocusPolicy(Qt::ClickFocus);
    address_->setTabChangesFocus(true);
    address_->setWordWrapMode(QTextOption::WrapAnywhere);
    address_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    address_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setFrameShape(QFrame::NoFrame);
    address_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    constexpr int addressMargin = 10;
    address_->document()->setDocumentMargin(addressMargin);
    address_->setStyleSheet("QPlainTextEdit { background: palette(midlight); border-radius: 8px; }");
    address_->setFixedWidth(sheetColumnWidth);
    // As tall as its lines: those laid out at the sheet's width at first, then those that the
    // editor itself lays out.
    const auto fitLines = [edit = address_](int lines) {
        const QFontMetrics metrics(edit->font());
        edit->setFixedHeight(std::max(lines, 1) * metrics.lineSpacing() + 2 * addressMargin + 2 * edit->frameWidth() +
                             metrics.descent());
    };
    {
        QTextLayout layout(address, address_->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        // A character's width of room for the editor's cursor and rounding.
        const int width = sheetColumnWidth - 2 * addressMargin - 2 * address_->frameWidth() -
                          QFontMetrics(address_->font()).horizontalAdvance(QLatin1Char('M'));
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
        fitLines(lines);
    }
    connect(address_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, address_,
            [fitLines](const QSizeF& size) { fitLines(static_cast<int>(std::ceil(size.height()))); });
    column->addWidget(address_);

    auto* warningRow = new QWidget;
    auto* warningLine = new QHBoxLayout(warningRow);
    warningLine->setContentsMargins(0, 0, 0, 0);
    warningLine->setSpacing(8);
    warningLine->addWidget(symbolLabel("exclamationmark.shield.fill", 16, orange()), 0, Qt::AlignTop);
    warning_ = new QLabel(tr("Anyone with this link can make the passkey of this viewer, so send it only to %1. Quarlo "
                             "shows the link only once.")
                              .arg(qText(link_.viewer.name)));
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    fitWrapped(warning_, sheetColumnWidth - 24);
    warningLine->addWidget(warning_, 1);
    column->addWidget(warningRow);

    copy_ = new QPushButton(symbolIcon("doc.on.doc"), tr("Copy Link"));
    copy_->setMinimumHeight(30);
    column->addWidget(copy_, 0, Qt::AlignLeft);
    connect(copy_, &QPushButton::clicked, this, [this, address] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(address);
        didCopy_ = true;
        copy_->setIcon(symbolIcon("checkmark"));
        copy_->setText(tr("Copied"));
    });
}

// The sheets.

ViewerSheet::ViewerSheet(const QString& symbol, const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(AlertStyle::sheetWidth(sheetColumnWidth));
    const AlertParts parts = layOutAsAlert(this, symbol, palette().color(QPalette::Highlight), title);
    column_ = parts.column;
    symbol_ = parts.symbol;
    title_ = parts.heading;
    setWindowTitle(title);
}

ViewerInviteSheet::ViewerInviteSheet(ViewersModel* viewers, QWidget* parent)
    : ViewerSheet("person.crop.circle.badge.plus", tr("Invite a Viewer"), parent), viewers_(viewers) {
    form_ = new QWidget;
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    auto* intro = new QLabel(tr("Quarlo makes a link for the viewer. With the link, the viewer makes a passkey for "
                                "the home page of the site."));
    fitWrapped(intro, sheetColumnWidth);
    form->addWidget(intro);
    auto* field = new QWidget;
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addWidget(new QLabel(tr("Name")));
    name_ = new QLineEdit;
    name_->setPlaceholderText(tr("Name of the viewer"));
    fieldRow->addWidget(name_, 1);
    form->addWidget(field);
    problem_ = new ProblemLabel(QString());
    form->addWidget(problem_);
    auto* buttons = new QHBoxLayout;
    adding_ = loadingRow(tr("Adding the viewer\u2026"));
    buttons->addWidget(adding_);
    buttons->addStretch();
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    make_ = new QPushButton(tr("Make Link"));
    make_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(make_);
    form->addLayout(buttons);
    column_->addWidget(form_);

    made_ = new QWidget;
    auto* made = new QVBoxLayout(made_);
    made->setContentsMargins(0, 0, 0, 0);
    made->setSpacing(16);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch();
    done_ = new QPushButton(tr("Done"));
    doneRow->addWidget(done_);
    made->addLayout(doneRow);
    column_->addWidget(made_);

    connect(name_, &QLineEdit::textChanged, this, &ViewerInviteSheet::refresh);
    connect(name_, &QLineEdit::returnPressed, this, &ViewerInviteSheet::make);
    connect(make_, &QPushButton::clicked, this, &ViewerInviteSheet::make);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

bool ViewerInviteSheet::canMake() const {
    return !std::holds_alternative<Status::Making>(status_.value) &&
           !QuarloCore::trimWhitespaceAndNewlines(name_->text().toStdString()).empty();
}

void ViewerInviteSheet::make() {
    if (!canMake() || !viewers_) return;
    setStatus({Status::Making{}});
    QPointer<ViewerInviteSheet> self(this);
    viewers_->invite(name_->text().toStdString(), [self](QuarloCore::Outcome<ViewerLink> outcome) {
        if (!self) return;
        self->setStatus(Status::ended(std::move(outcome)));
    });
}

void ViewerInviteSheet::setStatus(Status status) {
    if (status == status_) return;
    status_ = std::move(status);
    if (const auto* made = std::get_if<Status::Made>(&status_.value); made && !content_) {
        content_ = new ViewerLinkContent(made->result, false);
        static_cast<QVBoxLayout*>(made_->layout())->insertWidget(0, content_);
    }
    refresh();
}

void ViewerInviteSheet::refresh() {
    const bool made = std::holds_alternative<Status::Made>(status_.value);
    const bool making = std::holds_alternative<Status::Making>(status_.value);
    const auto* failed = std::get_if<Status::Failed>(&status_.value);
    form_->setVisible(!made);
    made_->setVisible(made);
    name_->setEnabled(!making);
    problem_->setVisible(failed != nullptr);
    if (failed) problem_->text()->setText(qText(failed->message));
    adding_->setVisible(making);
    make_->setEnabled(canMake());
    make_->setDefault(!made);
    done_->setDefault(made);
    if (made) done_->setFocus();
    // The sheet takes the height of what it shows now.
    QTimer::singleShot(0, this, [this] { adjustSize(); });
}

ViewerLinkSheet::ViewerLinkSheet(ViewerLink link, bool isRenewal, QWidget* parent)
    : ViewerSheet("link", tr("Link for %1").arg(qText(link.viewer.name)), parent) {
    content_ = new ViewerLinkContent(std::move(link), isRenewal);
    column_->addWidget(content_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    done_ = new QPushButton(tr("Done"));
    done_->setDefault(true);
    row->addWidget(done_);
    column_->addLayout(row);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace Quarlo
