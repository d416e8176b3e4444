// The choice page of the setup window: the account, the bucket with its media folder, and the
// media and page host names of the site, each row with the problem that keeps the setup from
// starting, and "Set Up Site" once the choice gives a plan.
#pragma once

#include "setup/setup_page.h"
#include "setup/site_choice.h"

#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class SetupChoiceView : public QWidget {
    Q_OBJECT
public:
    SetupChoiceView(SetupPageEnvironment environment, SiteChoice choice, QWidget* parent = nullptr);
    void setState(SiteChoice choice);
    const SiteChoice& choice() const { return choice_; }

    SetupPage* page() const { return page_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* setUpButton() const { return setUp_; }
    // A section of the rows that show now ("account", "bucket", "hostnames"), or null.
    QWidget* section(const char* name) const;

protected:
    // The page opens with the focus in its first field.
    void showEvent(QShowEvent* event) override;

private:
    void focusFirstField();
    bool focusedField_ = false;
    void fill();

    SetupPageEnvironment environment_;
    SiteChoice choice_;
    SetupPage* page_;
    QPushButton* back_;
    QPushButton* setUp_;
};

// The hint under the hostnames: both addresses once both host names are known.
QString hostnamesHint(const SiteChoice& choice);
// What the choice page says of a chosen bucket whose r2.dev access is on, before the run.
QString developmentAddressNotice(const std::string& address);

} // namespace Quarlo
