// The application's keyboard access (its style and key handling) for the length of a test,
// taken away again at its end so that the other tests of the program see plain Qt widgets.
#pragma once

#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace QuarloTest {

class KeyboardAccessScope {
public:
    KeyboardAccessScope() : styleName_(QApplication::style()->name()) {
        QApplication::setStyle(Quarlo::makeApplicationStyle(QStyleFactory::create(styleName_)));
        filter_.reset(Quarlo::makeKeyboardFilter(nullptr));
        qApp->installEventFilter(filter_.get());
    }
    ~KeyboardAccessScope() {
        qApp->removeEventFilter(filter_.get());
        QApplication::setStyle(QStyleFactory::create(styleName_));
    }
    KeyboardAccessScope(const KeyboardAccessScope&) = delete;
    KeyboardAccessScope& operator=(const KeyboardAccessScope&) = delete;

private:
    QString styleName_;
    std::unique_ptr<QObject> filter_;
};

} // namespace QuarloTest
