// The read-change-write of an object that several computers write (a video's record, the site
// files): each round reads the object with its ETag, makes the new bytes from what it read and
// writes them on that ETag, or, for an object that was absent, only while it still is. A write
// refused because another computer wrote in between starts another round, a bounded number of
// times, so that neither computer's change is lost. A write whose outcome is unknown (its
// answer lost) is resolved by reading the object back, so that it is applied at most once.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/retry.h"
#include "platform/coroutine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

class Bucket;

struct ObjectRewrite {
    // The most writes one rewrite makes before it gives up.
    static constexpr int maxWrites = 5;

    // One round's read of the object: none when there is none.
    using Read = std::function<Async<std::optional<TaggedObject>>()>;
    // The bytes to write over the object as read; none when it needs no write. Whatever it
    // throws ends the rewrite.
    using Change = std::function<std::optional<Bytes>(const std::optional<TaggedObject>& stored)>;

    // How many write ids an object marked by writeIDsMember keeps: its latest writes'.
    static constexpr std::size_t keptWriteIDs = 16;

    std::shared_ptr<Bucket> bucket;
    std::string key;
    ObjectHeaders headers;
    RetryPolicy retryPolicy;
    // For an object that is a JSON object: the member in which every write leaves a random id
    // of its own after the ids of the latest writes the stored object carries (written in the
    // one writer's pretty style when `prettyJSON`). A rewrite then finds its own write even
    // after other computers wrote over it, as long as they keep the member. Readers that do
    // not know the member pass over it. None: a write is found only by its bytes.
    std::optional<std::string> writeIDsMember = std::nullopt;
    bool prettyJSON = true;
    // The id that the writes leave in writeIDsMember, for a caller that must find the write
    // later (after a kill); none: a random one.
    std::optional<std::string> writeID = std::nullopt;

    // A fresh random write id.
    static std::string newWriteID();
    // The write ids in `member` of a stored JSON object; none for anything else.
    static std::vector<std::string> writeIDs(const Bytes& data, const std::string& member);
    // `body`, a JSON object, with `member` holding the latest keptWriteIDs of `ids`; none for
    // anything else.
    static std::optional<Bytes> withWriteIDs(const Bytes& body, const std::vector<std::string>& ids,
                                             const std::string& member, bool pretty);

    // Runs the rounds: true once a write landed, false when the change needed none. A round
    // that reads back the write of a round before (a write that landed, its answer lost and its
    // retry refused) counts as landed, and so does a write that failed otherwise but is found
    // when the object is read back. After maxWrites refused writes, throws
    // QuarloError::conflict(key); the other failures of the reads and writes pass unchanged.
    Async<bool> run(Change change) const;
    // The same with a read of the caller's, which may read more than the object.
    Async<bool> run(Read read, Change change) const;
    // The same, setting `readBack` to the object as read back when a write was found landed
    // only on a read after it (another computer may have changed the object over it since),
    // and leaving it empty otherwise.
    Async<bool> run(Change change, std::optional<TaggedObject>& readBack) const;
    Async<bool> run(Read read, Change change, std::optional<TaggedObject>& readBack) const;

    // Whether `error` is the refusal that run throws after its last round, for `key`.
    static bool isExhausted(const std::exception_ptr& error, const std::string& key);
};

} // namespace QuarloCore
