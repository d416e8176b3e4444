// The rich-text editor of a video's description. Whatever reaches its document (typing,
// pasting, dropping, undo) ends in one attribute scheme: the body font, bold and italic, and
// links to checked addresses, so that the text always reads back as `StyledText`. Positions are
// UTF-16 units of the document, its paragraph breaks counting one ("\n").
#pragma once

#include "description/description_markup.h"

#include <QTextCharFormat>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QMenu;

namespace Quarlo {

// The style of one run of characters.
struct CharacterStyle {
    TextEmphasis emphasis;
    std::optional<LinkAddress> link;
    bool operator==(const CharacterStyle&) const = default;

    // Read back from any character format: bold from a weight of DemiBold or more, italic from
    // the italic flag, the link from the anchor's address when it passes `LinkAddress::escaped`.
    static CharacterStyle fromFormat(const QTextCharFormat& format);
    static std::optional<LinkAddress> linkAddress(const QTextCharFormat& format);
};

// Text in the editor's styles, as it is inserted.
struct StyledSpan {
    QString text;
    CharacterStyle style;
};
using StyledSpans = std::vector<StyledSpan>;

// What a link operation acts on: the range a new or edited link covers, and the link that
// holds the selection, if any.
struct LinkTarget {
    struct Link {
        int location = 0;
        int length = 0;
        LinkAddress address;
    };
    int location = 0;
    int length = 0;
    std::optional<Link> link;
};

class StyledTextView : public QTextEdit {
    Q_OBJECT
public:
    struct KeyCommand {
        enum class Kind { toggleEmphasis, link };
        Kind kind;
        TextEmphasis emphasis;
        bool operator==(const KeyCommand&) const = default;
    };

    explicit StyledTextView(QWidget* parent = nullptr);

    // Called whenever the editing state may have changed; the receiver asks for it.
    std::function<void()> onStateChange;
    // Called when the user asks to add or edit a link (Ctrl+K, the context menu).
    std::function<void()> onLinkRequest;
    // Opens a link; the desktop's browser or mail program by default.
    std::function<void(const QUrl&)> openLink;

    // True while the view holds the keyboard focus.
    bool hasEditorFocus() const { return hasFocus_; }

    void setStyledText(const StyledText& text);
    StyledText styledText() const;
    // The document's text, paragraph breaks as "\n".
    QString plainText() const;

    int fittingHeight(int width) const;
    static int measuredHeight(const QString& text, const QFont& font, int width, qreal padding);

    TextEmphasis selectionEmphasis() const;
    LinkTarget linkTarget() const;
    std::pair<QString, std::optional<LinkAddress>> linkUnderSelection() const;
    std::optional<LinkTarget::Link> linkAt(int index) const;

    void toggleEmphasis(TextEmphasis emphasis);
    void applyLink(const QString& text, const LinkAddress& address);
    void removeLink();

    // The name of the step that Undo takes back ("Bold", "Add Link", …), or "" for typing.
    QString undoActionName() const;

    // The context menu at a point of the viewport, with the link items over a link.
    QMenu* contextMenuAt(const QPoint& viewportPosition);
    // The index of the character under a point of the viewport, or -1.
    int characterIndexAt(const QPoint& viewportPosition) const;

    static std::optional<KeyCommand> keyCommand(const QKeyEvent* event);
    static QString actionName(TextEmphasis emphasis);
    // The range of `text` without white space at both ends (UTF-16 units), as (start, length).
    static std::pair<int, int> trimmedRange(const QString& text);
    // The line of `text` that holds `index`, without its line break, as (start, length).
    static std::pair<int, int> lineRange(const QString& text, int index);
    static bool isWhiteSpace(QChar unit);

    QTextCharFormat attributes(const CharacterStyle& style) const;

Q_SIGNALS:
    // The user changed the text (not `setStyledText`).
    void textEdited();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct Span {
        int location;
        QString text;
        QTextCharFormat format;
    };
    // The fragments of the document within [from, to), clipped, in order.
    std::vector<Span> spans(int from = 0, int to = -1) const;
    StyledSpans styledSpans(int from, int to) const;

    void stateChanged();
    bool mayChangeText() const;
    void replaceText(int location, int length, const StyledSpans& text, const QString& actionName = {});
    void setUndoActionName(const QString& name);
    void setTypingStyle(const CharacterStyle& style);
    CharacterStyle typingStyle() const;

    void textInserted(const QString& text);
    bool pasteAddressOntoSelection(const QMimeData* source);
    void readMarkupText(const QString& text, int location, int length);
    void readRichText(const QString& html, int location, int length);
    void linkWordBeforeCaret();
    void linkBareAddresses(int location, int length);
    void applyLinks(const std::vector<std::pair<std::pair<int, int>, LinkAddress>>& links);
    void convertMarkupBeforeCaret();
    void normalizeAttributes(int location, int length);
    void addLinkItems(QMenu* menu, const LinkTarget::Link& link);

    bool hasFocus_ = false;
    bool settingText_ = false;
    bool normalizing_ = false;
    std::map<int, QString> undoNames_; // by the undo count after the named step
};

} // namespace Quarlo
