// Texts joined as the user's language joins a list: "A, B and C".
#pragma once

#include <string>
#include <vector>

namespace Quarlo {

enum class ListWidth { standard, narrow };

// The items joined as a list with "and" in `locale` (an ICU locale name); commas when the
// locale has no list patterns.
std::string conjunctionList(const std::vector<std::string>& items, const std::string& locale,
                            ListWidth width = ListWidth::standard);

} // namespace Quarlo
