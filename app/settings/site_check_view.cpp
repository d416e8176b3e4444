#include "settings/site_check_view.h"

#include "common/overloaded.h"
#include "common/text.h"
#include "settings/site_pane_sections.h"
#include "setup/setup_run_view.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/link_button.h"
#include "widgets/palette_contrast.h"
#include "widgets/symbols.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLocale>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

namespace {

QColor green() { return QColor(0x2E, 0x9E, 0x44); }

// The detail line of a row for its status.
QWidget* stepDetail(const SetupStatus& status, const std::function<void(const QUrl&)>& openURL) {
    return std::visit(
        Overloaded{
            [](const SetupStatus::Pending&) -> QWidget* { return nullptr; },
            [](const SetupStatus::Failed& failed) -> QWidget* { return detailText(qText(failed.message), true); },
            [&openURL](const SetupStatus::NeedsDashboard& needs) -> QWidget* {
                auto* box = new QWidget;
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(6);
                column->addWidget(detailText(qText(needs.task.message), true));
                QPushButton* link = dashboardLink(qText(needs.task.buttonTitle()), needs.task.link, openURL);
                column->addWidget(link, 0, Qt::AlignLeft);
                return box;
            },
            [](const auto& other) -> QWidget* { return detailText(qText(other.message)); },
        },
        status.value);
}

} // namespace

int SiteCheckView::changedCount(const SiteCheck& check) {
    int count = 0;
    for (const auto& report : check.steps) count += std::holds_alternative<SetupStatus::Done>(report.status.value);
    return count;
}

bool SiteCheckView::allInPlace(const SiteCheck& check) { return !check.problem && check.passed(); }

QString SiteCheckView::statusText(const std::optional<SiteCheck>& check, bool hasSetupToken) {
    if (!hasSetupToken) return tr("A computer with the Cloudflare Account API Token can upgrade the site.");
    if (!check) return {};
    if (check->isRunning) return tr("Upgrading\u2026");
    // A check that failed before any step had an answer (the network down) found no setting to
    // attend to: the problem section below says why.
    const auto unanswered = [](const SetupStatus& status) {
        return std::holds_alternative<SetupStatus::Pending>(status.value) ||
               std::holds_alternative<SetupStatus::Running>(status.value);
    };
    if (check->problem && unanswered(check->mediaAccess) &&
        std::all_of(check->steps.begin(), check->steps.end(),
                    [&](const SetupStepReport& report) { return unanswered(report.status); }))
        return tr("Quarlo could not check the site.");
    if (!allInPlace(*check)) return tr("A setting needs your attention.");
    const int changed = changedCount(*check);
    if (changed == 0) return tr("Each setting is in place.");
    if (changed == 1) return tr("Quarlo changed 1 setting. Each setting is now in place.");
    return tr("Quarlo changed %1 settings. Each setting is now in place.").arg(QLocale().toString(changed));
}

SiteCheckView::SiteCheckView(SiteSettingsContext* context, SiteModel* site, std::function<void()> dismiss,
                             QWidget* parent)
    : QWidget(parent), context_(context), site_(site) {
    setMinimumSize(480, 480);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column), 1);

    auto* intro = new FormSection;
    introduction_ = new QLabel(tr("An upgrade looks at each Cloudflare setting of your site, and repairs what is not "
                                  "in place. It also updates the page Worker when Quarlo has a newer one. An "
                                  "upgrade does no harm to a site with correct settings. It asks you to allow the "
                                  "use of the token."));
    introduction_->setWordWrap(true);
    intro->addRow(introduction_);
    introSection_ = intro;
    column->addWidget(intro);

    auto* steps = new FormSection;
    auto* rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    steps->addRow(rowsBox);
    stepsSection_ = steps;
    column->addWidget(steps);

    auto* problem = new FormSection;
    problem_ = new ProblemLabel(QString());
    problem->addRow(problem_);
    problemSection_ = problem;
    column->addWidget(problem);
    column->addStretch();

    // The bar: a divider, then the status line and the buttons, 12 points in.
    auto* bar = new QWidget;
    bar->setAutoFillBackground(true);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(divider());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    barColumn->addLayout(row);
    upgrading_ = loadingRow(tr("Upgrading\u2026"));
    row->addWidget(upgrading_);
    statusBox_ = new QWidget;
    auto* statusRow = new QHBoxLayout(statusBox_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusSymbol_ = new QLabel;
    statusRow->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
    status_ = new QLabel;
    status_->setWordWrap(true);
    statusRow->addWidget(status_, 1, Qt::AlignVCenter);
    row->addWidget(statusBox_, 1);
    // While no status shows, the buttons keep their width at the end of the row.
    row->addStretch(0);
    upgrade_ = new QPushButton(tr("Upgrade"));
    tryAgain_ = new QPushButton(tr("Try Again"));
    done_ = new QPushButton(tr("Done"));
    row->addWidget(upgrade_);
    row->addWidget(tryAgain_);
    row->addWidget(done_);
    outer->addWidget(bar);

    // Return presses the default button while it is shown and enabled.
    for (QPushButton* button : {upgrade_, done_})
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), button);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        }
    connect(upgrade_, &QPushButton::clicked, this, &SiteCheckView::startCheck);
    connect(tryAgain_, &QPushButton::clicked, this, &SiteCheckView::startCheck);
    connect(done_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    connect(site, &SiteModel::siteCheckChanged, this, &SiteCheckView::refresh);
    connect(site, &SiteModel::hasSetupTokenChanged, this, &SiteCheckView::refresh);
    connect(context, &SiteSettingsContext::settingsChanged, this, [this] {
        setWindowTitle(windowTitleText());
        if (window() != this) window()->setWindowTitle(windowTitleText());
    });
    setWindowTitle(windowTitleText());
    refresh();
}

QString SiteCheckView::windowTitleText() const {
    return tr("Upgrade") + QStringLiteral(" \u2014 ") +
           (context_ ? qText(context_->settings().displayName()) : QString());
}

void SiteCheckView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this) window()->setWindowTitle(windowTitleText());
}

std::vector<QWidget*> SiteCheckView::rows() const { return rowWidgets_; }

void SiteCheckView::startCheck() {
    if (site_ && site_->hasSetupToken()) runToEnd(site_->checkSite());
}

void SiteCheckView::rebuildRows() {
    const std::optional<SiteCheck>& check = site_->siteCheck();
    if (check == shown_) return;
    shown_ = check;
    for (QWidget* row : rowWidgets_) {
        row->hide();
        row->deleteLater();
    }
    rowWidgets_.clear();
    if (!check) return;
    const auto openURL = [context = context_](const QUrl& url) {
        if (context && context->openURL)
            context->openURL(url);
        else
            QDesktopServices::openUrl(url);
    };
    for (const SetupStepReport& report : check->steps)
        rowWidgets_.push_back(setupStatusRow(title(report.step), report.status, stepDetail(report.status, openURL)));
    rowWidgets_.push_back(setupStatusRow(modelText("Player access to the media hostname"), check->mediaAccess,
                                         stepDetail(check->mediaAccess, openURL)));
    for (QWidget* row : rowWidgets_) {
        rows_->addWidget(row);
        row->show();
    }
}

void SiteCheckView::refresh() {
    if (!site_) return;
    rebuildRows();
    const std::optional<SiteCheck>& check = site_->siteCheck();
    const bool hasToken = site_->hasSetupToken();
    introSection_->setVisible(!check);
    stepsSection_->setVisible(check.has_value());
    problemSection_->setVisible(check && check->problem);
    if (check && check->problem) problem_->text()->setText(qText(*check->problem));

    const bool running = check && check->isRunning;
    const QString text = statusText(check, hasToken);
    upgrading_->setVisible(hasToken && running);
    statusBox_->setVisible(!text.isEmpty() && !(hasToken && running));
    status_->setText(text);
    QPalette palette = status_->palette();
    QString symbol;
    if (!hasToken) {
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    } else if (check && !running) {
        const bool inPlace = allInPlace(*check);
        symbol = inPlace ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
        palette.setColor(QPalette::WindowText, readableTextColor(inPlace ? green() : orange(), palette));
        static_cast<QLabel*>(statusSymbol_)->setPixmap(symbolPixmap(symbol, 14, inPlace ? green() : orange()));
    }
    statusSymbol_->setVisible(!symbol.isEmpty());
    status_->setPalette(palette);

    upgrade_->setVisible(!check);
    upgrade_->setEnabled(hasToken);
    tryAgain_->setVisible(check && !running && !allInPlace(*check));
    tryAgain_->setEnabled(hasToken);
    done_->setVisible(check.has_value());
    done_->setEnabled(!running);
    upgrade_->setDefault(!check);
    done_->setDefault(check.has_value());
}

} // namespace Quarlo
