// The page of a finished publish: a summary, the page and stream addresses with copy and open
// buttons, what a replacement left undone, and "Publish Another".
#pragma once

#include "publish/publish_page.h"
#include "publish/screen.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace Quarlo {

class BouncingSymbol;

// "N files · size in prefix".
QString publishedSummary(const PublishedVideo& video);
// The sentence that says which name was taken and which the video got.
QString takenNameText(const std::string& takenName, const PublishedVideo& video);

// One address with its title, detail, copy button and optional open button.
class LinkRow : public QWidget {
    Q_OBJECT
public:
    LinkRow(const QString& title, const QString& detail, const QUrl& url, bool canOpen,
            std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openButton() const { return open_; }
    QLabel* address() const { return address_; }
    bool didCopy() const { return didCopies_ > 0; }

    // How long "Copied" shows after a press.
    static constexpr int copiedMilliseconds = 1500;

private:
    void setDidCopy(bool didCopy);

    QUrl url_;
    QPushButton* copy_;
    QPushButton* open_ = nullptr;
    QLabel* address_;
    int didCopies_ = 0;
};

class PublishedView : public QWidget {
    Q_OBJECT
public:
    PublishedView(PageEnvironment environment, const PublishedState& state, QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* summary() const { return summary_; }
    // The sentence on a taken name; none when the video got the name it asked for.
    QLabel* takenName() const { return takenName_; }
    ProblemLabel* problem() const { return problem_; }
    LinkRow* pageRow() const { return page_; }
    LinkRow* hlsRow() const { return hls_; }
    LinkRow* dashRow() const { return dash_; }
    QLabel* pageFooter() const { return pageFooter_; }
    QPushButton* publishAnotherButton() const { return another_; }
    // The symbol over the title, which bounces once when the page is shown.
    BouncingSymbol* symbol() const { return symbol_; }

private:
    BouncingSymbol* symbol_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* takenName_ = nullptr;
    ProblemLabel* problem_ = nullptr;
    LinkRow* page_;
    LinkRow* hls_;
    LinkRow* dash_;
    QLabel* pageFooter_;
    QPushButton* another_;
};

} // namespace Quarlo
