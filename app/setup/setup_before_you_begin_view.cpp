#include "setup/setup_before_you_begin_view.h"

#include "common/dashboard.h"
#include "common/text.h"
#include "setup/setup_wizard_model.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/link_button.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

struct StepLink {
    QString title;
    std::string address;
};

// One numbered prerequisite: its number, title, explanation and links.
QWidget* beginStep(int number, const QString& title, const QString& detail, const std::vector<StepLink>& links,
                   const std::function<void(const QUrl&)>& openURL) {
    auto* step = new QWidget;
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    auto* digits = secondaryLabel(QString::number(number) + QLatin1Char('.'), false);
    QFont headline = digits->font();
    headline.setBold(true);
    headline.setStyleHint(QFont::Monospace);
    headline.setFamily(QStringLiteral("monospace"));
    digits->setFont(headline);
    digits->setMinimumWidth(18);
    digits->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(digits, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(secondaryLabel(detail));
    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(0, 2, 0, 0);
    linkRow->setSpacing(14);
    for (const auto& link : links) {
        // A button, whose focus shows as a button's does; it opens the page with Return or Space.
        QPushButton* button = dashboardLink(link.title, link.address, openURL);
        button->setObjectName(link.title);
        linkRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    linkRow->addStretch();
    column->addLayout(linkRow);
    row->addLayout(column, 1);
    return step;
}

} // namespace

void makeDefaultButton(QPushButton* button) {
    button->setDefault(true);
    makeReturnButton(button);
}

void makeCancelButton(QPushButton* button) {
    makeEscapeButton(button);
    button->setAutoDefault(false);
}

SetupBeforeYouBeginView::SetupBeforeYouBeginView(SetupPageEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ =
        new SetupPage(0, "shippingbox", tr("Before You Begin"),
                      tr("Quarlo keeps your videos in your own Cloudflare account. Do these steps in the Cloudflare "
                         "dashboard first. Each link opens the right page."));
    layout->addWidget(page_);
    const auto openURL = environment_.openURL;
    page_->setContent([&](QVBoxLayout* column) {
        auto* section = new FormSection;
        section->addRow(beginStep(1, tr("Make a Cloudflare account"),
                                  tr("The free plan is enough for most sites. It allows 100,000 Worker requests each "
                                     "day, and each view of a video page or an embed is one request. A busy site can "
                                     "need the Workers Paid plan."),
                                  {{tr("Sign Up"), Dashboard::signUp()}}, openURL));
        section->addRow(beginStep(
            2, tr("Put a domain on Cloudflare"),
            tr("Cloudflare Registrar is the easiest way to get one. For a company with an "
               "important domain, a separate domain for video is the safest choice. A move to "
               "Cloudflare moves all the DNS of a domain, email included."),
            {{tr("Register a Domain"), Dashboard::registerDomain()}, {tr("Add a Domain"), Dashboard::addSite()}},
            openURL));
        section->addRow(beginStep(3, tr("Turn on R2"),
                                  tr("Cloudflare asks for a payment method, even within the free tier."),
                                  {{tr("Open R2"), Dashboard::r2Overview(std::nullopt)}}, openURL));
        section->addFooterText(tr("Next, Quarlo helps you make a Cloudflare Account API Token. With the token, Quarlo "
                                  "checks these steps for you."));
        column->addWidget(section);
    });
    join_ = new QPushButton(tr("Join with a Code\u2026"));
    join_->setToolTip(tr("Join a site that a collaborator set up already"));
    join_->setAutoDefault(false);
    page_->leading()->addWidget(join_);
    ready_ = new QPushButton(tr("I\u2019m Ready"));
    makeDefaultButton(ready_);
    page_->trailing()->addWidget(ready_);
    connect(join_, &QPushButton::clicked, this, [this] {
        if (environment_.joinWithCode) environment_.joinWithCode();
    });
    connect(ready_, &QPushButton::clicked, this, [this] {
        if (environment_.setup) environment_.setup->begin();
    });
}

void SetupBeforeYouBeginView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The page's first focus is its next step, not the first link of the steps.
    ready_->setFocus(Qt::OtherFocusReason);
}

} // namespace Quarlo
