#include "setup/setup_view.h"

#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_choice_view.h"
#include "setup/setup_run_view.h"
#include "setup/setup_token_view.h"
#include "setup/setup_wizard_model.h"

#include <QVBoxLayout>

namespace Quarlo {

SetupView::SetupView(SetupPageEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(environment_.setup, &SetupModel::stageChanged, this, &SetupView::showStage);
    showStage();
}

void SetupView::showStage() {
    const SetupModel::Stage& stage = environment_.setup->stage();
    const int index = static_cast<int>(stage.value.index());
    if (page_ && index == pageCase_) {
        if (auto* token = qobject_cast<SetupTokenView*>(page_)) return token->setState(*stage.tokenEntry());
        if (auto* choice = qobject_cast<SetupChoiceView*>(page_)) return choice->setState(*stage.choice());
        if (auto* run = qobject_cast<SetupRunView*>(page_)) return run->setState(*stage.setupRun());
        return;
    }
    QWidget* page = nullptr;
    if (const TokenEntry* entry = stage.tokenEntry()) page = new SetupTokenView(environment_, *entry);
    else if (const SiteChoice* choice = stage.choice()) page = new SetupChoiceView(environment_, *choice);
    else if (const SetupRun* run = stage.setupRun()) page = new SetupRunView(environment_, *run);
    else page = new SetupBeforeYouBeginView(environment_);
    if (page_) {
        // Out of the window at once; deleted later, as its own control may be calling.
        page_->hide();
        layout()->removeWidget(page_);
        page_->deleteLater();
    }
    page_ = page;
    pageCase_ = index;
    layout()->addWidget(page);
    page->show();
}

} // namespace Quarlo
