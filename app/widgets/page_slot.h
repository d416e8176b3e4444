// The one page that a window's root shows at a time, known by the case of the state it shows
// and a variant of that case (such as whether the site holds its token): a page that shows the
// same case and variant takes each new state in place; any other gets a page of its own.
#pragma once

#include <QPointer>
#include <QWidget>

namespace Quarlo {

class PageSlot {
public:
    // The pages go into `owner`'s layout.
    explicit PageSlot(QWidget* owner) : owner_(owner) {}

    QWidget* page() const { return page_; }
    template <class View>
    View* as() const {
        return qobject_cast<View*>(page_.data());
    }
    // Whether the page shows `pageCase` in `variant`, and can take its new state.
    bool shows(int pageCase, int variant = 0) const { return page_ && pageCase == case_ && variant == variant_; }

    // Shows `page` in place of the current one, which leaves the window at once and is deleted
    // later, as its own control may be calling.
    void replace(QWidget* page, int pageCase, int variant = 0);

private:
    QWidget* owner_;
    QPointer<QWidget> page_;
    int case_ = -1;
    int variant_ = 0;
};

} // namespace Quarlo
