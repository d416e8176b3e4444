// Letting go of objects whose destructors touch files, processes or the network away from the
// caller's thread (above all the main thread): on one strand of the core pool, in the order
// they were handed over, so that a caller can wait until what it let go of is gone.
#pragma once

#include "platform/async.h"

#include <functional>
#include <memory>
#include <utility>

namespace QuarloCore {

namespace detail {
void postRelease(std::function<void()> release);
} // namespace detail

// Destroys `object` on the core pool, after every object handed over before it.
template <class T>
void releaseInBackground(T object) {
    detail::postRelease([held = std::make_shared<T>(std::move(object))]() mutable { held.reset(); });
}

// Completes once every object handed over before the call is destroyed.
Async<void> backgroundReleases();

} // namespace QuarloCore
