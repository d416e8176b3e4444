// One line of text, shortened in the middle when it does not fit.
#pragma once

#include <QLabel>
#include <QString>

namespace Quarlo {

// One line of text, shortened in the middle when it does not fit; the whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    // Shows the text as one link, in the palette's link colour, that Tab reaches and Return or a
    // click on it activates (linkActivated gives the full text).
    void setLink(bool link);
    bool isLink() const { return link_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
    bool link_ = false;
};

} // namespace Quarlo
