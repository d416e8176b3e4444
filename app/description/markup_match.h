// The markup element that the character before the caret closes, as the description editor
// asks while the user types. Positions are UTF-16 code units of the editor's text.
#pragma once

#include "description/description_markup.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Quarlo::DescriptionMarkup {

std::optional<Match> match(std::int64_t caret, std::u16string_view text);
// The emphasis that ends at the caret, unless it stands in a link, a bare address or an
// address still being typed after "](".
std::optional<Match> emphasisMatch(std::int64_t caret, std::u16string_view text);

} // namespace Quarlo::DescriptionMarkup
