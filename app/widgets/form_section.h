// The sections of a grouped form, the scrolling column that holds them, secondary texts and
// the bottom bar of a page.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QBoxLayout;
class QFormLayout;
class QVBoxLayout;

namespace Quarlo {

// A section of a grouped form: a header, the rows in a frame, a footer column.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    QFormLayout* form() const { return form_; }
    QVBoxLayout* footer() const { return footer_; }
    QLabel* header() const { return header_; }
    // Adds a secondary text to the footer.
    QLabel* addFooterText(const QString& text);
    void addRow(const QString& label, QWidget* field);
    void addRow(QWidget* wide);

private:
    QLabel* header_;
    QFormLayout* form_;
    QVBoxLayout* footer_;
};

// Gives the labels the width of the widest, so that the fields beside them, in one form or in
// several, begin in one column.
void alignLabelColumn(const std::vector<QWidget*>& labels);

QLabel* secondaryLabel(const QString& text, bool wraps = true);
void setSecondary(QWidget* widget);
// A label whose text is shown as given, wraps, and can be selected and copied.
QLabel* selectableText(const std::string& text, bool secondary = false);
void setFontSize(QWidget* widget, double points, bool bold = false);

// A scrolling column of form sections, 16 points apart, over the window's background.
QWidget* scrollingForm(QVBoxLayout** column);

// A horizontal line.
QFrame* divider();
// The bottom bar of a page: a divider, then a row inset by 16 points.
QWidget* bottomBar(QBoxLayout** row);

} // namespace Quarlo
