// Frees what a long list kept a part at a time on later turns of the main thread's event loop,
// so that closing a window over thousands of rows is not one long turn. What is freed this way
// belongs to no widget and refers to none: rows, shaped texts, caches.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <utility>

namespace Quarlo {

namespace detail {

// Frees the next part of `held` on a later turn.
template <class T, class DropSome>
void releaseLater(std::shared_ptr<T> held, DropSome dropSome) {
    // A timer, not a posted call: the event loop runs every call posted meanwhile in the same
    // turn, and each part must have a turn of its own.
    QTimer::singleShot(1, QCoreApplication::instance(), [held = std::move(held), dropSome]() mutable {
        if (dropSome(*held)) releaseLater(std::move(held), std::move(dropSome));
    });
}

} // namespace detail

// Takes `value` and frees it over the next turns of the event loop: `dropSome(value)` frees a
// part of it and says whether some is left; the rest goes at once without an application (or
// with the application when it ends first).
template <class T, class DropSome>
void releaseGradually(T value, DropSome dropSome) {
    if (!QCoreApplication::instance()) return;
    detail::releaseLater(std::make_shared<T>(std::move(value)), std::move(dropSome));
}

// Empties `cache` (a BoundedCache of pictures) now and frees what it held a few pictures a turn,
// the ones used longest ago first: freeing hundreds of pictures at once, each given back to the
// system as it goes, would hold the turn that does it.
template <class Cache>
void releasePicturesGradually(Cache& cache) {
    constexpr std::size_t perTurn = 16;
    releaseGradually(std::exchange(cache, Cache{}), [](Cache& left) { return left.dropOldest(perTurn); });
}

} // namespace Quarlo
