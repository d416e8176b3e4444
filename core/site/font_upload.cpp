#include "site/font_upload.h"

#include "foundation/bucket.h"
#include "foundation/retry.h"

namespace QuarloCore {

namespace {

// One object, sent again while its failure is transient and retries are left.
Async<void> putWithRetries(std::shared_ptr<Bucket> bucket, std::string key, std::shared_ptr<const Bytes> data,
                           ObjectHeaders headers, RetryPolicy policy) {
    co_await withRetries(policy,
                         [&]() -> Async<void> { co_await bucket->putObject(key, RequestBody(*data), headers); });
}

} // namespace

Async<void> uploadFontPackage(std::shared_ptr<Bucket> bucket, FontPackage package, UploadOptions options) {
    const RetryPolicy policy{options.maxRetries, options.retryDelay};
    const HostedFont font = package.font();
    co_await forEachConcurrently<FontFile>(
        package.files(), options.concurrency, [bucket, font, policy](const FontFile& file) -> Async<void> {
            return putWithRetries(bucket, font.key(file.name), std::make_shared<const Bytes>(file.data),
                                  fontFileHeaders(file.format), policy);
        });
    const std::string& stylesheet = package.stylesheet();
    co_await putWithRetries(bucket, font.stylesheetKey(),
                            std::make_shared<const Bytes>(stylesheet.begin(), stylesheet.end()),
                            fontStylesheetHeaders(), policy);
}

} // namespace QuarloCore
