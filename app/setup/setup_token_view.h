// The token page of the setup window: how each computer's R2 API token is managed, the
// dashboard's prefilled form for a new Cloudflare Account API Token with its instructions, the
// field for the token and its check, or the reuse of the token kept from an earlier setup.
#pragma once

#include "setup/setup_page.h"
#include "setup/setup_wizard_state.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;

namespace Quarlo {

class FormSection;
class RadioButton;

class SetupTokenView : public QWidget {
    Q_OBJECT
public:
    SetupTokenView(SetupPageEnvironment environment, TokenEntry entry, QWidget* parent = nullptr);
    void setState(TokenEntry entry);
    const TokenEntry& entry() const { return entry_; }
    bool showsPermissions() const { return showsPermissions_; }
    void setShowsPermissions(bool shows);

    SetupPage* page() const { return page_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* checkButton() const { return check_; }
    // In the rows that show now.
    QLineEdit* tokenField() const { return field_; }
    QPushButton* useStoredButton() const;
    // The footer of "Paste the Token", or null when it shows nothing.
    QWidget* pasteFooter() const { return footer_; }

    // "Account · Edit" and the like.
    static QString permissionText(TokenPermission::Scope scope, TokenPermission::Level level);

protected:
    // The page opens with the focus in its first field.
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showEntry();
    void chooseMode(DailyTokenMode mode);

    SetupPageEnvironment environment_;
    TokenEntry entry_;
    bool showsPermissions_ = false;
    SetupPage* page_;
    QPushButton* back_;
    QPushButton* check_;
    QWidget* choices_ = nullptr;
    std::vector<std::pair<DailyTokenMode, RadioButton*>> radios_;
    QPushButton* disclosure_ = nullptr;
    QWidget* permissions_ = nullptr;
    QHBoxLayout* openLine_ = nullptr;
    QPushButton* open_ = nullptr;
    std::optional<DailyTokenMode> shownMode_;
    FormSection* paste_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* stored_ = nullptr;
    QPushButton* use_ = nullptr;
    QWidget* footer_ = nullptr;
    QString footerKey_;
    // Whether the entry shown last was being checked.
    bool wasChecking_ = false;
};

// "Automatically manage R2 API Tokens (recommended)", "Manually manage R2 API Tokens".
QString title(DailyTokenMode mode);

} // namespace Quarlo
