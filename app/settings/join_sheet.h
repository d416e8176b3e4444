// The "Join with a Code" window's content: the setup code that a collaborator made is pasted
// here, the application adds its site to this computer, and the site's library opens.
#pragma once

#include "platform/tasks.h"
#include "services/site_storage.h"

#include <QWidget>

#include <functional>
#include <string>
#include <variant>

class QLineEdit;
class QPushButton;

namespace Quarlo {

class ProblemLabel;

class JoinSheet : public QWidget {
    Q_OBJECT
public:
    struct Status {
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Joining {
            bool operator==(const Joining&) const = default;
        };
        std::variant<Failed, Idle, Joining> value = Idle{};
        bool operator==(const Status&) const = default;
    };

    struct Environment {
        // Adds the site of the code (as typed) to this computer; `done` gets the new site's id
        // or the failure on the main thread.
        std::function<void(std::string code, std::function<void(QuarloCore::Outcome<SiteID>)> done)> join;
        std::function<void(const SiteID&)> openLibrary;
        // Closes the window or sheet that shows the view.
        std::function<void()> dismiss;
    };

    explicit JoinSheet(Environment environment, QWidget* parent = nullptr);

    const Status& status() const { return status_; }
    bool canJoin() const;
    void startJoin();

    QLineEdit* codeField() const { return code_; }
    QPushButton* joinButton() const { return join_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* loadingRow() const { return loading_; }
    ProblemLabel* problem() const { return problem_; }

Q_SIGNALS:
    void statusChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setStatus(Status status);
    void refresh();

    Environment environment_;
    Status status_;
    QLineEdit* code_;
    QWidget* problemHolder_;
    ProblemLabel* problem_ = nullptr;
    QWidget* loading_;
    QPushButton* cancel_;
    QPushButton* join_;
};

} // namespace Quarlo
