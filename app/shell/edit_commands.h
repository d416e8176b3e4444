// The Edit menu of every window: Undo and Redo (with the name of the step they take back,
// where the field names its steps, as the description editor does), Cut, Copy, Paste and
// Select All, acting on the focused text field and enabled as that field allows.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

namespace Quarlo {

class EditCommands : public QObject {
    Q_OBJECT
public:
    explicit EditCommands(QObject* parent = nullptr);

    QAction* undo() const { return undo_; }
    QAction* redo() const { return redo_; }
    QAction* cut() const { return cut_; }
    QAction* copy() const { return copy_; }
    QAction* paste() const { return paste_; }
    QAction* selectAll() const { return selectAll_; }
    // The items in menu order, the separators included.
    QList<QAction*> actions() const;

    // Follows the field that has the focus now; called on every change of focus.
    void follow(QWidget* focused);
    void refresh();

private:
    QAction* undo_;
    QAction* redo_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QAction* selectAll_;
    QList<QAction*> separators_;
    QPointer<QWidget> field_;
    QList<QMetaObject::Connection> watching_;
};

} // namespace Quarlo
