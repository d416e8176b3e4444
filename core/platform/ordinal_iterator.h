// An input iterator over a container read by ordinal, whose `container[ordinal]` makes each
// element as it is asked for (a view of packed text, a value built from one).
#pragma once

#include <cstddef>
#include <iterator>

namespace QuarloCore {

template <typename Container, typename Value>
class OrdinalIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using reference = Value;
    using pointer = void;

    OrdinalIterator() = default;
    OrdinalIterator(const Container* container, std::size_t ordinal) : container_(container), ordinal_(ordinal) {}

    Value operator*() const { return (*container_)[ordinal_]; }
    OrdinalIterator& operator++() {
        ++ordinal_;
        return *this;
    }
    OrdinalIterator operator++(int) {
        OrdinalIterator before = *this;
        ++ordinal_;
        return before;
    }
    bool operator==(const OrdinalIterator& other) const { return ordinal_ == other.ordinal_; }

private:
    const Container* container_ = nullptr;
    std::size_t ordinal_ = 0;
};

} // namespace QuarloCore
