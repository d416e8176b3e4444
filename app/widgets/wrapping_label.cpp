#include "widgets/wrapping_label.h"

#include <QEvent>

#include <algorithm>

namespace Quarlo {

namespace {

// Enough for the widths a form tries while it settles and after a resize.
constexpr std::size_t rememberedWidths = 8;

} // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

WrappingLabel::Measured WrappingLabel::measured() const {
    return Measured{text(), textFormat(), wordWrap(), margin(), indent(), contentsMargins()};
}

int WrappingLabel::heightForWidth(int width) const {
    if (!wordWrap() || !pixmap().isNull()) return QLabel::heightForWidth(width);
    Measured now = measured();
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.clear();
    }
    const auto found =
        std::find_if(heights_.begin(), heights_.end(), [width](const auto& entry) { return entry.first == width; });
    if (found != heights_.end()) return found->second;
    if (heights_.size() == rememberedWidths) heights_.erase(heights_.begin());
    const int height = QLabel::heightForWidth(width);
    heights_.emplace_back(width, height);
    return height;
}

void WrappingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
    QLabel::changeEvent(event);
}

} // namespace Quarlo
