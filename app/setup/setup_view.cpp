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
        if (auto* token = pages_.as<SetupTokenView>())
            token->setState(*stage.tokenEntry());
        else if (auto* choice = pages_.as<SetupChoiceView>())
            choice->setState(*stage.choice());
        else if (auto* run = pages_.as<SetupRunView>())
            run->setState(*stage.setupRun());
        Q_EMIT pageChanged(false);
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
    if (auto* frame = page->findChild<SetupPage*>())
        connect(frame, &SetupPage::rowsChanged, this, [this] { Q_EMIT pageChanged(false); });
    Q_EMIT pageChanged(true);
}

int SetupView::neededHeight(int width) const {
    const auto* shown = page() ? page()->findChild<SetupPage*>() : nullptr;
    return shown ? shown->neededHeight(width) : 0;
}

} // namespace Quarlo
