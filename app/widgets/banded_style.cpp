#include "widgets/banded_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace Quarlo {

namespace {

// Runs `paint` once per band of `rect`, clipped to it; once when the rectangle is short.
template <class F>
void inBands(QPainter* painter, const QRect& rect, F paint) {
    if (rect.height() <= BandedStyle::bandHeight) {
        paint();
        return;
    }
    for (int top = rect.top(); top <= rect.bottom(); top += BandedStyle::bandHeight) {
        painter->save();
        painter->setClipRect(QRect(rect.left(), top, rect.width(), BandedStyle::bandHeight), Qt::IntersectClip);
        paint();
        painter->restore();
    }
}

} // namespace

BandedStyle::BandedStyle() : QProxyStyle(QApplication::style()->name()) {}

void BandedStyle::apply(QWidget* widget) {
    auto* style = new BandedStyle;
    style->setParent(widget);
    widget->setStyle(style);
}

void BandedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    inBands(painter, option->rect, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
}

void BandedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    inBands(painter, option->rect, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
}

void BandedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    inBands(painter, option->rect, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
}

} // namespace Quarlo
