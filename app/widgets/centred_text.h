// Texts centred in their column: one that wraps within a width and keeps its height at any
// width of the column, and a plain label of a fixed width.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace Quarlo {

// A text centred in its column, wrapping within `maximumWidth`; its height follows its width.
class CentredText : public QWidget {
    Q_OBJECT
public:
    CentredText(const QString& text, int maximumWidth, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
    int maximumWidth_;
};

// A label of `maximumWidth` that wraps its text and centres each line; its height is that of
// the whole text at that width.
QLabel* centredText(const QString& text, int maximumWidth = 340);

} // namespace Quarlo
