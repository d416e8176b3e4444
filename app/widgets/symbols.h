// The symbols of the windows, drawn from the theme in the palette's colours, and the lines and
// labels built on them.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace Quarlo {

// A symbol of the theme (with a fallback drawn from the style) as an icon of `size` points.
QIcon symbolIcon(const QString& name);
// The symbol drawn in one colour (keeping its shape), or as the theme draws it.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color = {});
QLabel* symbolLabel(const QString& name, int size, const QColor& color = {}, QWidget* parent = nullptr);
QColor orange();

// A label with an orange warning symbol whose text wraps onto as many lines as it needs.
class ProblemLabel : public QWidget {
    Q_OBJECT
public:
    explicit ProblemLabel(const QString& message, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }

private:
    QLabel* text_;
};

// A line of text beside a coloured symbol.
QWidget* symbolLine(const QString& symbol, const QColor& color, const QString& text, QLabel** textLabel = nullptr);

} // namespace Quarlo
