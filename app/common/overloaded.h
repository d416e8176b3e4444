// A visitor made of lambdas, one per case of a variant.
#pragma once

namespace Quarlo {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace Quarlo
