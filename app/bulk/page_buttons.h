// The two small buttons of a published video's page in a batch window's row: one opens the page
// in the browser, the other copies its address and says "Copied" for a moment.
#pragma once

#include "common/model_clock.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace Quarlo {

// What the page buttons do with an address, and the clock of the "Copied" moment.
struct PageActions {
    std::function<void(const QUrl&)> openURL;
    ModelClock clock = ModelClock::continuous();
};

// Puts the address's text on the clipboard and nothing else.
void copyPageAddress(const QUrl& url);

// The "Copied" moment of one copy button: every copy sets it, and each copy's own wait of
// 1.5 s clears it, an earlier wait not cancelled by a later copy.
class CopyConfirmation : public QObject {
    Q_OBJECT
public:
    static constexpr ModelClock::Duration shownFor = std::chrono::milliseconds(1500);

    explicit CopyConfirmation(ModelClock clock, QObject* parent = nullptr);
    ~CopyConfirmation() override;
    bool didCopy() const { return didCopy_; }
    // Copies the address and shows the confirmation.
    void copy(const QUrl& url);

Q_SIGNALS:
    void didCopyChanged();

private:
    void setDidCopy(bool copied);

    ModelClock clock_;
    bool didCopy_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CopyURLButton : public QToolButton {
    Q_OBJECT
public:
    CopyURLButton(QUrl url, ModelClock clock = ModelClock::continuous(), QWidget* parent = nullptr);
    bool didCopy() const { return confirmation_->didCopy(); }

private:
    void showState();

    QUrl url_;
    CopyConfirmation* confirmation_;
};

class PageButtons : public QWidget {
    Q_OBJECT
public:
    PageButtons(QUrl url, PageActions actions, QWidget* parent = nullptr);
    QToolButton* openButton() const { return open_; }
    CopyURLButton* copyButton() const { return copy_; }

private:
    QToolButton* open_;
    CopyURLButton* copy_;
};

// The help texts of the two buttons.
QString openPageHelp(const QUrl& url);
QString copyPageHelp();
// What a row of a table that draws the two buttons says of them to a screen reader.
QString pageButtonsName();

// The two buttons as the items of a row's menu, which the keyboard opens: "Open Page" and
// "Copy Page URL" run `open` and `copy`, as the buttons do.
QMenu* pageMenu(const std::function<void()>& open, const std::function<void()>& copy, QWidget* parent);

} // namespace Quarlo
