// The run page of the setup window: the twelve setup steps with their status and latest
// message, what the run is doing, and the ways on from a stopped run: try again, open the
// dashboard page of a task and check again, go back, or paste an R2 API token made by hand.
#pragma once

#include "setup/setup_page.h"
#include "setup/setup_run.h"

#include <QPushButton>
#include <QWidget>

#include <functional>

namespace Quarlo {

// The symbol of a step's status: a faint circle, a busy indicator, a green check (filled when
// done, outlined when already in place), a red cross or an orange mark.
class SetupStatusSymbol : public QWidget {
    Q_OBJECT
public:
    enum class Kind { circle, done, alreadyInPlace, failed, needsDashboard };
    explicit SetupStatusSymbol(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QSize sizeHint() const override { return QSize(18, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
};

// A status with its symbol and title; `detail` makes the view under the title (none: nothing).
// The site check shows its steps with it too.
QWidget* setupStatusRow(const std::string& title, const SetupStatus& status, QWidget* detail);
// The small secondary text of a row, wrapping onto as many lines as it needs.
QLabel* detailText(const QString& text, bool selectable = false);

class SetupRunView : public QWidget {
    Q_OBJECT
public:
    SetupRunView(SetupPageEnvironment environment, SetupRun run, QWidget* parent = nullptr);
    void setState(SetupRun run);
    const SetupRun& run() const { return run_; }

    SetupPage* page() const { return page_; }
    QPushButton* backButton() const { return back_; }
    // The step's row in the rows that show now.
    QWidget* stepRow(SetupStep step) const;
    // The hand-made token section, or null.
    QWidget* manualTokenSection() const;

    // The introduction for the run.
    static QString introduction(const SetupRun& run);
    // Whether the step's row offers its buttons and links.
    static bool showsActions(const SetupRun& run, SetupStep step);
    // The name of this computer's R2 API token.
    static std::string tokenName(const std::string& computerName);

private:
    void fill();

    SetupPageEnvironment environment_;
    SetupRun run_;
    SetupPage* page_;
    QPushButton* back_;
    QWidget* working_;
};

} // namespace Quarlo
