// The upload of a hosted font: its files several at a time, then "font.css", each object with
// its own retries; and the bounded parallel loop it runs on.
#pragma once

#include "foundation/uploader.h"
#include "platform/async.h"
#include "site/font_package.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace QuarloCore {

class Bucket;

namespace detail {
template <class T>
Async<void> runElement(std::shared_ptr<const std::vector<T>> elements,
                       std::shared_ptr<const std::function<Async<void>(const T&)>> body, std::size_t index) {
    co_await (*body)((*elements)[index]);
}
} // namespace detail

// Runs body on every element, at most max(limit, 1) at a time, starting them in order; the first
// failure cancels the others and is thrown once they have ended.
template <class T>
Async<void> forEachConcurrently(std::vector<T> elements, int limit, std::function<Async<void>(const T&)> body) {
    auto shared = std::make_shared<const std::vector<T>>(std::move(elements));
    auto sharedBody = std::make_shared<const std::function<Async<void>(const T&)>>(std::move(body));
    const std::size_t width = static_cast<std::size_t>(std::max(limit, 1));
    co_await runBounded(width, shared->size(), [shared, sharedBody](std::size_t index) {
        return detail::runElement<T>(shared, sharedBody, index);
    });
}

// Every font file (options.concurrency at a time), then "font.css"; transient failures of each
// object are retried by options.maxRetries and options.retryDelay. Leaves what it stored on failure.
Async<void> uploadFontPackage(std::shared_ptr<Bucket> bucket, FontPackage package, UploadOptions options);

} // namespace QuarloCore
