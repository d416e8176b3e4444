// The editor of a list of web origins inside a form section: a row with a Remove button for
// each origin, a field with an Add button, and a message under the field for a text that is no
// web origin. The list belongs to the host, which gets every change through two callbacks.
#pragma once

#include "common/names.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Quarlo {

class ProblemLabel;

class OriginListEditor : public QWidget {
    Q_OBJECT
public:
    using Change = std::function<void(const WebOrigin&)>;

    OriginListEditor(Change add, Change remove, QWidget* parent = nullptr);

    // The host's list (each origin once) and whether it may be changed now.
    void update(const std::vector<WebOrigin>& origins, bool canChange);

    // Add, as the button and Return in the field run it.
    void addTypedText();

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    // The rows, in the order of the host's list.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QString rowText(int row) const;
    QPushButton* removeButton(int row) const;
    // The refusal message; null while none shows.
    ProblemLabel* problem() const { return problem_; }

private:
    struct Row {
        WebOrigin origin;
        QWidget* widget;
        QPushButton* remove;
    };
    void rebuildRows(const std::vector<WebOrigin>& origins);
    void refresh();

    Change addOrigin_;
    Change removeOrigin_;
    std::vector<WebOrigin> origins_;
    bool canChange_ = true;
    std::optional<QString> rejectedText_;

    QVBoxLayout* rowsLayout_;
    std::vector<Row> rows_;
    QLineEdit* field_;
    QPushButton* add_;
    QVBoxLayout* problemHolder_;
    ProblemLabel* problem_ = nullptr;
};

// The text trimmed of white space and line breaks.
QString trimmedEntry(const QString& text);

} // namespace Quarlo
