#include "settings/collaborators_view.h"

#include "common/date_text.h"
#include "common/text.h"
#include "settings/invite_sheet.h"
#include "settings/site_pane_sections.h"
#include "widgets/busy_indicator.h"
#include "widgets/destructive_button.h"
#include "widgets/retry_row.h"
#include "widgets/symbols.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quarlo {

using TokenList = SiteModel::TokenList;

QString tokenDateText(std::chrono::system_clock::time_point issued) {
    return tr("Made %1").arg(abbreviatedDate(issued));
}

TokenRow::TokenRow(SiteModel* site, QuarloToken token, std::function<void()> revoke, QWidget* parent)
    : QWidget(parent), site_(site), token_(std::move(token)) {
    isThisComputer_ = site && site->ownTokenID() == token_.id;
    // This computer's token of another of its sites, in the same account: not to be revoked here.
    isOtherSite_ = !isThisComputer_ && site && site->isOtherSiteToken(token_);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 2, 0, 2);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = new QLabel(qText(token_.name));
    name->setTextFormat(Qt::PlainText);
    nameLine->addWidget(name);
    badge_ = new QLabel((isOtherSite_ ? tr("This Computer, Another Site") : tr("This Computer")).toUpper());
    QFont badgeFont = badge_->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
    badgeFont.setWeight(QFont::DemiBold);
    badge_->setFont(badgeFont);
    const QColor accent = palette().color(QPalette::Highlight);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 0.14); border-radius: 7px; "
                                         "padding: 2px 6px; }")
                              .arg(accent.name())
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue()));
    badge_->setVisible(isThisComputer_ || isOtherSite_);
    nameLine->addWidget(badge_);
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    if (token_.issued) {
        date_ = secondaryLabel(tokenDateText(*token_.issued), false);
        QFont small = date_->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        date_->setFont(small);
        text->addWidget(date_);
    }
    line->addLayout(text, 1);
    progress_ = busyIndicator();
    line->addWidget(progress_, 0, Qt::AlignVCenter);
    revoke_ = new DestructiveButton(tr("Revoke\u2026"));
    revoke_->setAutoDefault(false);
    line->addWidget(revoke_, 0, Qt::AlignVCenter);
    connect(revoke_, &QPushButton::clicked, this, [revoke = std::move(revoke)] {
        if (revoke) revoke();
    });
    refresh();
}

void TokenRow::refresh() {
    const bool revoking = site_ && site_->revoking().contains(token_.id);
    progress_->setVisible(revoking);
    revoke_->setVisible(!revoking && !isThisComputer_ && !isOtherSite_);
    revoke_->setEnabled(site_ && site_->canRevoke(token_));
}

CollaboratorsView::CollaboratorsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent)
    : QWidget(parent), context_(context), site_(site) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    layout->addWidget(scrollingForm(&column));

    missingToken_ = new MissingTokenSection(context);
    column->addWidget(missingToken_);

    noAccountToken_ = new FormSection;
    noAccountToken_->addRow(symbolLine("key.slash", palette().color(QPalette::PlaceholderText),
                                       tr("Invites need the Cloudflare Account API Token, and this computer does not "
                                          "have it. Make invites on the computer that set up the site.")));
    column->addWidget(noAccountToken_);

    invite_ = new FormSection(tr("Invite a Collaborator"));
    auto* inviteRow = new QWidget;
    auto* inviteLine = new QHBoxLayout(inviteRow);
    inviteLine->setContentsMargins(0, 0, 0, 0);
    auto* inviteText = new QLabel(tr("A collaborator can publish to this site from their own computer. Quarlo makes an "
                                     "R2 API Token and a setup code for them."));
    inviteText->setWordWrap(true);
    inviteLine->addWidget(inviteText, 1, Qt::AlignTop);
    inviteButton_ = new QPushButton(tr("Invite a Collaborator\u2026"));
    inviteButton_->setAutoDefault(false);
    inviteLine->addWidget(inviteButton_, 0, Qt::AlignTop);
    invite_->addRow(inviteRow);
    column->addWidget(invite_);

    tokens_ = new FormSection(tr("Quarlo Tokens"));
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    hiddenRow_ = new QWidget;
    auto* hiddenLine = new QHBoxLayout(hiddenRow_);
    hiddenLine->setContentsMargins(0, 0, 0, 0);
    hiddenLine->addWidget(secondaryLabel(tr("Quarlo asks you to allow the use of the token to list the tokens.")), 1);
    showTokens_ = new QPushButton(tr("Show Tokens"));
    showTokens_->setAutoDefault(false);
    hiddenLine->addWidget(showTokens_);
    contentColumn->addWidget(hiddenRow_);
    loading_ = Quarlo::loadingRow(tr("Quarlo reads the tokens\u2026"));
    for (QLabel* label : loading_->findChildren<QLabel*>()) label->setWordWrap(false);
    contentColumn->addWidget(loading_);
    auto* failed = new RetryRow;
    failedRow_ = failed;
    failureText_ = failed->problem()->text();
    tryAgain_ = failed->tryAgain();
    contentColumn->addWidget(failedRow_);
    empty_ = secondaryLabel(tr("The account has no Quarlo tokens."));
    contentColumn->addWidget(empty_);
    rowsHolder_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    contentColumn->addWidget(rowsHolder_);
    tokens_->addRow(content);
    tokens_->addFooterText(
        tr("Each computer and each invite has its own token. Revoke a token when its computer or its "
           "collaborator no longer needs it."));
    column->addWidget(tokens_);
    column->addStretch(1);

    alert_ = new ProblemAlert(
        this,
        [held = QPointer<SiteModel>(site)]() -> std::optional<ModelProblem> {
            return held ? held->problem() : std::nullopt;
        },
        [held = QPointer<SiteModel>(site)] {
            if (held) held->setProblem(std::nullopt);
        });

    connect(showTokens_, &QPushButton::clicked, this, &CollaboratorsView::showTokens);
    connect(tryAgain_, &QPushButton::clicked, this, &CollaboratorsView::showTokens);
    connect(inviteButton_, &QPushButton::clicked, this, [this] {
        if (!site_ || sheet_) return;
        // A new sheet each time; its closing asks nothing of the pane.
        sheet_ = new InviteSheet(site_, window());
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    });
    connect(context, &SiteSettingsContext::credentialsChanged, this, &CollaboratorsView::refresh);
    connect(site, &SiteModel::hasSetupTokenChanged, this, &CollaboratorsView::refresh);
    connect(site, &SiteModel::tokensChanged, this, &CollaboratorsView::refresh);
    // Each row marks and offers its token as it was known when the row was made.
    connect(site, &SiteModel::otherSitesTokensChanged, this, [this] {
        shownTokens_.reset();
        refresh();
    });
    connect(site, &SiteModel::revokingChanged, this, [this] {
        for (TokenRow* row : rows_) row->refresh();
    });
    connect(site, &SiteModel::problemChanged, alert_, &ProblemAlert::refresh);
    refresh();
    alert_->refresh();
}

void CollaboratorsView::showTokens() {
    if (site_) runToEnd(site_->loadTokens());
}

void CollaboratorsView::askToRevoke(const QuarloToken& token) {
    if (!site_ || confirmation_) return;
    QMessageBox* box = settingsAlert(QMessageBox::Warning, tr("Revoke \u201c%1\u201d?").arg(qText(token.name)),
                                     tr("The computer or the collaborator with this token can no longer publish. You "
                                        "cannot undo this."),
                                     this);
    QPushButton* revoke = box->addButton(tr("Revoke"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<SiteModel> held(site_);
    connect(box, &QMessageBox::buttonClicked, this, [held, revoke, token](QAbstractButton* clicked) {
        if (clicked == revoke && held) runToEnd(held->revoke(token));
    });
    confirmation_ = box;
    box->open();
}

void CollaboratorsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The next visit asks for the keyring's password again.
    if (!event->spontaneous() && site_) site_->hideTokens();
}

void CollaboratorsView::rebuildRows(const std::vector<QuarloToken>& tokens) {
    if (shownTokens_ == tokens) return;
    shownTokens_ = tokens;
    for (TokenRow* row : rows_) delete row;
    rows_.clear();
    for (const QuarloToken& token : tokens) {
        auto* row = new TokenRow(site_, token, [this, token] { askToRevoke(token); });
        rowsLayout_->addWidget(row);
        // Shown now, not on the layout's next turn, so the list reads as it shows.
        row->show();
        rows_.push_back(row);
    }
}

void CollaboratorsView::refresh() {
    if (!context_ || !site_) return;
    const bool missing = context_->credentialsMissing();
    const bool hasToken = site_->hasSetupToken();
    missingToken_->setVisible(missing);
    noAccountToken_->setVisible(!missing && !hasToken);
    invite_->setVisible(!missing && hasToken);
    tokens_->setVisible(!missing && hasToken);

    const TokenList& list = site_->tokens();
    hiddenRow_->setVisible(std::holds_alternative<TokenList::Hidden>(list.value));
    loading_->setVisible(std::holds_alternative<TokenList::Loading>(list.value));
    const auto* failed = std::get_if<TokenList::Failed>(&list.value);
    failedRow_->setVisible(failed != nullptr);
    if (failed) failureText_->setText(qText(failed->message));
    const auto* loaded = std::get_if<TokenList::Loaded>(&list.value);
    empty_->setVisible(loaded && loaded->tokens.empty());
    rowsHolder_->setVisible(loaded && !loaded->tokens.empty());
    if (loaded) {
        rebuildRows(loaded->tokens);
    } else {
        shownTokens_.reset();
        for (TokenRow* row : rows_) delete row;
        rows_.clear();
    }
}

} // namespace Quarlo
