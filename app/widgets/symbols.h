// The symbols of the windows and the lines and labels built on them. A symbol is the icon theme's
// "-symbolic" icon where the theme has one, else an SVG of the symbol set shipped in the
// resources; either is drawn in one colour, the palette's text colour unless told otherwise.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Quarlo {

// The names of the symbols the windows use ("film", "checkmark.circle.fill", ...).
QStringList symbolNames();
// The symbol as an icon in the application palette's colours, drawn anew whenever it is painted:
// its text colour, the disabled text colour in the disabled mode, the selected text colour in the
// selected mode. A name that is not a symbol of the windows is looked up in the icon theme.
QIcon symbolIcon(const QString& name);
// The symbol `size` points wide and high, in `color` or else the palette's text colour.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color = {});
// A label of the symbol; without a colour it takes its own palette's text colour, also after the
// palette changes.
QLabel* symbolLabel(const QString& name, int size, const QColor& color = {}, QWidget* parent = nullptr);
QColor orange();
// The red of a failure.
QColor failureRed();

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
