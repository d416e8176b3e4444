// The page of the setup model's current stage: before you begin, the token, the choice or the
// run. A change of stage replaces the page; a change within a stage gives the page its new state.
#pragma once

#include "setup/setup_page.h"
#include "widgets/page_slot.h"

#include <QPointer>
#include <QWidget>

namespace Quarlo {

class SetupView : public QWidget {
    Q_OBJECT
public:
    // `environment.setup` is the model shown.
    explicit SetupView(SetupPageEnvironment environment, QWidget* parent = nullptr);
    // The page shown now.
    QWidget* page() const { return pages_.page(); }

private:
    void showStage();

    SetupPageEnvironment environment_;
    PageSlot pages_{this};
};

} // namespace Quarlo
