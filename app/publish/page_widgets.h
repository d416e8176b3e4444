// Small pieces that the upload window's pages share: labels that shorten in the middle,
// symbols, form sections, bottom bars and the problem label.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QUrl;

class QFormLayout;
class QPushButton;
class QVBoxLayout;
class QBoxLayout;

namespace Quarlo {

class SiteWorkspace;

// What the pages of a site's window get from the window: the site and the actions that open
// windows and addresses.
struct PageEnvironment {
    SiteWorkspace* workspace = nullptr;
    // Opens the window of the identifier with the site as its value ("setup" without a value).
    std::function<void(const std::string& identifier)> openWindow;
    std::function<void(const QUrl&)> openURL;
};

// The locale name of the formatting functions for the user's current locale ("en_US").
std::string currentLocaleName();
inline QString qText(const std::string& text) { return QString::fromStdString(text); }

// One line of text, shortened in the middle when it does not fit; the whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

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

QLabel* secondaryLabel(const QString& text, bool wraps = true);
void setSecondary(QWidget* widget);
void setFontSize(QWidget* widget, double points, bool bold = false);

// A scrolling column of form sections, 16 points apart, over the window's background.
QWidget* scrollingForm(QVBoxLayout** column);

// A page's first section, headed by the film symbol and the file's name in bold, shortened in
// the middle.
FormSection* sourceFileSection(const QString& fileName);

// A horizontal line.
QFrame* divider();
// The bottom bar of a page: a divider, then a row inset by 16 points.
QWidget* bottomBar(QBoxLayout** row);

} // namespace Quarlo
