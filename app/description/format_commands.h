// The Format menu: "Bold", "Italic", "Add Link…" or "Edit Link…", and "Remove Link", acting on
// the description editor that has the keyboard focus through what it publishes.
#pragma once

#include "description/description_markup.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace Quarlo {

struct TextFormatState {
    TextEmphasis emphasis; // of every selected character, or of the typing style at a caret
    bool isInLink = false;
    bool operator==(const TextFormatState&) const = default;
};

struct TextFormatCommands {
    TextFormatState state;
    std::function<void(TextEmphasis)> toggleEmphasis;
    std::function<void()> editLink;
    std::function<void()> removeLink;
};

// The focused value "textFormat": the commands of the focused description editor, or none.
class FocusedTextFormat : public QObject {
    Q_OBJECT
public:
    static FocusedTextFormat& instance();

    const std::optional<TextFormatCommands>& value() const { return value_; }
    // A publisher's commands replace the value; its none clears the value only when it was the
    // one that published it.
    void publish(const QObject* publisher, std::optional<TextFormatCommands> commands);

Q_SIGNALS:
    void changed();

private:
    const QObject* publisher_ = nullptr;
    std::optional<TextFormatCommands> value_;
    QMetaObject::Connection publisherGone_;
};

class FormatCommands : public QObject {
    Q_OBJECT
public:
    explicit FormatCommands(QObject* parent = nullptr);

    QAction* bold() const { return bold_; }
    QAction* italic() const { return italic_; }
    QAction* link() const { return link_; } // "Add Link…" or "Edit Link…"
    QAction* removeLink() const { return removeLink_; }
    // The items in menu order, the separator included.
    QList<QAction*> actions() const;
    // A "Format" menu holding the items.
    QMenu* makeMenu(QWidget* parent) const;

private:
    void refresh();

    QAction* bold_;
    QAction* italic_;
    QAction* separator_;
    QAction* link_;
    QAction* removeLink_;
};

} // namespace Quarlo
