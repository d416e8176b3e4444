#include "foundation/object_rewrite.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"

namespace QuarloCore {

Async<bool> ObjectRewrite::run(Change change) const {
    const auto client = bucket;
    const std::string name = key;
    const RetryPolicy policy = retryPolicy;
    co_return co_await run(
        [client, name, policy]() -> Async<std::optional<TaggedObject>> {
            co_return co_await withRetries(policy, [&] { return client->getTaggedObject(name); });
        },
        std::move(change));
}

Async<bool> ObjectRewrite::run(Read read, Change change) const {
    std::optional<Bytes> written; // what the refused write of the round before sent
    for (int writes = 0;; ++writes) {
        co_await checkCancellation();
        const std::optional<TaggedObject> stored = co_await read();
        if (written && stored && stored->data == *written) co_return true;
        if (writes == maxWrites) throw QuarloError::conflict(key);
        std::optional<Bytes> body = change(stored);
        if (!body) co_return false;
        const WriteCondition condition = stored ? WriteCondition::unchanged(stored->etag) : WriteCondition::absent();
        std::exception_ptr failure;
        try {
            co_await withRetries(retryPolicy, [&]() -> Async<void> {
                co_await bucket->putObject(key, RequestBody(*body), headers, condition);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return true;
        const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(failure);
        if (!conflict || conflict->key != key) std::rethrow_exception(failure);
        written = std::move(body);
    }
}

bool ObjectRewrite::isExhausted(const std::exception_ptr& error, const std::string& key) {
    const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(error);
    return conflict && conflict->key == key;
}

} // namespace QuarloCore
