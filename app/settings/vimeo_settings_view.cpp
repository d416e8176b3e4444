#include "settings/vimeo_settings_view.h"

#include "common/text.h"
#include "settings/site_pane_sections.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Quarlo {

using Phase = VimeoSyncModel::Phase;

VimeoSettingsView::VimeoSettingsView(VimeoSyncModel* sync, std::function<void()> openVimeoSync, QWidget* parent)
    : QWidget(parent), sync_(sync) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column));
    section_ = new FormSection(tr("Vimeo Sync"));
    token_ = new QLabel;
    section_->addRow(tr("Vimeo token"), token_);
    account_ = new QLabel;
    account_->setTextFormat(Qt::PlainText);
    account_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section_->addRow(tr("Account"), account_);
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    open_ = new QPushButton(tr("Open Vimeo Sync"));
    forget_ = new QPushButton(tr("Forget Token\u2026"));
    row->addWidget(open_);
    row->addWidget(forget_);
    section_->addRow(buttons);
    footer_ = section_->addFooterText(QString());
    column->addWidget(section_);
    column->addStretch();

    connect(open_, &QPushButton::clicked, this, [openVimeoSync = std::move(openVimeoSync)] {
        if (openVimeoSync) openVimeoSync();
    });
    connect(forget_, &QPushButton::clicked, this, &VimeoSettingsView::confirmForget);
    connect(sync, &VimeoSyncModel::phaseChanged, this, &VimeoSettingsView::refresh);
    refresh();
}

bool VimeoSettingsView::showsAccount() const { return sync_ && sync_->phase().plan(); }

void VimeoSettingsView::refresh() {
    if (!sync_) return;
    const Phase& phase = sync_->phase();
    const bool needsToken = phase.is<Phase::NeedsToken>();
    token_->setText(needsToken ? tr("None") : tr("In the keyring of this computer"));
    const VimeoPlan* plan = phase.plan();
    if (plan) account_->setText(qText(plan->accountName));
    // The account's row goes with its label.
    section_->form()->setRowVisible(account_, plan != nullptr);
    open_->setVisible(needsToken);
    forget_->setVisible(!needsToken);
    forget_->setEnabled(!phase.isRunning());
    footer_->setText(phase.isRunning() ? tr("A sync is running. You can forget the token when it ends.")
                     : needsToken      ? tr("The Vimeo Sync window asks for a token, and shows the steps to make one.")
                                       : tr("The Vimeo Sync window uses the token to read the videos of your Vimeo "
                                                 "account. To use a different account, forget the token, then paste a "
                                                 "new one."));
}

void VimeoSettingsView::confirmForget() {
    if (confirmation_) return;
    QMessageBox* box = settingsAlert(QMessageBox::Warning, tr("Forget the Vimeo token?"),
                                     tr("Quarlo deletes the token from this computer. The videos in your site do not "
                                        "change. To sync again, paste a token in the Vimeo Sync window."),
                                     this);
    QPushButton* forget = box->addButton(tr("Forget Token"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(forget, &QPushButton::clicked, this, [this] {
        if (sync_) sync_->forgetToken();
    });
    connect(box, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    confirmation_ = box;
    box->open();
}

} // namespace Quarlo
