#include "common/date_text.h"

#include "common/formatting.h"
#include "common/text.h"

namespace Quarlo {

QString abbreviatedDateTime(std::chrono::system_clock::time_point moment) {
    return qText(formatDate(moment, "yMMMdjmm", currentLocaleName()));
}

QString abbreviatedDate(std::chrono::system_clock::time_point moment) {
    return qText(formatDate(moment, "yMMMd", currentLocaleName()));
}

} // namespace Quarlo
