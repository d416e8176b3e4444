// Description markup as typed or imported: read into styled text and written again, and its
// bare addresses linked as a sheet's or Vimeo's description is. What is looked for here are
// crashes, undefined behaviour and inputs whose time grows too fast.
#include "description/description_markup.h"

#include "fuzz_support.h"
#include "library/description_text.h"
#include "platform/charsets.h"

using namespace Quarlo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!QuarloCore::isValidUTF8(std::span(data, size))) return 0;
    const std::string_view text = QuarloFuzz::text(data, size);
    const StyledText styled = DescriptionMarkup::styledText(text);
    (void)DescriptionMarkup::styledText(DescriptionMarkup::markup(styled));
    (void)DescriptionMarkup::linkMatches(text);
    (void)QuarloCore::DescriptionText::linkingBareURLs(text);
    return 0;
}
