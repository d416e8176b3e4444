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
    if (pages_.shows(index)) {
        if (auto* token = pages_.as<SetupTokenView>()) return token->setState(*stage.tokenEntry());
        if (auto* choice = pages_.as<SetupChoiceView>()) return choice->setState(*stage.choice());
        if (auto* run = pages_.as<SetupRunView>()) return run->setState(*stage.setupRun());
        return;
    }
    QWidget* page = nullptr;
    if (const TokenEntry* entry = stage.tokenEntry())
        page = new SetupTokenView(environment_, *entry);
    else if (const SiteChoice* choice = stage.choice())
        page = new SetupChoiceView(environment_, *choice);
    else if (const SetupRun* run = stage.setupRun())
        page = new SetupRunView(environment_, *run);
    else
        page = new SetupBeforeYouBeginView(environment_);
    pages_.replace(page, index);
}

} // namespace Quarlo
