// A label whose text wraps to its width and that remembers its height at each width.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QString>

#include <utility>
#include <vector>

namespace Quarlo {

// Text that wraps to the width it gets. The layouts of a form ask each label for its height at
// a width many times while they settle, and QLabel lays its text out anew for every question;
// this one lays it out once for each width until its text or its looks change.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the heights depend on besides the font and the style.
    struct Measured {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool wraps = true;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        bool operator==(const Measured&) const = default;
    };
    Measured measured() const;

    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_; // (width, height), the latest last
};

} // namespace Quarlo
