// The page of a failed step: its title and message, "Start Over", "Try Again" for a failed job,
// and the job's upload log with a copy button.
#pragma once

#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class FailureView : public QWidget {
    Q_OBJECT
public:
    FailureView(PageEnvironment environment, const Failure& failure, QWidget* parent = nullptr);

    // The help text of "Try Again".
    static QString retryHelp(PublishFlow* workspace, const Failure& failure);
    // The log as shown and copied: the lines joined with line feeds.
    static QString logText(const std::vector<std::string>& entries);

    QLabel* title() const { return title_; }
    QLabel* message() const { return message_; }
    QPushButton* startOverButton() const { return startOver_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QWidget* logPanel() const { return logPanel_; }
    QPlainTextEdit* log() const { return log_; }
    QPushButton* copyLogButton() const { return copyLog_; }
    void refresh();

private:
    PageEnvironment environment_;
    Failure failure_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* startOver_;
    QPushButton* tryAgain_ = nullptr;
    QWidget* logPanel_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* copyLog_ = nullptr;
};

} // namespace Quarlo
