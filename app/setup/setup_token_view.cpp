#include "setup/setup_token_view.h"

#include "common/dashboard.h"
#include "common/text.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_wizard_model.h"
#include "widgets/form_section.h"
#include "widgets/radio_button.h"
#include "widgets/symbols.h"

#include <QFormLayout>
#include <QHBoxLayout>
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
    fill();
}

void SetupTokenView::setState(TokenEntry entry) {
    if (entry == entry_) return;
    entry_ = std::move(entry);
    fill();
}

void SetupTokenView::setShowsPermissions(bool shows) {
    if (shows == showsPermissions_) return;
    showsPermissions_ = shows;
    fill();
}

QLineEdit* SetupTokenView::tokenField() const { return page_->content()->findChild<QLineEdit*>("tokenField"); }
QPushButton* SetupTokenView::useStoredButton() const { return page_->content()->findChild<QPushButton*>("useStored"); }
QWidget* SetupTokenView::pasteFooter() const { return page_->content()->findChild<QWidget*>("pasteFooter"); }

void SetupTokenView::fill() {
    check_->setEnabled(entry_.canCheck());
    const bool checking = entry_.status.isChecking();
    SetupModel* setup = environment_.setup;
    page_->setContent([&](QVBoxLayout* column) {
        // How each computer's R2 API token is managed.
        auto* modes = new FormSection(tr("R2 API Tokens"));
        auto* choices = new QWidget;
        auto* radios = new QVBoxLayout(choices);
        radios->setContentsMargins(0, 0, 0, 0);
        radios->setSpacing(8);
        for (const DailyTokenMode mode : allDailyTokenModes()) {
            auto* radio = new RadioButton(title(mode), mode == entry_.mode, [setup, mode] {
                const TokenEntry* current = setup->stage().tokenEntry();
                if (!current) return;
                TokenEntry changed = *current;
                changed.mode = mode;
                setup->setStage(SetupModel::Stage::token(std::move(changed)));
            });
            radio->setObjectName(mode == DailyTokenMode::managedByQuarlo ? "managedByQuarlo" : "madeByHand");
            radios->addWidget(radio);
        }
        choices->setEnabled(!checking);
        modes->addRow(choices);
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
        lines->setSpacing(6);
        lines->addWidget(new QLabel(tr("Open the token form, then:")));
        lines->addWidget(numberedLine(1, tr("If the dashboard asks for an account, choose your account.")));
        lines->addWidget(
            numberedLine(2, tr("Change All Domains to Specified Domains, and choose the domain you want to use.")));
        lines->addWidget(numberedLine(3, tr("Select **Review token**, then **Create token**.")));
        lines->addWidget(numberedLine(4, tr("Copy **Your API Token**, and paste it below.")));
        make->addRow(steps);
        auto* disclosure = new QPushButton(symbolIcon(showsPermissions_ ? "chevron.down" : "chevron.right"),
                                           tr("Permissions in the form"));
        disclosure->setObjectName("permissionsDisclosure");
        disclosure->setFlat(true);
        disclosure->setAutoDefault(false);
        disclosure->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0px;"));
        disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(disclosure, &QPushButton::clicked, this, [this] { setShowsPermissions(!showsPermissions_); });
        make->addRow(disclosure);
        if (showsPermissions_) {
            auto* list = new QWidget;
            list->setObjectName("permissions");
            auto* rows = new QFormLayout(list);
            rows->setContentsMargins(20, 0, 0, 0);
            rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            for (const auto& permission : Dashboard::permissions(entry_.mode)) {
                auto* level = secondaryLabel(permissionText(permission.scope, permission.level), false);
                level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                rows->addRow(qText(permission.group), level);
            }
            make->addRow(list);
        }
        auto* open = dashboardLink(tr("Open the Token Form"), Dashboard::accountTokenTemplate(entry_.mode),
                                   environment_.openURL);
        open->setObjectName("openTokenForm");
        open->setToolTip(tr("Open the Cloudflare dashboard with the name and the permissions filled in"));
        auto* openRow = new QWidget;
        auto* openLine = new QHBoxLayout(openRow);
        openLine->setContentsMargins(0, 0, 0, 0);
        openLine->addStretch();
        openLine->addWidget(open);
        make->addRow(openRow);
        column->addWidget(make);

        // The field for the token, and the token of an earlier setup.
        auto* paste = new FormSection(tr("Paste the Token"));
        auto* field = new QLineEdit(qText(entry_.text));
        field->setObjectName("tokenField");
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(tr("Paste the token"));
        field->setAccessibleName(tr("Your API Token"));
        field->setEnabled(!checking);
        connect(field, &QLineEdit::textEdited, this,
                [setup](const QString& text) { setup->setTokenText(text.toStdString()); });
        connect(field, &QLineEdit::returnPressed, this, [setup] { setup->checkToken(); });
        paste->addRow(tr("Your API Token"), field);
        if (entry_.hasStoredToken) {
            auto* stored = new QWidget;
            auto* row = new QHBoxLayout(stored);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(secondaryLabel(tr("This computer has a Cloudflare Account API Token from an earlier setup.")), 1);
            auto* use = new QPushButton(symbolIcon("touchid"), tr("Use It"));
            use->setObjectName("useStored");
            use->setAutoDefault(false);
            use->setEnabled(!checking);
            connect(use, &QPushButton::clicked, this, [setup] { setup->useStoredToken(); });
            row->addWidget(use);
            paste->addRow(stored);
        }
        QWidget* footer = nullptr;
        const auto problem = TokenEntry::pasteProblem(entry_.text);
        if (problem == TokenEntry::PasteProblem::userAPIToken) {
            footer = secondaryLabel(tr("This is a user API token. Quarlo needs a Cloudflare Account API Token. Select "
                                       "Open the Token Form, and make the token there."));
        } else if (problem == TokenEntry::PasteProblem::notAToken) {
            auto* label = secondaryLabel(
                tr("This is not the token. On the Cloudflare page, copy the value of **Your API Token**. It starts "
                   "with \u201c%1\u201d.")
                    .arg(qText(std::string(accountTokenPrefix)).replace(QLatin1Char('_'), QStringLiteral("\\_"))));
            label->setTextFormat(Qt::MarkdownText);
            footer = label;
        } else if (checking) {
            footer = loadingRow(tr("Checking the token\u2026"));
        } else if (const auto* failed = std::get_if<EntryStatus::Failed>(&entry_.status.value)) {
            footer = selectableText(failed->message, true);
        }
        if (footer) {
            footer->setObjectName("pasteFooter");
            paste->footer()->addWidget(footer);
        }
        column->addWidget(paste);
    });
}

} // namespace Quarlo
