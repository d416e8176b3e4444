// The Vimeo tab of a site's Site Settings window: whether this computer keeps a Vimeo token for
// the site, the Vimeo account when it is known, and forgetting the token.
#pragma once

#include "vimeo/vimeo_sync_model.h"
#include "widgets/form_section.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace Quarlo {

class VimeoSettingsView : public QWidget {
    Q_OBJECT
public:
    // `openVimeoSync` opens the site's Vimeo Sync window.
    VimeoSettingsView(VimeoSyncModel* sync, std::function<void()> openVimeoSync, QWidget* parent = nullptr);

    QLabel* token() const { return token_; }
    QLabel* account() const { return account_; }
    bool showsAccount() const;
    QPushButton* openButton() const { return open_; }
    QPushButton* forgetButton() const { return forget_; }
    QLabel* footer() const { return footer_; }
    // The confirmation of "Forget Token…", while it shows.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void refresh();
    void confirmForget();

    QPointer<VimeoSyncModel> sync_;
    FormSection* section_;
    QLabel* token_;
    QLabel* account_;
    QPushButton* open_;
    QPushButton* forget_;
    QLabel* footer_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Quarlo
