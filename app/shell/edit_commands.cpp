#include "shell/edit_commands.h"

#include "description/styled_text_view.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace Quarlo {

namespace {

// The line edit inside an editable combo box stands for it.
QWidget* editableField(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->isEditable()) return combo->lineEdit();
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
        return widget;
    return nullptr;
}

bool clipboardHasText() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// What a field offers now.
struct FieldState {
    bool canUndo = false, canRedo = false, hasSelection = false, editable = false, hasText = false;
    QString undoName;
};

FieldState stateOf(QWidget* field) {
    FieldState state;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        state.canUndo = line->isUndoAvailable();
        state.canRedo = line->isRedoAvailable();
        state.hasSelection = line->hasSelectedText();
        state.editable = !line->isReadOnly() && line->echoMode() == QLineEdit::Normal;
        state.hasText = !line->text().isEmpty();
        // A password field copies nothing out.
        if (line->echoMode() != QLineEdit::Normal) state.hasSelection = false;
        state.editable = !line->isReadOnly();
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
        state.canUndo = text->document()->isUndoAvailable() && !text->isReadOnly();
        state.canRedo = text->document()->isRedoAvailable() && !text->isReadOnly();
        state.hasSelection = text->textCursor().hasSelection();
        state.editable = !text->isReadOnly();
        state.hasText = !text->document()->isEmpty();
        if (auto* styled = qobject_cast<StyledTextView*>(text)) state.undoName = styled->undoActionName();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        state.canUndo = plain->document()->isUndoAvailable() && !plain->isReadOnly();
        state.canRedo = plain->document()->isRedoAvailable() && !plain->isReadOnly();
        state.hasSelection = plain->textCursor().hasSelection();
        state.editable = !plain->isReadOnly();
        state.hasText = !plain->document()->isEmpty();
    }
    return state;
}

// Calls the same-named operation of whichever kind of field it is.
template <class Operation>
void act(QWidget* field, Operation operation) {
    if (auto* line = qobject_cast<QLineEdit*>(field))
        operation(line);
    else if (auto* text = qobject_cast<QTextEdit*>(field))
        operation(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        operation(plain);
}

} // namespace

EditCommands::EditCommands(QObject* parent) : QObject(parent) {
    const auto make = [this](const QString& text, QKeySequence::StandardKey key, auto operation) {
        auto* made = new QAction(text, this);
        made->setShortcut(key);
        // The field takes its own keys first; the shortcut serves the menu's label and the
        // fields that do not.
        made->setShortcutContext(Qt::WindowShortcut);
        connect(made, &QAction::triggered, this, [this, operation] {
            if (field_) act(field_.data(), operation);
            refresh();
        });
        return made;
    };
    undo_ = make(tr("Undo"), QKeySequence::Undo, [](auto* field) { field->undo(); });
    redo_ = make(tr("Redo"), QKeySequence::Redo, [](auto* field) { field->redo(); });
    cut_ = make(tr("Cut"), QKeySequence::Cut, [](auto* field) { field->cut(); });
    copy_ = make(tr("Copy"), QKeySequence::Copy, [](auto* field) { field->copy(); });
    paste_ = make(tr("Paste"), QKeySequence::Paste, [](auto* field) { field->paste(); });
    selectAll_ = make(tr("Select All"), QKeySequence::SelectAll, [](auto* field) { field->selectAll(); });
    for (int i = 0; i < 2; ++i) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        separators_.append(separator);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::refresh);
    follow(QApplication::focusWidget());
}

QList<QAction*> EditCommands::actions() const {
    return {undo_, redo_, separators_[0], cut_, copy_, paste_, separators_[1], selectAll_};
}

void EditCommands::follow(QWidget* focused) {
    QWidget* field = editableField(focused);
    if (field == field_.data() && field) return refresh();
    for (const auto& connection : watching_) disconnect(connection);
    watching_.clear();
    field_ = field;
    // Queued: a field names its step only after the change that signals it.
    const auto watch = [this](auto* sender, auto signal) {
        watching_.append(connect(sender, signal, this, &EditCommands::refresh, Qt::QueuedConnection));
    };
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        watch(line, &QLineEdit::textChanged);
        watch(line, &QLineEdit::selectionChanged);
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
        watch(text, &QTextEdit::textChanged);
        watch(text, &QTextEdit::selectionChanged);
        watch(text, &QTextEdit::undoAvailable);
        watch(text, &QTextEdit::redoAvailable);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        watch(plain, &QPlainTextEdit::textChanged);
        watch(plain, &QPlainTextEdit::selectionChanged);
        watch(plain, &QPlainTextEdit::undoAvailable);
        watch(plain, &QPlainTextEdit::redoAvailable);
    }
    refresh();
}

void EditCommands::refresh() {
    const FieldState state = field_ ? stateOf(field_.data()) : FieldState{};
    const bool present = field_ != nullptr;
    undo_->setText(state.canUndo && !state.undoName.isEmpty() ? tr("Undo %1").arg(state.undoName) : tr("Undo"));
    undo_->setEnabled(present && state.canUndo);
    redo_->setEnabled(present && state.canRedo);
    cut_->setEnabled(present && state.hasSelection && state.editable);
    copy_->setEnabled(present && state.hasSelection);
    paste_->setEnabled(present && state.editable && clipboardHasText());
    selectAll_->setEnabled(present && state.hasText);
}

} // namespace Quarlo
