// The address rows of a published video, each with a button that copies it, and the copy
// button itself: a checkmark for a moment after each copy and an optional warning beside it.
#pragma once

#include "common/model_clock.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace Quarlo {

class ElidedLabel;

class CopyButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds checkmarkTime{1500};

    // Without `title` the button is borderless and shows only its symbol. `warning` is shown
    // in a popover after every copy.
    CopyButton(QString text, std::optional<QString> title, QString help, std::optional<QString> warning,
               ModelClock clock = ModelClock::continuous(), QWidget* parent = nullptr);

    const QString& copiedText() const { return text_; }
    bool didCopy() const { return didCopy_; }
    bool isShowingWarning() const { return popover_ && popover_->isVisible(); }
    QFrame* warningPopover() const { return popover_; }
    // Puts the text on the clipboard as plain text, alone, and shows the checkmark until the
    // time of this click is over.
    void copy();

private:
    void setDidCopy(bool didCopy);
    void showWarning();

    QString text_;
    std::optional<QString> title_;
    std::optional<QString> warning_;
    ModelClock clock_;
    bool didCopy_ = false;
    QPointer<QFrame> popover_;
};

// A labelled form row of one address: the address on one line, shortened in the middle, as a
// link or as selectable secondary text, and a button that copies it.
class VideoURLRow : public QWidget {
    Q_OBJECT
public:
    VideoURLRow(QUrl url, bool opensInBrowser, std::function<void(const QUrl&)> openURL,
                ModelClock clock = ModelClock::continuous(), QWidget* parent = nullptr);
    ElidedLabel* address() const { return address_; }
    CopyButton* copyButton() const { return copy_; }
    bool opensInBrowser() const { return opensInBrowser_; }
    // What a click on the address does: opens it when it is a link.
    void openAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QUrl url_;
    bool opensInBrowser_;
    std::function<void(const QUrl&)> openURL_;
    ElidedLabel* address_;
    CopyButton* copy_;
};

} // namespace Quarlo
