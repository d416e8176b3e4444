#include "settings/page_settings_form.h"

#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/retry_row.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Quarlo {

SaveBar::Status PageSettingsForm::statusOf(const PageModel& page, PageDraft::Part part) {
    if (page.saving() == part) return SaveBar::Status::saving();
    if (!page.hasChanges(part)) return SaveBar::Status::saved();
    const bool canSave = !page.saving() && (part == PageDraft::Part::player || !page.fontRead());
    return SaveBar::Status::unsaved(canSave);
}

PageSettingsForm::PageSettingsForm(SiteSettingsContext* context, PageModel* page, PageDraft::Part part,
                                   QWidget* content, QWidget* parent)
    : QWidget(parent), context_(context), page_(page), part_(part), content_(content) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingForm(&column), 1);

    missingToken_ = new MissingTokenSection(context);
    column->addWidget(missingToken_);

    loading_ = new FormSection;
    QWidget* reading = loadingRow(tr("Quarlo reads the page settings\u2026"));
    // One line, as wide as its text.
    for (QLabel* label : reading->findChildren<QLabel*>()) label->setWordWrap(false);
    static_cast<FormSection*>(loading_)->addRow(reading);
    column->addWidget(loading_);

    readProblem_ = new FormSection;
    auto* line = new RetryRow;
    problemLabel_ = line->problem();
    tryAgain_ = line->tryAgain();
    readProblem_->addRow(line);
    footer_ = readProblem_->addFooterText(tr("Quarlo shows the settings of its last read."));
    column->addWidget(readProblem_);

    content_->setParent(nullptr);
    column->addWidget(content_);
    column->addStretch();

    QPointer<PageModel> held(page);
    saveBar_ = new SaveBar(
        statusOf(*page, part),
        [held, part] {
            if (held) held->revert(part);
        },
        [held, part] {
            if (held) held->save(part);
        });
    outer->addWidget(saveBar_);

    alert_ = new ProblemAlert(
        this, [held]() -> std::optional<ModelProblem> { return held ? held->problem() : std::nullopt; },
        [held] {
            if (held) held->clearProblem();
        },
        page);

    connect(tryAgain_, &QPushButton::clicked, this, [held] {
        if (held) held->load();
    });
    for (auto changed : {&PageModel::loadChanged, &PageModel::savedChanged, &PageModel::draftChanged,
                         &PageModel::savingChanged, &PageModel::fontReadChanged})
        connect(page, changed, this, &PageSettingsForm::refresh);
    connect(page, &PageModel::problemChanged, alert_, &ProblemAlert::refresh);
    connect(context, &SiteSettingsContext::credentialsChanged, this, &PageSettingsForm::refresh);
    connect(context, &SiteSettingsContext::settingsChanged, this, [this] {
        // A new setup of the site puts it in another bucket: read again.
        if (isVisible() && context_ && context_->settings().bucket != readBucket_) readIfPossible();
    });
    refresh();
    alert_->refresh();
}

void PageSettingsForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) readIfPossible();
}

void PageSettingsForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The read of a form that went away is cancelled; the next showing reads again.
    if (!event->spontaneous() && page_) page_->cancelViewLoad();
}

void PageSettingsForm::readIfPossible() {
    if (!context_ || !page_) return;
    readBucket_ = context_->settings().bucket;
    if (context_->credentialsMissing()) return;
    page_->loadForView();
}

void PageSettingsForm::refresh() {
    if (!page_ || !context_) return;
    const bool missing = context_->credentialsMissing();
    const PageModel::Load& load = page_->loadState();
    const bool reading = std::holds_alternative<LoadState::NotLoaded>(load.value) ||
                         std::holds_alternative<LoadState::Loading>(load.value);
    const std::optional<std::string> failure = load.failure();
    const bool hasSaved = page_->saved().has_value();
    const bool showsContent =
        !missing && (std::holds_alternative<LoadState::Loaded>(load.value) || (failure && hasSaved));

    missingToken_->setVisible(missing);
    loading_->setVisible(!missing && reading);
    readProblem_->setVisible(!missing && failure);
    if (failure) problemLabel_->text()->setText(qText(*failure));
    footer_->setVisible(failure && hasSaved);
    content_->setVisible(showsContent);
    content_->setEnabled(page_->saving() != part_);
    saveBar_->setVisible(showsContent);
    saveBar_->setStatus(statusOf(*page_, part_));
}

} // namespace Quarlo
