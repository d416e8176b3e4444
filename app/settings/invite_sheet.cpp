#include "settings/invite_sheet.h"

#include "common/overloaded.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "settings/site_model.h"
#include "widgets/alert_style.h"
#include "widgets/busy_indicator.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// The sheet's column is 420 points wide inside its margins.
constexpr int columnWidth = 420;

QLabel* wrappingText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFixedWidth(columnWidth);
    return label;
}

// The code's read-only box keeps Return and Enter: the sheet's default button, Done, would take
// them and close the sheet, and the code is not shown again.
class CodeText : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

QWidget* page(QVBoxLayout** column) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AlertStyle::rowSpacing);
    *column = layout;
    return widget;
}

} // namespace

InviteSheet::InviteSheet(SiteModel* site, QWidget* parent) : QDialog(parent), site_(site) {
    setWindowTitle(tr("Invite a Collaborator"));
    setWindowModality(Qt::WindowModal);
    // The column's texts are 420 points wide beside the symbol.
    const AlertParts parts = layOutAsAlert(this, "person.badge.plus", {}, tr("Invite a Collaborator"));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    QVBoxLayout* column = parts.column;

    QVBoxLayout* form = nullptr;
    formPage_ = page(&form);
    column->addWidget(formPage_);
    form->addWidget(wrappingText(tr("Quarlo makes an R2 API Token for your collaborator, and a setup code that holds "
                                    "it. Your collaborator pastes the code in Quarlo on their computer.")));
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(new QLabel(tr("Collaborator")));
    name_ = new QLineEdit;
    name_->setPlaceholderText(tr("Name of your collaborator (optional)"));
    name_->setAccessibleName(tr("Collaborator"));
    nameRow->addWidget(name_, 1);
    form->addLayout(nameRow);
    problemHolder_ = new QWidget;
    auto* problemLayout = new QVBoxLayout(problemHolder_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(problemHolder_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AlertStyle::buttonSpacing);
    loading_ = Quarlo::loadingRow(tr("Making the invite\u2026"));
    buttons->addWidget(loading_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    make_ = new QPushButton(tr("Make Invite"));
    buttons->addWidget(make_);
    form->addLayout(buttons);

    QVBoxLayout* made = nullptr;
    madePage_ = page(&made);
    column->addWidget(madePage_);
    made->addWidget(wrappingText(tr("Send this setup code to your collaborator.")));
    code_ = new CodeText;
    code_->setReadOnly(true);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    code_->setWordWrapMode(QTextOption::WrapAnywhere);
    code_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    code_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    code_->setFont(mono);
    code_->setFrameShape(QFrame::NoFrame);
    code_->document()->setDocumentMargin(10);
    code_->setFixedSize(columnWidth, QFontMetrics(mono).lineSpacing() * 4 + 22);
    // The box is outlined in the selection colour while it has the focus.
    code_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgba(128, 128, 128, 0.12); border: 2px solid transparent; border-radius: 8px; }"
        "QPlainTextEdit:focus { border-color: palette(highlight); }"));
    made->addWidget(code_);
    auto* warning = new QHBoxLayout;
    warning->setSpacing(6);
    warning->addWidget(symbolLabel("exclamationmark.shield.fill", 14, orange()), 0, Qt::AlignTop);
    QLabel* warningText =
        wrappingText(tr("The code holds a secret: a token that can publish to your bucket. Send it through a secure "
                        "channel, for example a password manager or an end-to-end encrypted message. Quarlo shows the "
                        "code only once."));
    warningText->setFixedWidth(columnWidth - 20);
    warning->addWidget(warningText, 1);
    made->addLayout(warning);
    auto* madeButtons = new QHBoxLayout;
    madeButtons->setSpacing(AlertStyle::buttonSpacing);
    copy_ = new QPushButton;
    copy_->setAutoDefault(false);
    madeButtons->addWidget(copy_);
    madeButtons->addStretch(1);
    done_ = new QPushButton(tr("Done"));
    madeButtons->addWidget(done_);
    made->addLayout(madeButtons);

    connect(name_, &QLineEdit::returnPressed, this, &InviteSheet::makeInvite);
    connect(make_, &QPushButton::clicked, this, &InviteSheet::makeInvite);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, &InviteSheet::copyCode);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

void InviteSheet::makeInvite() {
    if (!std::holds_alternative<Status::Entry>(status_.value) && !std::holds_alternative<Status::Failed>(status_.value))
        return;
    if (!site_) return;
    setStatus(Status{Status::Making{}});
    QPointer<InviteSheet> self(this);
    // The sheet does not keep the task: closing it leaves the invite to be made.
    QuarloCore::spawn<Invite>(
        site_->invite(name_->text().toStdString()),
        [self](QuarloCore::Outcome<Invite> outcome) {
            if (!self) return;
            self->setStatus(Status::ended(std::move(outcome)));
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void InviteSheet::copyCode() {
    const auto* made = std::get_if<Status::Made>(&status_.value);
    if (!made) return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qText(made->result.code));
    didCopy_ = true;
    refresh();
}

void InviteSheet::setStatus(Status status) {
    if (status == status_) return;
    const bool wasMaking = std::holds_alternative<Status::Making>(status_.value);
    status_ = std::move(status);
    refresh();
    // The name field gave up the focus while it was off: after a failure it takes it back, and the
    // code's page, whose controls were hidden until now, gives it to Done.
    if (wasMaking && std::holds_alternative<Status::Failed>(status_.value)) name_->setFocus(Qt::OtherFocusReason);
    if (wasMaking && std::holds_alternative<Status::Made>(status_.value)) done_->setFocus(Qt::OtherFocusReason);
    Q_EMIT statusChanged();
}

void InviteSheet::refresh() {
    const auto* made = std::get_if<Status::Made>(&status_.value);
    const bool making = std::holds_alternative<Status::Making>(status_.value);
    formPage_->setVisible(!made);
    madePage_->setVisible(made != nullptr);
    name_->setEnabled(!making);
    make_->setEnabled(!making);
    loading_->setVisible(making);
    const auto* failed = std::get_if<Status::Failed>(&status_.value);
    if (problem_ && (!failed || problem_->text()->text() != qText(failed->message))) {
        delete problem_;
        problem_ = nullptr;
    }
    if (failed && !problem_) {
        problem_ = new ProblemLabel(qText(failed->message));
        problem_->setFixedWidth(columnWidth);
        problemHolder_->layout()->addWidget(problem_);
    }
    problemHolder_->setVisible(failed != nullptr);
    if (made) {
        if (code_->toPlainText() != qText(made->result.code)) code_->setPlainText(qText(made->result.code));
        copy_->setText(didCopy_ ? tr("Copied") : tr("Copy Code"));
        copy_->setIcon(symbolIcon(didCopy_ ? "checkmark" : "doc.on.doc"));
        done_->setDefault(true);
        make_->setDefault(false);
    } else {
        make_->setDefault(true);
        done_->setDefault(false);
    }
}

} // namespace Quarlo
