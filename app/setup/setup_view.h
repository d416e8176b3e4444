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
    // The height that the page shown now needs at `width` to show all its rows; 0 with none.
    int neededHeight(int width) const;

Q_SIGNALS:
    // A new page shows (`newPage`), or the page shows a new state of its stage.
    void pageChanged(bool newPage);

private:
    void showStage();

    SetupPageEnvironment environment_;
    PageSlot pages_{this};
};

} // namespace Quarlo
