// The "Stylesheets" section of the design pane: the outside stylesheets that the pages load,
// each with the font families it offers, added from a pasted <link> element or an address and
// removed on request. It edits the draft's stylesheets only.
#pragma once

#include "settings/page_model.h"
#include "widgets/form_section.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <vector>

class QProgressBar;
class QPushButton;

namespace Quarlo {

class ElidedLabel;

// The add field: one to four lines high as its text needs; Return adds, Shift+Return breaks
// the line.
class StylesheetField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit StylesheetField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int heightForLines(int lines) const;
};

class StylesheetsSection : public FormSection {
    Q_OBJECT
public:
    explicit StylesheetsSection(PageModel* page, QWidget* parent = nullptr);

    struct Row {
        ElidedLabel* address;
        QLabel* families; // null when the stylesheet offers none
        QPushButton* remove;
    };
    const std::vector<Row>& rows() const { return rows_; }
    StylesheetField* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QProgressBar* progress() const { return busy_; }
    // What "Add" and Return in the field do.
    void add();

private:
    void update();
    void updateRows();

    QPointer<PageModel> page_;
    std::vector<Row> rows_;
    std::vector<QWidget*> rowWidgets_;
    std::vector<PageStylesheet> shown_;
    bool rowsShown_ = false;
    StylesheetField* field_;
    QProgressBar* busy_;
    QPushButton* add_;
};

} // namespace Quarlo
