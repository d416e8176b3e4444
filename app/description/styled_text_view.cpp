#include "description/styled_text_view.h"

#include "description/markup_match.h"
#include "library/description_text.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <cmath>

namespace Quarlo {

using namespace QuarloCore;

namespace {

std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

std::string utf8(const QString& text) { return text.toStdString(); }

constexpr qreal textMargin = 2;

const char* const openLinkTitle = QT_TRANSLATE_NOOP("StyledTextView", "Open Link");
const char* const editLinkTitle = QT_TRANSLATE_NOOP("StyledTextView", "Edit Link…");

bool hasLineBreakOrBracket(const QString& text) {
    for (const QChar unit : text)
        if (DescriptionMarkup::isLineBreak(unit.unicode()) || unit == u'[' || unit == u']') return true;
    return false;
}

StyledSpans restyled(StyledSpans spans, const std::function<void(CharacterStyle&)>& change) {
    for (auto& span : spans) change(span.style);
    return spans;
}

int length(const StyledSpans& spans) {
    int total = 0;
    for (const auto& span : spans) total += static_cast<int>(span.text.size());
    return total;
}

// The spans of a document read into the editor's styles; paragraph breaks become plain "\n".
StyledSpans documentSpans(const QTextDocument& document) {
    StyledSpans result;
    for (auto block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) result.push_back({QStringLiteral("\n"), {}});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // Attachments (images, objects) do not come along.
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter);
            result.push_back({text, CharacterStyle::fromFormat(fragment.charFormat())});
        }
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------

std::optional<LinkAddress> CharacterStyle::linkAddress(const QTextCharFormat& format) {
    const QString href = format.anchorHref();
    if (href.isEmpty()) return std::nullopt;
    return LinkAddress::escaped(utf8(href));
}

CharacterStyle CharacterStyle::fromFormat(const QTextCharFormat& format) {
    CharacterStyle style;
    if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold)
        style.emphasis.insert(TextEmphasis::bold);
    if (format.fontItalic()) style.emphasis.insert(TextEmphasis::italic);
    style.link = linkAddress(format);
    return style;
}

// ---------------------------------------------------------------------------------------

StyledTextView::StyledTextView(QWidget* parent) : QTextEdit(parent) {
    openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setAcceptRichText(true);
    setAutoFormatting(QTextEdit::AutoNone);
    setFrameShape(QFrame::NoFrame);
    // The text stands where a frameless line edit's does.
    document()->setDocumentMargin(textMargin);
    setViewportMargins(0, 0, 0, 0);
    setCurrentCharFormat(attributes({}));
    // As in the other multi-line fields of a form, Tab and Shift+Tab move to the next and the
    // previous control; the description holds no tab characters typed from the keyboard.
    setTabChangesFocus(true);

    connect(this, &QTextEdit::selectionChanged, this, [this] { stateChanged(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { stateChanged(); });
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] { stateChanged(); });
    connect(this, &QTextEdit::textChanged, this, [this] {
        stateChanged();
        if (!settingText_) Q_EMIT textEdited();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (!settingText_ && !normalizing_) normalizeAttributes(position, added);
    });
    connect(document(), &QTextDocument::undoCommandAdded, this,
            [this] { undoNames_.erase(undoNames_.lower_bound(document()->availableUndoSteps()), undoNames_.end()); });
}

QTextCharFormat StyledTextView::attributes(const CharacterStyle& style) const {
    QTextCharFormat format;
    if (style.emphasis.contains(TextEmphasis::bold)) format.setFontWeight(QFont::Bold);
    if (style.emphasis.contains(TextEmphasis::italic)) format.setFontItalic(true);
    if (style.link) {
        format.setAnchor(true);
        format.setAnchorHref(QString::fromStdString(style.link->string()));
        format.setFontUnderline(true);
        format.setForeground(palette().link());
    }
    return format;
}

void StyledTextView::stateChanged() {
    if (onStateChange) onStateChange();
}

bool StyledTextView::mayChangeText() const { return !isReadOnly(); }

// ---------------------------------------------------------------------------------------
// Content

std::vector<StyledTextView::Span> StyledTextView::spans(int from, int to) const {
    std::vector<Span> result;
    const int end = to < 0 ? INT_MAX : to;
    for (auto block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.position() >= end) break;
        if (block.position() + block.length() <= from) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const int start = std::max(from, fragment.position());
            const int stop = std::min(end, fragment.position() + fragment.length());
            if (start >= stop) continue;
            result.push_back(
                {start, fragment.text().mid(start - fragment.position(), stop - start), fragment.charFormat()});
        }
    }
    return result;
}

StyledSpans StyledTextView::styledSpans(int from, int to) const {
    StyledSpans result;
    int position = from;
    for (const auto& span : spans(from, to)) {
        // Paragraph breaks between the fragments are plain line breaks.
        for (; position < span.location; ++position) result.push_back({QStringLiteral("\n"), {}});
        result.push_back({span.text, CharacterStyle::fromFormat(span.format)});
        position = span.location + static_cast<int>(span.text.size());
    }
    for (; position < to; ++position) result.push_back({QStringLiteral("\n"), {}});
    return result;
}

QString StyledTextView::plainText() const {
    QString text;
    for (auto block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin()) text += u'\n';
        text += block.text();
    }
    return text;
}

void StyledTextView::setStyledText(const StyledText& text) {
    const auto cursor = textCursor();
    const int anchor = cursor.anchor(), position = cursor.position();
    settingText_ = true;
    document()->setUndoRedoEnabled(false);
    document()->clear();
    document()->setDocumentMargin(textMargin);
    QTextCursor insertion(document());
    for (const auto& run : text.runs)
        insertion.insertText(QString::fromStdString(run.text), attributes({run.emphasis, run.link}));
    document()->setUndoRedoEnabled(true);
    undoNames_.clear();
    const int size = static_cast<int>(plainText().size());
    QTextCursor restored(document());
    restored.setPosition(std::min(size, anchor));
    restored.setPosition(std::min(size, position), QTextCursor::KeepAnchor);
    setTextCursor(restored);
    settingText_ = false;
    if (size == 0) {
        setCurrentCharFormat(attributes({}));
        stateChanged();
    }
}

StyledText StyledTextView::styledText() const {
    StyledText text;
    for (const auto& span : documentSpans(*document()))
        text.runs.push_back({utf8(span.text), span.style.emphasis, span.style.link});
    return text.normalized();
}

int StyledTextView::fittingHeight(int width) const {
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setDocumentMargin(document()->documentMargin());
    copy->setTextWidth(std::max(width, 1));
    return static_cast<int>(std::ceil(copy->size().height()));
}

int StyledTextView::measuredHeight(const QString& text, const QFont& font, int width, qreal padding) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(padding);
    document.setPlainText(text);
    document.setTextWidth(std::max(width, 1));
    return static_cast<int>(std::ceil(document.size().height()));
}

// ---------------------------------------------------------------------------------------
// Editing state

CharacterStyle StyledTextView::typingStyle() const { return CharacterStyle::fromFormat(currentCharFormat()); }

void StyledTextView::setTypingStyle(const CharacterStyle& style) { setCurrentCharFormat(attributes(style)); }

TextEmphasis StyledTextView::selectionEmphasis() const {
    const auto cursor = textCursor();
    if (!cursor.hasSelection()) return typingStyle().emphasis;
    TextEmphasis common = TextEmphasis::bold | TextEmphasis::italic;
    for (const auto& span : spans(cursor.selectionStart(), cursor.selectionEnd()))
        common = common & CharacterStyle::fromFormat(span.format).emphasis;
    return common;
}

std::optional<LinkTarget::Link> StyledTextView::linkAt(int index) const {
    const auto all = spans();
    std::size_t at = all.size();
    for (std::size_t k = 0; k < all.size(); ++k)
        if (index >= all[k].location && index < all[k].location + static_cast<int>(all[k].text.size())) at = k;
    if (at == all.size()) return std::nullopt;
    const auto address = CharacterStyle::linkAddress(all[at].format);
    if (!address) return std::nullopt;
    const auto sameLink = [&](std::size_t k) { return CharacterStyle::linkAddress(all[k].format) == address; };
    std::size_t first = at, last = at;
    while (first > 0 && sameLink(first - 1) &&
           all[first - 1].location + static_cast<int>(all[first - 1].text.size()) == all[first].location)
        --first;
    while (last + 1 < all.size() && sameLink(last + 1) &&
           all[last].location + static_cast<int>(all[last].text.size()) == all[last + 1].location)
        ++last;
    const int start = all[first].location;
    return LinkTarget::Link{start, all[last].location + static_cast<int>(all[last].text.size()) - start, *address};
}

LinkTarget StyledTextView::linkTarget() const {
    const auto cursor = textCursor();
    const int p = cursor.selectionStart(), n = cursor.selectionEnd() - p;
    std::vector<int> candidates{p};
    if (n == 0) candidates.push_back(p - 1);
    for (const int index : candidates) {
        if (index < 0) continue;
        if (auto link = linkAt(index); link && link->location <= p && p + n <= link->location + link->length)
            return LinkTarget{link->location, link->length, link};
    }
    return LinkTarget{p, n, std::nullopt};
}

std::pair<QString, std::optional<LinkAddress>> StyledTextView::linkUnderSelection() const {
    const auto target = linkTarget();
    return {plainText().mid(target.location, target.length),
            target.link ? std::optional(target.link->address) : std::nullopt};
}

QString StyledTextView::undoActionName() const {
    const auto name = undoNames_.find(document()->availableUndoSteps());
    return name == undoNames_.end() ? QString() : name->second;
}

void StyledTextView::setUndoActionName(const QString& name) {
    if (!name.isEmpty()) undoNames_[document()->availableUndoSteps()] = name;
}

// ---------------------------------------------------------------------------------------
// Formatting

QString StyledTextView::actionName(TextEmphasis emphasis) {
    return emphasis == TextEmphasis::bold ? tr("Bold") : tr("Italic");
}

void StyledTextView::toggleEmphasis(TextEmphasis emphasis) {
    auto cursor = textCursor();
    if (!cursor.hasSelection()) {
        auto style = typingStyle();
        style.emphasis = style.emphasis ^ emphasis;
        setTypingStyle(style);
        stateChanged();
        return;
    }
    const auto runs = spans(cursor.selectionStart(), cursor.selectionEnd());
    bool allHave = true;
    for (const auto& run : runs)
        allHave = allHave && CharacterStyle::fromFormat(run.format).emphasis.contains(emphasis);
    if (!mayChangeText()) return;
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const auto& run : runs) {
        auto style = CharacterStyle::fromFormat(run.format);
        style.emphasis = allHave ? style.emphasis - emphasis : style.emphasis | emphasis;
        edit.setPosition(run.location);
        edit.setPosition(run.location + static_cast<int>(run.text.size()), QTextCursor::KeepAnchor);
        edit.setCharFormat(attributes(style));
    }
    edit.endEditBlock();
    stateChanged();
    setUndoActionName(actionName(emphasis));
}

void StyledTextView::replaceText(int location, int length, const StyledSpans& text, const QString& actionName) {
    if (!mayChangeText()) return;
    QTextCursor edit(document());
    edit.beginEditBlock();
    edit.setPosition(location);
    edit.setPosition(location + length, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    for (const auto& span : text) edit.insertText(span.text, attributes(span.style));
    const int inserted = Quarlo::length(text);
    // Restating the inserted formats ends the step with a format change, so that typing that
    // follows is a step of its own.
    int position = location;
    for (const auto& span : text) {
        edit.setPosition(position);
        position += static_cast<int>(span.text.size());
        edit.setPosition(position, QTextCursor::KeepAnchor);
        edit.setCharFormat(attributes(span.style));
    }
    edit.endEditBlock();
    QTextCursor caret(document());
    caret.setPosition(location + inserted);
    setTextCursor(caret);
    stateChanged();
    setUndoActionName(actionName);
}

void StyledTextView::normalizeAttributes(int location, int length) {
    if (length <= 0 || (textCursor().block().layout() && !textCursor().block().layout()->preeditAreaText().isEmpty()))
        return;
    std::vector<std::pair<Span, QTextCharFormat>> changes;
    for (const auto& span : spans(location, location + length)) {
        const auto scheme = attributes(CharacterStyle::fromFormat(span.format));
        if (span.format != scheme) changes.push_back({span, scheme});
    }
    if (changes.empty()) return;
    normalizing_ = true;
    QTextCursor edit(document());
    edit.joinPreviousEditBlock();
    for (const auto& [span, scheme] : changes) {
        edit.setPosition(span.location);
        edit.setPosition(span.location + static_cast<int>(span.text.size()), QTextCursor::KeepAnchor);
        edit.setCharFormat(scheme);
    }
    edit.endEditBlock();
    normalizing_ = false;
}

// ---------------------------------------------------------------------------------------
// Links

void StyledTextView::applyLink(const QString& text, const LinkAddress& address) {
    const auto target = linkTarget();
    const QString current = plainText().mid(target.location, target.length);
    StyledSpans replacement;
    if (current == text) {
        replacement = restyled(styledSpans(target.location, target.location + target.length),
                               [&](CharacterStyle& style) { style.link = address; });
    } else {
        const auto emphasis = target.length > 0
                                  ? styledSpans(target.location, target.location + 1).front().style.emphasis
                                  : typingStyle().emphasis;
        replacement = {{text, {emphasis, address}}};
    }
    // A link never begins or ends with white space.
    const auto [start, kept] = trimmedRange(text);
    StyledSpans trimmed;
    int position = 0;
    for (const auto& span : replacement) {
        const int size = static_cast<int>(span.text.size());
        const int from = std::clamp(start - position, 0, size), to = std::clamp(start + kept - position, 0, size);
        if (from > 0) trimmed.push_back({span.text.left(from), {span.style.emphasis, std::nullopt}});
        if (to > from) trimmed.push_back({span.text.mid(from, to - from), span.style});
        if (to < size) trimmed.push_back({span.text.mid(to), {span.style.emphasis, std::nullopt}});
        position += size;
    }
    replaceText(target.location, target.length, trimmed, target.link ? tr("Edit Link") : tr("Add Link"));
}

void StyledTextView::removeLink() {
    const auto target = linkTarget();
    if (!target.link || !mayChangeText()) return;
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const auto& span : spans(target.link->location, target.link->location + target.link->length)) {
        edit.setPosition(span.location);
        edit.setPosition(span.location + static_cast<int>(span.text.size()), QTextCursor::KeepAnchor);
        edit.setCharFormat(attributes({CharacterStyle::fromFormat(span.format).emphasis, std::nullopt}));
    }
    edit.endEditBlock();
    stateChanged();
    setUndoActionName(tr("Remove Link"));
    setTypingStyle({typingStyle().emphasis, std::nullopt});
    stateChanged();
}

void StyledTextView::applyLinks(const std::vector<std::pair<std::pair<int, int>, LinkAddress>>& links) {
    if (!mayChangeText()) return;
    const auto typing = currentCharFormat();
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const auto& [range, address] : links) {
        for (const auto& span : spans(range.first, range.first + range.second)) {
            edit.setPosition(span.location);
            edit.setPosition(span.location + static_cast<int>(span.text.size()), QTextCursor::KeepAnchor);
            edit.setCharFormat(attributes({CharacterStyle::fromFormat(span.format).emphasis, address}));
        }
    }
    edit.endEditBlock();
    stateChanged();
    setUndoActionName(tr("Add Link"));
    setCurrentCharFormat(typing);
    stateChanged();
}

void StyledTextView::linkBareAddresses(int location, int length) {
    if (length <= 0) return;
    const QString text = plainText();
    const auto [firstStart, firstLength] = lineRange(text, location);
    const auto [lastStart, lastLength] = lineRange(text, location + length);
    const int lineStart = std::min(firstStart, lastStart);
    const QString lines = text.mid(lineStart, std::max(firstStart + firstLength, lastStart + lastLength) - lineStart);
    std::vector<std::pair<std::pair<int, int>, LinkAddress>> links;
    for (const auto& found : DescriptionText::bareLinks(utf8(lines))) {
        const int start = lineStart + static_cast<int>(found.location);
        const int end = start + static_cast<int>(found.length);
        if (std::min(end, location + length) - std::max(start, location) <= 0) continue;
        bool linked = false;
        for (const auto& span : spans(start, end)) linked = linked || CharacterStyle::linkAddress(span.format);
        if (linked) continue;
        const QString address = text.mid(start, end - start);
        if (address.contains(u'[') || address.contains(u']')) continue;
        if (auto parsed = LinkAddress::parse(utf8(address))) links.push_back({{start, end - start}, *parsed});
    }
    if (!links.empty()) applyLinks(links);
}

void StyledTextView::linkWordBeforeCaret() {
    const auto cursor = textCursor();
    const int p = cursor.position();
    const QString text = plainText();
    if (cursor.hasSelection() || p <= 0 || !isWhiteSpace(text.at(p - 1))) return;
    int start = p - 1;
    while (start > 0 && !isWhiteSpace(text.at(start - 1))) --start;
    linkBareAddresses(start, p - 1 - start);
}

void StyledTextView::convertMarkupBeforeCaret() {
    const auto cursor = textCursor();
    const int p = cursor.position();
    if (cursor.hasSelection() || p <= 0) return;
    const QString text = plainText();
    const auto [s, size] = lineRange(text, p);
    const QString line = text.mid(s, size);
    const auto match = DescriptionMarkup::match(p - s, utf16(line));
    if (!match) return;
    const auto before = styledSpans(p - 1, p).front().style;
    const int innerStart = s + static_cast<int>(match->textRange.location);
    const auto inner = styledSpans(innerStart, innerStart + static_cast<int>(match->textRange.length));
    StyledSpans replacement;
    QString name;
    if (const auto* link = std::get_if<DescriptionMarkup::Match::Link>(&match->style)) {
        replacement = restyled(inner, [&](CharacterStyle& style) { style.link = link->address; });
        name = tr("Add Link");
    } else {
        const auto emphasis = std::get<DescriptionMarkup::Match::Emphasis>(match->style).emphasis;
        replacement = restyled(inner, [&](CharacterStyle& style) { style.emphasis = style.emphasis | emphasis; });
        name = actionName(emphasis);
    }
    replaceText(s + static_cast<int>(match->range.location), static_cast<int>(match->range.length), replacement, name);
    setTypingStyle(before);
    stateChanged();
}

void StyledTextView::textInserted(const QString& text) {
    const auto scalars = text.toUcs4();
    if (scalars.isEmpty()) return;
    const char32_t last = scalars.back();
    if (last == ')' || last == '*' || last == '_')
        convertMarkupBeforeCaret();
    else if (DescriptionMarkup::isWhitespace(last))
        linkWordBeforeCaret();
}

// ---------------------------------------------------------------------------------------
// Text helpers

bool StyledTextView::isWhiteSpace(QChar unit) {
    return !unit.isSurrogate() && DescriptionMarkup::isWhitespace(unit.unicode());
}

std::pair<int, int> StyledTextView::trimmedRange(const QString& text) {
    int start = 0;
    while (start < text.size() && isWhiteSpace(text.at(start))) ++start;
    int end = static_cast<int>(text.size());
    while (end > start && isWhiteSpace(text.at(end - 1))) --end;
    return {start, end - start};
}

std::pair<int, int> StyledTextView::lineRange(const QString& text, int index) {
    int start = std::clamp(index, 0, static_cast<int>(text.size()));
    while (start > 0 && !DescriptionMarkup::isLineBreak(text.at(start - 1).unicode())) --start;
    int end = std::clamp(index, 0, static_cast<int>(text.size()));
    while (end < text.size() && !DescriptionMarkup::isLineBreak(text.at(end).unicode())) ++end;
    return {start, end - start};
}

std::optional<StyledTextView::KeyCommand> StyledTextView::keyCommand(const QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return std::nullopt;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::ControlModifier) return std::nullopt;
    switch (event->key()) {
    case Qt::Key_B: return KeyCommand{KeyCommand::Kind::toggleEmphasis, TextEmphasis::bold};
    case Qt::Key_I: return KeyCommand{KeyCommand::Kind::toggleEmphasis, TextEmphasis::italic};
    case Qt::Key_K: return KeyCommand{KeyCommand::Kind::link, {}};
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------
// Events

bool StyledTextView::event(QEvent* event) {
    // The editor answers its own key commands before the menu's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && keyCommand(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void StyledTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    hasFocus_ = true;
    stateChanged();
}

void StyledTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    hasFocus_ = false;
    stateChanged();
}

void StyledTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Tab with Ctrl (which reaches here past the widget's own Tab handling) moves the focus
        // too, rather than typing a tab character.
        const bool backwards = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    if (const auto command = keyCommand(event)) {
        if (command->kind == KeyCommand::Kind::link) {
            if (onLinkRequest) onLinkRequest();
        } else {
            toggleEmphasis(command->emphasis);
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A line break is a new paragraph, as the markup knows only paragraphs.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
        QTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        linkWordBeforeCaret();
        return;
    }
    const int revision = document()->revision();
    const QString text = event->text();
    QTextEdit::keyPressEvent(event);
    if (document()->revision() != revision && !text.isEmpty()) textInserted(text);
}

void StyledTextView::inputMethodEvent(QInputMethodEvent* event) {
    const QString committed = event->commitString();
    QTextEdit::inputMethodEvent(event);
    if (!committed.isEmpty()) textInserted(committed);
}

int StyledTextView::characterIndexAt(const QPoint& viewportPosition) const {
    const QPointF point(viewportPosition.x() + horizontalScrollBar()->value(),
                        viewportPosition.y() + verticalScrollBar()->value());
    auto* layout = document()->documentLayout();
    for (auto block = document()->begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        if (!bounds.contains(point)) continue;
        const auto* textLayout = block.layout();
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const auto line = textLayout->lineAt(i);
            const QRectF lineRect = line.rect().translated(bounds.topLeft());
            if (point.y() < lineRect.top() || point.y() >= lineRect.bottom()) continue;
            const qreal x = point.x() - bounds.left();
            if (x < line.x() || x >= line.x() + line.naturalTextWidth()) return -1;
            const int index = line.xToCursor(x, QTextLine::CursorOnCharacter);
            return index < block.length() - 1 ? block.position() + index : -1;
        }
    }
    return -1;
}

QMenu* StyledTextView::contextMenuAt(const QPoint& viewportPosition) {
    auto* menu = createStandardContextMenu(viewportPosition);
    // The step that Undo takes back, by its name.
    if (auto* undo = menu->findChild<QAction*>(QStringLiteral("edit-undo")); undo && !undoActionName().isEmpty())
        undo->setText(tr("&Undo %1").arg(undoActionName()));
    const int index = characterIndexAt(viewportPosition);
    if (index >= 0)
        if (const auto link = linkAt(index)) addLinkItems(menu, *link);
    return menu;
}

void StyledTextView::addLinkItems(QMenu* menu, const LinkTarget::Link& link) {
    const auto existing = menu->actions();
    const bool hasEdit =
        std::any_of(existing.begin(), existing.end(), [](QAction* a) { return a->text() == tr(editLinkTitle); });
    const bool hasOpen =
        std::any_of(existing.begin(), existing.end(), [](QAction* a) { return a->text() == tr(openLinkTitle); });
    if (hasEdit && hasOpen) return;
    QTextCursor selection(document());
    selection.setPosition(link.location);
    selection.setPosition(link.location + link.length, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    QAction* top = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    if (!hasEdit) {
        auto* edit = new QAction(tr(editLinkTitle), menu);
        connect(edit, &QAction::triggered, this, [this] {
            if (onLinkRequest) onLinkRequest();
        });
        auto* separator = menu->insertSeparator(top);
        menu->insertAction(separator, edit);
        top = edit;
    }
    if (!hasOpen) {
        auto* open = new QAction(tr(openLinkTitle), menu);
        const QUrl url(QString::fromStdString(link.address.string()), QUrl::StrictMode);
        if (url.isValid()) open->setData(url);
        connect(open, &QAction::triggered, this, [this, open] {
            if (open->data().canConvert<QUrl>() && open->data().toUrl().isValid() && openLink)
                openLink(open->data().toUrl());
        });
        menu->insertAction(top, open);
    }
}

void StyledTextView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(contextMenuAt(event->pos()));
    menu->exec(event->globalPos());
}

void StyledTextView::mousePressEvent(QMouseEvent* event) {
    // A click in a link only places the caret; a Control-click opens the link.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        const int index = characterIndexAt(event->position().toPoint());
        if (const auto link = index >= 0 ? linkAt(index) : std::nullopt) {
            const QUrl url(QString::fromStdString(link->address.string()), QUrl::StrictMode);
            if (url.isValid() && openLink) openLink(url);
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Pasting and dropping

bool StyledTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasHtml() || source->hasText();
}

bool StyledTextView::pasteAddressOntoSelection(const QMimeData* source) {
    if (!source->hasText()) return false;
    const auto address = LinkAddress::bareAddress(utf8(source->text()));
    if (!address) return false;
    const auto cursor = textCursor();
    const int location = cursor.selectionStart();
    const QString selected = plainText().mid(location, cursor.selectionEnd() - location);
    const auto [start, size] = trimmedRange(selected);
    if (size == 0 || hasLineBreakOrBracket(selected.mid(start, size))) return false;
    replaceText(location + start, size,
                restyled(styledSpans(location + start, location + start + size),
                         [&](CharacterStyle& style) { style.link = address; }),
                tr("Add Link"));
    return true;
}

void StyledTextView::readMarkupText(const QString& text, int location, int length) {
    const auto typing = typingStyle();
    StyledSpans inserted;
    for (const auto& run : DescriptionMarkup::styledText(utf16(text)).runs)
        inserted.push_back(
            {QString::fromStdString(run.text), {run.emphasis | typing.emphasis, run.link ? run.link : typing.link}});
    replaceText(location, length, inserted);
}

void StyledTextView::readRichText(const QString& html, int location, int length) {
    QTextDocument pasted;
    QTextCursor(&pasted).insertFragment(QTextDocumentFragment::fromHtml(html));
    replaceText(location, length, documentSpans(pasted));
}

void StyledTextView::insertFromMimeData(const QMimeData* source) {
    const bool fromClipboard = source == QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (fromClipboard && pasteAddressOntoSelection(source)) return;
    const auto cursor = textCursor();
    const int location = cursor.selectionStart(), length = cursor.selectionEnd() - location;
    const int before = static_cast<int>(plainText().size());
    if (source->hasHtml())
        readRichText(source->html(), location, length);
    else if (source->hasText())
        readMarkupText(source->text(), location, length);
    else
        return QTextEdit::insertFromMimeData(source);
    linkBareAddresses(location, std::max(0, static_cast<int>(plainText().size()) - before + length));
}

} // namespace Quarlo
