// The collaborators tab of a site's Site Settings window: the bucket tokens of each computer
// and invite, read only on request behind the keyring's prompt and hidden again when the pane
// goes away; the revocation of any other token after a confirmation; and the invite sheet.
#pragma once

#include "settings/invite_sheet.h"
#include "settings/site_model.h"
#include "settings/site_settings_context.h"
#include "widgets/form_section.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
#include <QMessageBox>
class QPushButton;
class QVBoxLayout;

namespace Quarlo {

class MissingTokenSection;
class ProblemAlert;

// One token of the list: its name (with the badge of this computer's token), its date, and
// "Revoke…" or the progress of its revocation.
class TokenRow : public QWidget {
    Q_OBJECT
public:
    TokenRow(SiteModel* site, QuarloToken token, std::function<void()> revoke, QWidget* parent = nullptr);
    const QuarloToken& token() const { return token_; }
    // Whether the token is this computer's own: its id is that of the site's R2 credentials.
    bool isThisComputer() const { return isThisComputer_; }
    bool isOtherSite() const { return isOtherSite_; }
    QLabel* badge() const { return badge_; }
    QLabel* date() const { return date_; }
    QPushButton* revokeButton() const { return revoke_; }
    QWidget* progress() const { return progress_; }
    void refresh();

private:
    QPointer<SiteModel> site_;
    QuarloToken token_;
    bool isThisComputer_ = false;
    bool isOtherSite_ = false;
    QLabel* badge_;
    QLabel* date_ = nullptr;
    QPushButton* revoke_;
    QWidget* progress_;
};

// "Made " and the day, abbreviated month and year of the date in the user's locale.
QString tokenDateText(std::chrono::system_clock::time_point issued);

class CollaboratorsView : public QWidget {
    Q_OBJECT
public:
    CollaboratorsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent = nullptr);

    MissingTokenSection* missingToken() const { return missingToken_; }
    FormSection* noAccountToken() const { return noAccountToken_; }
    FormSection* invite() const { return invite_; }
    QPushButton* inviteButton() const { return inviteButton_; }
    FormSection* tokens() const { return tokens_; }
    // The tokens section's content of each state of the list.
    QWidget* hiddenRow() const { return hiddenRow_; }
    QPushButton* showTokensButton() const { return showTokens_; }
    QWidget* loadingRow() const { return loading_; }
    QWidget* failedRow() const { return failedRow_; }
    QLabel* failureText() const { return failureText_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QLabel* emptyText() const { return empty_; }
    const std::vector<TokenRow*>& rows() const { return rows_; }

    InviteSheet* inviteSheet() const { return sheet_; }
    QMessageBox* confirmation() const { return confirmation_; }
    ProblemAlert* problemAlert() const { return alert_; }

    void showTokens();
    // Opens the confirmation of the token's revocation.
    void askToRevoke(const QuarloToken& token);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildRows(const std::vector<QuarloToken>& tokens);

    QPointer<SiteSettingsContext> context_;
    QPointer<SiteModel> site_;
    MissingTokenSection* missingToken_;
    FormSection* noAccountToken_;
    FormSection* invite_;
    QPushButton* inviteButton_;
    FormSection* tokens_;
    QWidget* hiddenRow_;
    QPushButton* showTokens_;
    QWidget* loading_;
    QWidget* failedRow_;
    QLabel* failureText_;
    QPushButton* tryAgain_;
    QLabel* empty_;
    QWidget* rowsHolder_;
    QVBoxLayout* rowsLayout_;
    std::vector<TokenRow*> rows_;
    std::optional<std::vector<QuarloToken>> shownTokens_;
    QPointer<InviteSheet> sheet_;
    QPointer<QMessageBox> confirmation_;
    ProblemAlert* alert_;
};

} // namespace Quarlo
