#include "setup/setup_run_view.h"

#include "common/dashboard.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "setup/quarlo_token_name.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_wizard_model.h"
#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"
#include "widgets/link_button.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

const QColor green(0x34, 0xA8, 0x53);
const QColor red(0xE0, 0x3A, 0x3E);

QString objectNameOf(SetupStep step) { return QStringLiteral("step-%1").arg(static_cast<int>(step)); }

template <class T>
bool holds(const SetupStatus& status) {
    return std::holds_alternative<T>(status.value);
}

} // namespace

SetupStatusSymbol::SetupStatusSymbol(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(sizeHint());
}

void SetupStatusSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2.5, 1.5, 13, 13);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.35);
    const QColor colour = kind_ == Kind::circle           ? faint
                          : kind_ == Kind::failed         ? red
                          : kind_ == Kind::needsDashboard ? orange()
                                                          : green;
    const bool filled = kind_ == Kind::done || kind_ == Kind::failed || kind_ == Kind::needsDashboard;
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        painter.setPen(QPen(colour, 1.4));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(circle);
    const QColor mark = filled ? QColor(Qt::white) : colour;
    painter.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = circle.center();
    switch (kind_) {
    case Kind::done:
    case Kind::alreadyInPlace: {
        QPainterPath check;
        check.moveTo(c + QPointF(-3.2, 0.2));
        check.lineTo(c + QPointF(-0.8, 2.6));
        check.lineTo(c + QPointF(3.4, -2.4));
        painter.drawPath(check);
        break;
    }
    case Kind::failed:
        painter.drawLine(c + QPointF(-2.6, -2.6), c + QPointF(2.6, 2.6));
        painter.drawLine(c + QPointF(-2.6, 2.6), c + QPointF(2.6, -2.6));
        break;
    case Kind::needsDashboard:
        painter.drawLine(c + QPointF(0, -3.2), c + QPointF(0, 0.8));
        painter.drawPoint(c + QPointF(0, 3.2));
        break;
    case Kind::circle: break;
    }
}

QLabel* detailText(const QString& text, bool selectable) {
    auto* label = secondaryLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* setupStatusRow(const std::string& title, const SetupStatus& status, QWidget* detail) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 1, 0, 1);
    line->setSpacing(10);
    using Kind = SetupStatusSymbol::Kind;
    QWidget* symbol = std::visit(
        Overloaded{
            [](const SetupStatus::Running&) -> QWidget* { return busyIndicator(); },
            [](const SetupStatus::Done&) -> QWidget* { return new SetupStatusSymbol(Kind::done); },
            [](const SetupStatus::AlreadyInPlace&) -> QWidget* { return new SetupStatusSymbol(Kind::alreadyInPlace); },
            [](const SetupStatus::Failed&) -> QWidget* { return new SetupStatusSymbol(Kind::failed); },
            [](const SetupStatus::NeedsDashboard&) -> QWidget* { return new SetupStatusSymbol(Kind::needsDashboard); },
            [](const auto&) -> QWidget* { return new SetupStatusSymbol(Kind::circle); }},
        status.value);
    symbol->setObjectName("statusSymbol");
    auto* frame = new QWidget;
    frame->setFixedWidth(18);
    auto* centred = new QHBoxLayout(frame);
    centred->setContentsMargins(0, 2, 0, 0);
    centred->addWidget(symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(frame, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QLabel(qText(title));
    heading->setObjectName("title");
    heading->setTextFormat(Qt::PlainText);
    if (holds<SetupStatus::ToDo>(status) || holds<SetupStatus::Pending>(status)) setSecondary(heading);
    column->addWidget(heading);
    if (detail) column->addWidget(detail);
    line->addLayout(column, 1);
    return row;
}

QString SetupRunView::introduction(const SetupRun& run) {
    if (run.isRunning) return tr("Quarlo configures your Cloudflare account. This takes a minute or two.");
    if (run.manualToken)
        return tr("Quarlo needs an R2 API Token for this computer. Make it in the dashboard, then paste it below.");
    if (!run.stepNeedingAttention()) return tr("Quarlo configures your Cloudflare account.");
    return tr("Quarlo stopped at a step that needs your attention. The steps that are done stay done.");
}

bool SetupRunView::showsActions(const SetupRun& run, SetupStep step) {
    if (run.isRunning) return false;
    if (step == SetupStep::dailyToken) return !run.manualToken;
    return true;
}

std::string SetupRunView::tokenName(const std::string& computerName) {
    return QuarloCore::QuarloTokenName::mac(computerName).description();
}

SetupRunView::SetupRunView(SetupPageEnvironment environment, SetupRun run, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), run_(std::move(run)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SetupPage(3, "gearshape.2", tr("Setting Up Your Site"), introduction(run_));
    layout->addWidget(page_);
    back_ = new QPushButton(tr("Back"));
    makeCancelButton(back_);
    page_->leading()->addWidget(back_);
    working_ = loadingRow(tr("Setting up\u2026"));
    working_->setObjectName("settingUp");
    working_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    page_->trailing()->addWidget(working_);
    connect(back_, &QPushButton::clicked, this, [this] { environment_.setup->goBack(); });
    fill();
}

void SetupRunView::setState(SetupRun run) {
    if (run == run_) return;
    run_ = std::move(run);
    fill();
}

QWidget* SetupRunView::stepRow(SetupStep step) const {
    return page_->content()->findChild<QWidget*>(objectNameOf(step));
}
QWidget* SetupRunView::manualTokenSection() const { return page_->content()->findChild<QWidget*>("manualToken"); }

void SetupRunView::fill() {
    SetupModel* setup = environment_.setup;
    page_->setIntroduction(introduction(run_));
    back_->setEnabled(setup->canGoBack());
    working_->setVisible(run_.isRunning);
    const auto openURL = environment_.openURL;
    page_->setContent([&](QVBoxLayout* column) {
        auto* steps = new FormSection;
        steps->setObjectName("steps");
        for (const auto& step : run_.steps) {
            const bool actions = showsActions(run_, step.kind);
            QWidget* detail = std::visit(
                Overloaded{[](const SetupStatus::Pending&) -> QWidget* { return nullptr; },
                           [&](const SetupStatus::Running& running) -> QWidget* {
                               if (step.kind != SetupStep::mediaHostname) return detailText(qText(running.message));
                               auto* both = new QWidget;
                               auto* lines = new QVBoxLayout(both);
                               lines->setContentsMargins(0, 0, 0, 0);
                               lines->setSpacing(4);
                               lines->addWidget(detailText(qText(running.message)));
                               lines->addWidget(detailText(tr("This can take a few minutes.")));
                               return both;
                           },
                           [&](const SetupStatus::Failed& failed) -> QWidget* {
                               auto* both = new QWidget;
                               auto* lines = new QVBoxLayout(both);
                               lines->setContentsMargins(0, 0, 0, 0);
                               lines->setSpacing(6);
                               lines->addWidget(detailText(qText(failed.message), true));
                               if (actions) {
                                   auto* retry = new QPushButton(tr("Retry"));
                                   retry->setObjectName("retry");
                                   retry->setAutoDefault(false);
                                   connect(retry, &QPushButton::clicked, this, [setup] { setup->runSetup(); });
                                   lines->addWidget(retry, 0, Qt::AlignLeft);
                               }
                               return both;
                           },
                           [&](const SetupStatus::NeedsDashboard& needs) -> QWidget* {
                               auto* both = new QWidget;
                               auto* lines = new QVBoxLayout(both);
                               lines->setContentsMargins(0, 0, 0, 0);
                               lines->setSpacing(6);
                               lines->addWidget(detailText(qText(needs.task.message), true));
                               if (actions) {
                                   auto* buttons = new QHBoxLayout;
                                   buttons->setSpacing(12);
                                   auto* link =
                                       dashboardLink(qText(needs.task.buttonTitle()), needs.task.link, openURL);
                                   link->setObjectName("dashboardLink");
                                   auto* again = new QPushButton(tr("Check Again"));
                                   again->setObjectName("checkAgain");
                                   again->setAutoDefault(false);
                                   connect(again, &QPushButton::clicked, this, [setup] { setup->runSetup(); });
                                   buttons->addWidget(link);
                                   buttons->addWidget(again);
                                   buttons->addStretch();
                                   lines->addLayout(buttons);
                               }
                               return both;
                           },
                           [](const auto& other) -> QWidget* { return detailText(qText(other.message)); }},
                step.status.value);
            QWidget* row = setupStatusRow(title(step.kind), step.status, detail);
            row->setObjectName(objectNameOf(step.kind));
            steps->addRow(row);
        }
        column->addWidget(steps);
        if (!run_.manualToken) return;

        // The R2 API token made by hand.
        const ManualTokenEntry& entry = *run_.manualToken;
        auto* manual = new FormSection(tr("Make the R2 API Token"));
        manual->setObjectName("manualToken");
        auto* guide = new QWidget;
        auto* lines = new QVBoxLayout(guide);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        const auto escaped = [](const std::string& text) {
            QString value = qText(text);
            for (const QChar special : {'\\', '*', '_', '`', '[', ']', '<', '>', '#'})
                value.replace(special, QStringLiteral("\\") + special);
            return value;
        };
        lines->addWidget(numberedLine(1, tr("Open the R2 token form. It fills in the name and the permission.")));
        lines->addWidget(
            numberedLine(2, tr("Check that the permission is \u201c%1\u201d.").arg(escaped(entry.request.permission))));
        QString bucket = qText(entry.request.bucket);
        bucket.replace(QLatin1Char('`'), QString());
        lines->addWidget(numberedLine(
            3, tr("Under \u201cSpecify buckets\u201d, choose \u201cApply to specific buckets only\u201d, then %1.")
                   .arg(QStringLiteral("`%1`").arg(bucket))));
        lines->addWidget(numberedLine(
            4,
            tr("Create the token, and copy the token value. Do not copy the Access Key ID or the Secret Access Key.")));
        manual->addRow(guide);
        auto* linkRow = new QWidget;
        auto* linkLine = new QHBoxLayout(linkRow);
        linkLine->setContentsMargins(0, 0, 0, 0);
        linkLine->addStretch();
        auto* link = dashboardLink(
            tr("Open the R2 Token Form"),
            Dashboard::r2TokenCreation(entry.request.accountID, tokenName(setup->computerName())), openURL);
        link->setObjectName("r2TokenForm");
        linkLine->addWidget(link);
        manual->addRow(linkRow);
        const bool checking = entry.status.isChecking();
        auto* field = new QLineEdit(qText(entry.text));
        field->setObjectName("manualTokenField");
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(tr("Paste the token value"));
        field->setAccessibleName(tr("R2 API Token"));
        field->setEnabled(!checking);
        connect(field, &QLineEdit::textEdited, this,
                [setup](const QString& text) { setup->setManualTokenText(text.toStdString()); });
        connect(field, &QLineEdit::returnPressed, this, [setup] { setup->useManualToken(); });
        manual->addRow(tr("R2 API Token"), field);
        auto* statusRow = new QWidget;
        auto* statusLine = new QHBoxLayout(statusRow);
        statusLine->setContentsMargins(0, 0, 0, 0);
        if (checking) {
            statusLine->addWidget(loadingRow(tr("Checking the token\u2026")), 1);
        } else if (const auto* failed = std::get_if<EntryStatus::Failed>(&entry.status.value)) {
            auto* problem = new ProblemLabel(qText(failed->message));
            problem->setObjectName("manualTokenProblem");
            statusLine->addWidget(problem, 1);
        } else {
            statusLine->addStretch();
        }
        auto* proceed = new QPushButton(tr("Continue"));
        proceed->setObjectName("continue");
        proceed->setEnabled(entry.token().has_value());
        makeDefaultButton(proceed);
        connect(proceed, &QPushButton::clicked, this, [setup] { setup->useManualToken(); });
        statusLine->addWidget(proceed, 0, Qt::AlignVCenter);
        manual->addRow(statusRow);
        column->addWidget(manual);
    });
}

} // namespace Quarlo
