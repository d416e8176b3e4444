// The case of an enumeration whose text (or raw value) is the given one.
#pragma once

#include <optional>
#include <vector>

namespace Quarlo {

template <class E, class Raw, class Name>
std::optional<E> caseWithRawValue(const std::vector<E>& cases, const Raw& raw, Name name) {
    for (E candidate : cases)
        if (name(candidate) == raw) return candidate;
    return std::nullopt;
}

} // namespace Quarlo
