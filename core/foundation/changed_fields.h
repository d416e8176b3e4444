// The rule by which a save of a shared file keeps what other computers saved meanwhile: the
// save carries what its edit changed from the file as it was read, and each write attempt
// applies only that onto the file as it stands.
#pragma once

#include <algorithm>
#include <vector>

namespace QuarloCore {

// A copy of `stored` in which each of the members that `edited` changed from `read` comes from
// `edited`.
template <class T, class... Members>
T withChangedMembers(const T& stored, const T& read, const T& edited, Members... members) {
    T result = stored;
    ((edited.*members != read.*members ? void(result.*members = edited.*members) : void()), ...);
    return result;
}

// `stored` without the elements that `edited` removed from `read`, then the elements that it
// added, each once and in the order of `edited`; `stored` as it is when the edit changed nothing.
template <class T>
std::vector<T> withChangedElements(const std::vector<T>& stored, const std::vector<T>& read,
                                   const std::vector<T>& edited) {
    if (edited == read) return stored;
    auto contains = [](const std::vector<T>& list, const T& element) {
        return std::find(list.begin(), list.end(), element) != list.end();
    };
    std::vector<T> result;
    for (const T& element : stored)
        if ((contains(edited, element) || !contains(read, element)) && !contains(result, element))
            result.push_back(element);
    for (const T& element : edited)
        if (!contains(read, element) && !contains(result, element)) result.push_back(element);
    return result;
}

} // namespace QuarloCore
