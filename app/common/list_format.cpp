#include "common/list_format.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Quarlo {

std::string conjunctionList(const std::vector<std::string>& items, const std::string& locale, ListWidth width) {
    std::vector<icu::UnicodeString> parts;
    for (const auto& item : items) parts.push_back(icu::UnicodeString::fromUTF8(item));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        icu::Locale(locale.c_str()), ULISTFMT_TYPE_AND,
        width == ListWidth::narrow ? ULISTFMT_WIDTH_NARROW : ULISTFMT_WIDTH_WIDE, status));
    icu::UnicodeString joined;
    if (U_SUCCESS(status)) formatter->format(parts.data(), static_cast<int32_t>(parts.size()), joined, status);
    std::string result;
    if (U_SUCCESS(status)) return joined.toUTF8String(result);
    for (const auto& item : items) result += (result.empty() ? "" : ", ") + item;
    return result;
}

} // namespace Quarlo
