#include "setup/setup_token_view.h"

#include "common/dashboard.h"
#include "common/text.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_wizard_model.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/link_button.h"
#include "widgets/radio_button.h"
#include "widgets/symbols.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

QString title(DailyTokenMode mode) {
    switch (mode) {
    case DailyTokenMode::managedByQuarlo: return tr("Automatically manage R2 API Tokens (recommended)");
    case DailyTokenMode::madeByHand: return tr("Manually manage R2 API Tokens");
    }
    return {};
}

QString SetupTokenView::permissionText(TokenPermission::Scope scope, TokenPermission::Level level) {
    const QString where = scope == TokenPermission::Scope::account ? tr("Account") : tr("Zone");
    QString what;
    switch (level) {
    case TokenPermission::Level::read: what = tr("Read"); break;
    case TokenPermission::Level::edit: what = tr("Edit"); break;
    case TokenPermission::Level::purge: what = tr("Purge"); break;
    }
    return where + QStringLiteral(" \u00b7 ") + what;
}

SetupTokenView::SetupTokenView(SetupPageEnvironment environment, TokenEntry entry, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), entry_(std::move(entry)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SetupPage(1, "key", tr("Make a Cloudflare Account API Token"),
                          tr("Quarlo uses a Cloudflare Account API Token to configure your Cloudflare account. On this "
                             "computer, the keyring protects the token."));
    layout->addWidget(page_);
    back_ = new QPushButton(tr("Back"));
    makeCancelButton(back_);
    page_->leading()->addWidget(back_);
    check_ = new QPushButton(tr("Check Token"));
    makeDefaultButton(check_);
    page_->trailing()->addWidget(check_);
    connect(back_, &QPushButton::clicked, this, [this] { environment_.setup->goBack(); });
    connect(check_, &QPushButton::clicked, this, [this] { environment_.setup->checkToken(); });
    build();
    showEntry();
}

void SetupTokenView::setState(TokenEntry entry) {
    if (entry == entry_) return;
    entry_ = std::move(entry);
    showEntry();
}

void SetupTokenView::setShowsPermissions(bool shows) {
    if (shows == showsPermissions_) return;
    showsPermissions_ = shows;
    showEntry();
}

QPushButton* SetupTokenView::useStoredButton() const { return entry_.hasStoredToken ? use_ : nullptr; }

// The rows are made once; each change of the entry updates them in place, so that the field
// being typed into keeps its focus, its text and its cursor.
void SetupTokenView::build() {
    SetupModel* setup = environment_.setup;
    page_->setContent([&](QVBoxLayout* column) {
        // The page's sections stand a little closer than on the other pages, so that each state
        // of the page fits the window without scrolling.
        column->setContentsMargins(20, 8, 20, 8);
        column->setSpacing(10);
        // How each computer's R2 API token is managed.
        auto* modes = new FormSection(tr("R2 API Tokens"));
        choices_ = new QWidget;
        auto* radios = new QVBoxLayout(choices_);
        radios->setContentsMargins(0, 0, 0, 0);
        radios->setSpacing(4);
        for (const DailyTokenMode mode : allDailyTokenModes()) {
            auto* radio = new RadioButton(title(mode), mode == entry_.mode, [this, mode] { chooseMode(mode); });
            radio->setObjectName(mode == DailyTokenMode::managedByQuarlo ? "managedByQuarlo" : "madeByHand");
            radios->addWidget(radio);
            radios_.push_back({mode, radio});
        }
        modes->addRow(choices_);
        modes->addRow(secondaryLabel(tr("Quarlo can automatically create the required API tokens for R2. However, it "
                                        "requires extra permissions. Advanced users may wish to manually manage R2 API "
                                        "Tokens.")));
        modes->addFooterText(tr("Each computer publishes with its own R2 API Token. That token can only read and write "
                                "the files in your bucket."));
        column->addWidget(modes);

        // The dashboard's form and what to do in it.
        auto* make = new FormSection(tr("Make the Token"));
        auto* steps = new QWidget;
        auto* lines = new QVBoxLayout(steps);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(new QLabel(tr("Open the token form, then:")));
        lines->addWidget(numberedLine(1, tr("If the dashboard asks for an account, choose your account.")));
        lines->addWidget(
            numberedLine(2, tr("Change All Domains to Specified Domains, and choose the domain you want to use.")));
        lines->addWidget(numberedLine(3, tr("Select **Review token**, then **Create token**.")));
        lines->addWidget(numberedLine(4, tr("Copy **Your API Token**, and paste it below.")));
        make->addRow(steps);
        disclosure_ = new QPushButton(tr("Permissions in the form"));
        disclosure_->setObjectName("permissionsDisclosure");
        disclosure_->setFlat(true);
        disclosure_->setAutoDefault(false);
        disclosure_->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0px;"));
        disclosure_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(disclosure_, &QPushButton::clicked, this, [this] { setShowsPermissions(!showsPermissions_); });
        // The disclosure and the button that opens the form share a line, so that the field
        // below shows in the window as it opens.
        auto* openRow = new QWidget;
        openLine_ = new QHBoxLayout(openRow);
        openLine_->setContentsMargins(0, 0, 0, 0);
        openLine_->addWidget(disclosure_, 1);
        make->addRow(openRow);
        permissions_ = new QWidget;
        permissions_->setObjectName("permissions");
        auto* rows = new QFormLayout(permissions_);
        rows->setContentsMargins(20, 0, 0, 0);
        rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        make->addRow(permissions_);
        column->addWidget(make);

        // The field for the token, and the token of an earlier setup.
        paste_ = new FormSection(tr("Paste the Token"));
        field_ = new QLineEdit(qText(entry_.text));
        field_->setObjectName("tokenField");
        field_->setEchoMode(QLineEdit::Password);
        field_->setPlaceholderText(tr("Paste the token"));
        field_->setAccessibleName(tr("Your API Token"));
        connect(field_, &QLineEdit::textEdited, this,
                [setup](const QString& text) { setup->setTokenText(text.toStdString()); });
        connect(field_, &QLineEdit::returnPressed, this, [setup] { setup->checkToken(); });
        // The token of an earlier setup is offered beside the field, and said so under it, where
        // the line has the section's width.
        auto* fieldRow = new QWidget;
        auto* row = new QHBoxLayout(fieldRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(field_, 1);
        use_ = new QPushButton(symbolIcon("touchid"), tr("Use It"));
        use_->setObjectName("useStored");
        use_->setAutoDefault(false);
        connect(use_, &QPushButton::clicked, this, [setup] { setup->useStoredToken(); });
        row->addWidget(use_);
        paste_->addRow(tr("Your API Token"), fieldRow);
        if (auto* label = qobject_cast<QLabel*>(paste_->form()->labelForField(fieldRow))) label->setBuddy(field_);
        stored_ = paste_->addFooterText(tr("This computer has a Cloudflare Account API Token from an earlier setup."));
        column->addWidget(paste_);
    });
}

void SetupTokenView::chooseMode(DailyTokenMode mode) {
    const TokenEntry* current = environment_.setup->stage().tokenEntry();
    if (!current) return;
    TokenEntry changed = *current;
    changed.mode = mode;
    environment_.setup->setStage(SetupModel::Stage::token(std::move(changed)));
}

void SetupTokenView::showEntry() {
    check_->setEnabled(entry_.canCheck());
    const bool checking = entry_.status.isChecking();

    for (const auto& [mode, radio] : radios_) {
        const DailyTokenMode each = mode;
        radio->update(title(mode), mode == entry_.mode, [this, each] { chooseMode(each); });
    }
    choices_->setEnabled(!checking);

    // The permissions and the form's address follow the mode.
    disclosure_->setIcon(symbolIcon(showsPermissions_ ? "chevron.down" : "chevron.right"));
    if (!shownMode_ || *shownMode_ != entry_.mode) {
        shownMode_ = entry_.mode;
        auto* rows = static_cast<QFormLayout*>(permissions_->layout());
        while (rows->rowCount() > 0) rows->removeRow(0);
        for (const auto& permission : Dashboard::permissions(entry_.mode)) {
            auto* level = secondaryLabel(permissionText(permission.scope, permission.level), false);
            level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            rows->addRow(qText(permission.group), level);
        }
        // Added to a shown page, the rows show at once, not on the next turn of the event loop.
        for (QWidget* row : permissions_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) row->show();
        const bool hadFocus = open_ && open_->hasFocus();
        // The link only opens an address: nothing of it is calling while the mode changes.
        delete open_;
        open_ = dashboardLink(tr("Open the Token Form"), Dashboard::accountTokenTemplate(entry_.mode),
                              environment_.openURL);
        open_->setObjectName("openTokenForm");
        open_->setToolTip(tr("Open the Cloudflare dashboard with the name and the permissions filled in"));
        openLine_->addWidget(open_);
        // Made after the page's Tab chain was ordered, the button takes its place in it beside
        // the disclosure, not at the chain's end.
        QWidget::setTabOrder(disclosure_, open_);
        open_->show();
        if (hadFocus) open_->setFocus();
    }
    permissions_->setVisible(showsPermissions_);

    // The field shows the entry's text; what the user types is the entry's text already.
    const QString text = qText(entry_.text);
    if (field_->text() != text) field_->setText(text);
    field_->setEnabled(!checking);
    // The check takes the field and its button away for its length, and the focus moves on to
    // Back: a check that failed gives it back to the field, where the token is mended.
    const bool checkFailed =
        wasChecking_ && !checking && std::holds_alternative<EntryStatus::Failed>(entry_.status.value);
    wasChecking_ = checking;
    if (checkFailed) {
        const QWidget* focus = window()->focusWidget();
        if (!focus || focus == back_ || !focus->isEnabled() || !isAncestorOf(focus))
            field_->setFocus(Qt::OtherFocusReason);
    }
    stored_->setVisible(entry_.hasStoredToken);
    use_->setVisible(entry_.hasStoredToken);
    use_->setEnabled(!checking);

    // The footer: a problem of the pasted text, the check that runs, or its failure.
    QString footerText;
    enum class Footer { none, userToken, notToken, checking, failed } kind = Footer::none;
    const auto problem = TokenEntry::pasteProblem(entry_.text);
    if (problem == TokenEntry::PasteProblem::userAPIToken) {
        kind = Footer::userToken;
    } else if (problem == TokenEntry::PasteProblem::notAToken) {
        kind = Footer::notToken;
    } else if (checking) {
        kind = Footer::checking;
    } else if (const auto* failed = std::get_if<EntryStatus::Failed>(&entry_.status.value)) {
        kind = Footer::failed;
        footerText = qText(failed->message);
    }
    const QString footerKey = QString::number(static_cast<int>(kind)) + QLatin1Char('\n') + footerText;
    if (footerKey == footerKey_) return;
    footerKey_ = footerKey;
    if (footer_) {
        // Out of the page at once, its name with it; deleted later, as a text being selected
        // may be calling.
        paste_->footer()->removeWidget(footer_);
        footer_->hide();
        footer_->setObjectName({});
        footer_->deleteLater();
        footer_ = nullptr;
    }
    switch (kind) {
    case Footer::none: break;
    case Footer::userToken:
        footer_ = secondaryLabel(tr("This is a user API token. Quarlo needs a Cloudflare Account API Token. Select "
                                    "Open the Token Form, and make the token there."));
        break;
    case Footer::notToken: {
        auto* label = secondaryLabel(
            tr("This is not the token. On the Cloudflare page, copy the value of **Your API Token**. It starts "
               "with \u201c%1\u201d.")
                .arg(qText(std::string(accountTokenPrefix)).replace(QLatin1Char('_'), QStringLiteral("\\_"))));
        label->setTextFormat(Qt::MarkdownText);
        footer_ = label;
        break;
    }
    case Footer::checking: footer_ = loadingRow(tr("Checking the token\u2026")); break;
    case Footer::failed: {
        // A failure to check the token is a problem to see, not a hint.
        auto* problem = new ProblemLabel(footerText);
        problem->text()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        footer_ = problem;
        break;
    }
    }
    if (footer_) {
        footer_->setObjectName("pasteFooter");
        paste_->footer()->addWidget(footer_);
        footer_->show();
        // What is said about the token shows under the field, scrolled into the window.
        QTimer::singleShot(0, footer_,
                           [footer = footer_, form = page_->form()] { form->ensureWidgetVisible(footer, 0, 12); });
    }
}

void SetupTokenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { takeFirstFocus(this); });
}

} // namespace Quarlo
