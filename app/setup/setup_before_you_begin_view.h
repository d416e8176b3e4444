// The first page of the setup window: the three things to do in the Cloudflare dashboard
// before a site can be set up, each with links to the right pages, and the ways on: to the
// Cloudflare Account API Token, or to joining a site with a setup code.
#pragma once

#include "setup/setup_page.h"

#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class SetupBeforeYouBeginView : public QWidget {
    Q_OBJECT
public:
    explicit SetupBeforeYouBeginView(SetupPageEnvironment environment, QWidget* parent = nullptr);
    SetupPage* page() const { return page_; }
    QPushButton* readyButton() const { return ready_; }
    QPushButton* joinButton() const { return join_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SetupPageEnvironment environment_;
    bool appeared_ = false;
    SetupPage* page_;
    QPushButton* ready_;
    QPushButton* join_;
};

// Makes the button the page's default one: it answers Return and Enter.
void makeDefaultButton(QPushButton* button);
// Makes the button answer Escape.
void makeCancelButton(QPushButton* button);

} // namespace Quarlo
