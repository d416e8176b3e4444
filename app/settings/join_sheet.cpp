#include "settings/join_sheet.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "settings/origin_list_editor.h"
#include "widgets/alert_style.h"
#include "widgets/busy_indicator.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quarlo {

JoinSheet::JoinSheet(Environment environment, QWidget* parent) : QWidget(parent), environment_(std::move(environment)) {
    // The explanation is 400 points wide beside the symbol.
    const AlertParts parts = layOutAsAlert(this, "person.2", {}, tr("Join with a Code"));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    QVBoxLayout* column = parts.column;

    auto* explanation = new QLabel(tr(
        "Paste the setup code from your collaborator. Quarlo reads the other settings of the site from the bucket."));
    explanation->setWordWrap(true);
    explanation->setFixedWidth(400);
    column->addWidget(explanation);

    code_ = new QLineEdit;
    code_->setEchoMode(QLineEdit::Password);
    code_->setPlaceholderText(tr("Paste the setup code"));
    code_->setAccessibleName(tr("Setup code"));
    column->addWidget(code_);

    problemHolder_ = new QWidget;
    auto* problemLayout = new QVBoxLayout(problemHolder_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(problemHolder_);

    QHBoxLayout* buttons = parts.buttons;
    loading_ = Quarlo::loadingRow(tr("Checking the code\u2026"));
    for (QLabel* label : loading_->findChildren<QLabel*>()) label->setWordWrap(false);
    buttons->insertWidget(0, loading_);
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    join_ = new QPushButton(tr("Join"));
    join_->setDefault(true);
    buttons->addWidget(join_);

    connect(code_, &QLineEdit::textEdited, this, [this] {
        if (std::holds_alternative<Status::Failed>(status_.value)) setStatus(Status{Status::Idle{}});
        refresh();
    });
    connect(code_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(code_, &QLineEdit::returnPressed, this, &JoinSheet::startJoin);
    connect(join_, &QPushButton::clicked, this, &JoinSheet::startJoin);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (environment_.dismiss) environment_.dismiss();
    });
    refresh();
}

bool JoinSheet::canJoin() const {
    return !trimmedEntry(code_->text()).isEmpty() && !std::holds_alternative<Status::Joining>(status_.value);
}

void JoinSheet::startJoin() {
    if (!canJoin() || !environment_.join) return;
    setStatus(Status{Status::Joining{}});
    QPointer<JoinSheet> self(this);
    // The code goes on as typed: the reader of setup codes trims it.
    environment_.join(code_->text().toStdString(), [self](QuarloCore::Outcome<SiteID> outcome) {
        if (!self) return;
        if (outcome.succeeded()) {
            // The view closes; its status stays at joining.
            const Environment environment = self->environment_;
            if (environment.openLibrary) environment.openLibrary(*outcome.value);
            if (environment.dismiss) environment.dismiss();
            return;
        }
        self->setStatus(Status{Status::Failed{QuarloCore::errorDescription(outcome.error)}});
    });
}

void JoinSheet::keyPressEvent(QKeyEvent* event) {
    // The window's cancel action.
    if (event->key() == Qt::Key_Escape) {
        if (environment_.dismiss) environment_.dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JoinSheet::setStatus(Status status) {
    if (status == status_) return;
    const bool wasJoining = std::holds_alternative<Status::Joining>(status_.value);
    status_ = std::move(status);
    refresh();
    // The field gave up the focus while it was off; after a failure it takes it back, its code
    // selected for the one pasted again.
    if (wasJoining && std::holds_alternative<Status::Failed>(status_.value)) {
        code_->setFocus(Qt::OtherFocusReason);
        code_->selectAll();
    }
    Q_EMIT statusChanged();
}

void JoinSheet::refresh() {
    const bool joining = std::holds_alternative<Status::Joining>(status_.value);
    code_->setEnabled(!joining);
    join_->setEnabled(canJoin());
    loading_->setVisible(joining);
    const auto* failed = std::get_if<Status::Failed>(&status_.value);
    if (problem_ && !failed) {
        delete problem_;
        problem_ = nullptr;
    }
    if (failed && !problem_) {
        problem_ = new ProblemLabel(qText(failed->message));
        problem_->setFixedWidth(400);
        problemHolder_->layout()->addWidget(problem_);
    }
    problemHolder_->setVisible(failed != nullptr);
}

} // namespace Quarlo
