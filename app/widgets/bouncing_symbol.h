// A symbol that bounces: it gives a little under a press and springs back to its size, once per
// bounce() and never on its own again. The widget keeps its size while it bounces, so the layout
// around it stays still.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QVariantAnimation>

namespace Quarlo {

class BouncingSymbol : public QLabel {
    Q_OBJECT
public:
    // How long one bounce lasts, and how far the symbol gives at its deepest (a fraction of its size).
    static constexpr int durationMilliseconds = 400;
    static constexpr double depth = 0.18;

    explicit BouncingSymbol(QWidget* parent = nullptr);
    // A symbol of the theme at `size` points in `color`; the same as setPixmap(symbolPixmap(...)).
    BouncingSymbol(const QString& name, int size, const QColor& color, QWidget* parent = nullptr);

    // Plays one bounce from the start; a bounce under way starts over.
    void bounce();
    // Bounces once, the first time the widget is shown.
    void bounceWhenShown() { bounceOnShow_ = true; }

    // The symbol's drawn size as a fraction of its own: 1 at rest.
    double scale() const { return scale_; }
    bool isBouncing() const { return animation_->state() == QAbstractAnimation::Running; }
    QVariantAnimation* animation() const { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVariantAnimation* animation_;
    double scale_ = 1;
    bool bounceOnShow_ = false;
};

} // namespace Quarlo
