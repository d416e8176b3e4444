#include "settings/site_pane_sections.h"

#include "common/qt_executor.h"
#include "common/text.h"
#include "widgets/message_box_size.h"
#include "widgets/retry_row.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Quarlo {

void runToEnd(Async<void> operation) {
    QuarloCore::spawn<void>(std::move(operation), {}, boost::asio::any_io_executor(mainExecutor()));
}

MissingTokenSection::MissingTokenSection(SiteSettingsContext* context, QWidget* parent) : FormSection({}, parent) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    column->addWidget(symbolLabel("key", 32, palette().color(QPalette::PlaceholderText)), 0, Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Set Up This Site Again"));
    setFontSize(headline, 15, true);
    column->addWidget(headline, 0, Qt::AlignHCenter);
    auto* message = secondaryLabel(tr("Quarlo cannot find the R2 API Token of this site in the keyring."));
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    setUp_ = new QPushButton(tr("Set Up Again\u2026"));
    column->addWidget(setUp_, 0, Qt::AlignHCenter);
    addRow(box);
    QPointer<SiteSettingsContext> held(context);
    connect(setUp_, &QPushButton::clicked, this, [held] {
        if (!held) return;
        if (held->setUpAgain) held->setUpAgain();
        if (held->openWindow) held->openWindow(WindowID::setup);
    });
}

SaveBar::Status SiteSaveBar::statusOf(const SiteModel& site, SiteModel::Draft::Part part) {
    if (site.saving() == part) return Status::saving();
    if (site.hasChanges(part)) return Status::unsaved(site.canSave(part));
    return Status::saved();
}

SiteSaveBar::SiteSaveBar(SiteModel* site, SiteModel::Draft::Part part, std::function<void()> save, QWidget* parent)
    : SaveBar(
          statusOf(*site, part),
          [site = QPointer<SiteModel>(site), part] {
              if (site) site->revert(part);
          },
          std::move(save), parent),
      site_(site), part_(part) {
    for (auto changed : {&SiteModel::savingChanged, &SiteModel::draftChanged, &SiteModel::savedChanged})
        connect(site, changed, this, &SiteSaveBar::refresh);
}

void SiteSaveBar::refresh() {
    if (site_) setStatus(statusOf(*site_, part_));
}

SiteReadProblemSection::SiteReadProblemSection(SiteModel* site, QWidget* parent)
    : FormSection({}, parent), site_(site) {
    auto* line = new RetryRow;
    problem_ = line->problem();
    tryAgain_ = line->tryAgain();
    addRow(line);
    addFooterText(tr("Quarlo shows the settings that it stored on this computer."));
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (site_) runToEnd(site_->read());
    });
    connect(site, &SiteModel::siteReadChanged, this, &SiteReadProblemSection::refresh);
    refresh();
}

void SiteReadProblemSection::refresh() {
    const auto* failed = site_ ? std::get_if<SiteModel::SiteRead::Failed>(&site_->siteRead().value) : nullptr;
    if (failed) problem_->text()->setText(qText(failed->message));
    setVisible(failed != nullptr);
}

namespace {

// The box that the alerts of one `sharedBy` share, kept by it.
class SharedProblemAlert : public QObject {
public:
    explicit SharedProblemAlert(QObject* sharedBy) : QObject(sharedBy) {}
    std::shared_ptr<ProblemAlert::Shown> shown = std::make_shared<ProblemAlert::Shown>();
};

std::shared_ptr<ProblemAlert::Shown> sharedAlertOf(QObject* sharedBy) {
    if (!sharedBy) return std::make_shared<ProblemAlert::Shown>();
    for (QObject* child : sharedBy->children())
        if (auto* shared = dynamic_cast<SharedProblemAlert*>(child)) return shared->shown;
    return (new SharedProblemAlert(sharedBy))->shown;
}

} // namespace

ProblemAlert::ProblemAlert(QWidget* pane, Current current, Clear clear, QObject* sharedBy)
    : QObject(pane), pane_(pane), current_(std::move(current)), clear_(std::move(clear)),
      shown_(sharedAlertOf(sharedBy)) {}

void ProblemAlert::refresh() {
    const std::optional<ModelProblem> problem = current_();
    Shown& shown = *shown_;
    if (!problem) {
        shown.id.reset();
        if (shown.box) shown.box->close();
        return;
    }
    if (shown.box && shown.id == problem->id) return;
    shown.id = problem->id;
    if (shown.box) {
        // The newer problem takes the place of the one shown.
        shown.box->setText(qText(problem->title));
        shown.box->setInformativeText(qText(problem->message));
        return;
    }
    QMessageBox* box = settingsAlert(QMessageBox::Warning, qText(problem->title), qText(problem->message), pane_);
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // The box outlives the pane that opened it, which may go while it shows.
    connect(box, &QDialog::finished, box, [shown = shown_, current = current_, clear = clear_] {
        shown->box = nullptr;
        shown->id.reset();
        if (current()) clear();
    });
    shown.box = box;
    box->open();
    ok->setFocus(Qt::OtherFocusReason);
}

SiteSaveProblemAlert::SiteSaveProblemAlert(SiteModel* site, QWidget* pane)
    : ProblemAlert(
          pane,
          [site = QPointer<SiteModel>(site)]() -> std::optional<ModelProblem> {
              return site ? site->saveProblem() : std::nullopt;
          },
          [site = QPointer<SiteModel>(site)] {
              if (site) site->setSaveProblem(std::nullopt);
          },
          site) {
    connect(site, &SiteModel::saveProblemChanged, this, &SiteSaveProblemAlert::refresh);
    refresh();
}

QMessageBox* settingsAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent ? parent->window() : nullptr);
    box->setInformativeText(message);
    // Shown verbatim: a message may hold "<" (a pasted element), which rich text would eat.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    sizeToText(box);
    return box;
}

} // namespace Quarlo
