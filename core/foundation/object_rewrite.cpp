#include "foundation/object_rewrite.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/json.h"

#include <boost/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace QuarloCore {

Async<bool> ObjectRewrite::run(Change change) const {
    std::optional<TaggedObject> readBack;
    co_return co_await run(std::move(change), readBack);
}

Async<bool> ObjectRewrite::run(Change change, std::optional<TaggedObject>& readBack) const {
    const auto client = bucket;
    const std::string name = key;
    const RetryPolicy policy = retryPolicy;
    co_return co_await run(
        [client, name, policy]() -> Async<std::optional<TaggedObject>> {
            co_return co_await withRetries(policy, [&] { return client->getTaggedObject(name); });
        },
        std::move(change), readBack);
}

Async<bool> ObjectRewrite::run(Read read, Change change) const {
    std::optional<TaggedObject> readBack;
    co_return co_await run(std::move(read), std::move(change), readBack);
}

std::string ObjectRewrite::newWriteID() { return hexEncode(secureRandomBytes(8)); }

std::vector<std::string> ObjectRewrite::writeIDs(const Bytes& data, const std::string& member) {
    std::vector<std::string> ids;
    try {
        const json::value document =
            parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        const json::value* list = document.is_object() ? document.as_object().if_contains(member) : nullptr;
        if (list && list->is_array())
            for (const json::value& id : list->as_array())
                if (id.is_string()) ids.emplace_back(id.as_string());
    } catch (const std::invalid_argument&) {}
    return ids;
}

std::optional<Bytes> ObjectRewrite::withWriteIDs(const Bytes& body, const std::vector<std::string>& ids,
                                                 const std::string& member, bool pretty) {
    json::value document;
    try {
        document = parseJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!document.is_object()) return std::nullopt;
    const std::size_t first = ids.size() > keptWriteIDs ? ids.size() - keptWriteIDs : 0;
    json::array list;
    for (std::size_t i = first; i < ids.size(); ++i) list.emplace_back(ids[i]);
    document.as_object()[member] = std::move(list);
    const std::string text = writeJson(document, pretty ? JsonStyle::pretty : JsonStyle::compact);
    return Bytes(text.begin(), text.end());
}

namespace {

// `body` with `id` after the latest ids of the stored object; a body that is no JSON object
// stays as it is.
Bytes withWriteID(const Bytes& body, const std::optional<TaggedObject>& stored, const std::string& member,
                  const std::string& id, bool pretty) {
    std::vector<std::string> ids = stored ? ObjectRewrite::writeIDs(stored->data, member) : std::vector<std::string>{};
    ids.push_back(id);
    return ObjectRewrite::withWriteIDs(body, ids, member, pretty).value_or(body);
}

} // namespace

Async<bool> ObjectRewrite::run(Read read, Change change, std::optional<TaggedObject>& readBack) const {
    readBack.reset();
    const std::string id = writeIDsMember ? writeID.value_or(newWriteID()) : std::string();
    std::optional<Bytes> written; // what the failed write of a round before sent
    // Whether the object as read holds that write, or a later one made over it.
    const auto holdsWritten = [&](const std::optional<TaggedObject>& stored) {
        if (!written || !stored) return false;
        if (!writeIDsMember) return stored->data == *written;
        const std::vector<std::string> ids = writeIDs(stored->data, *writeIDsMember);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (int writes = 0;; ++writes) {
        co_await checkCancellation();
        std::optional<TaggedObject> stored = co_await read();
        if (holdsWritten(stored)) {
            readBack = std::move(stored);
            co_return true;
        }
        if (writes == maxWrites) throw QuarloError::conflict(key);
        std::optional<Bytes> body = change(stored);
        if (!body) co_return false;
        if (writeIDsMember) body = withWriteID(*body, stored, *writeIDsMember, id, prettyJSON);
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
        written = std::move(body);
        const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(failure);
        if (conflict && conflict->key == key) continue;
        // The write may have landed with its answer lost: what the object holds now tells.
        std::optional<TaggedObject> now;
        try {
            now = co_await read();
        } catch (...) {}
        if (holdsWritten(now)) {
            readBack = std::move(now);
            co_return true;
        }
        std::rethrow_exception(failure);
    }
}

bool ObjectRewrite::isExhausted(const std::exception_ptr& error, const std::string& key) {
    const auto* conflict = QuarloError::caseOf<QuarloError::Conflict>(error);
    return conflict && conflict->key == key;
}

} // namespace QuarloCore
