// The batch-run record "_quarlo/batch-run.json": which run holds the site, of which kind, on
// which Mac, and when its holder last wrote it.
#pragma once

#include "foundation/batch_run_kind.h"
#include "foundation/bucket_types.h"
#include "library/iso8601_style.h"
#include "platform/async.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace QuarloCore {

class Bucket;

struct BatchRunRecord {
    std::string id;  // a random UUID in upper case, new for every acquisition
    BatchRunKind kind = BatchRunKind::bulkUpload;
    std::string computerName;
    Timestamp updated;

    bool operator==(const BatchRunRecord&) const = default;

    // The life of a record that is not renewed.
    static constexpr std::chrono::seconds freshness{300};
    static constexpr int formatVersion = 1;
    // "application/json", "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();
    // "_quarlo/batch-run.json".
    static const std::string& key();

    // Whether |now − updated| < freshness.
    bool isFresh(Timestamp now) const;

    // Sorted keys, pretty, "/" unescaped: "computer_name", "id", "kind", "updated", "version" 1.
    Bytes jsonData() const;
    // Throws QuarloError::metadata: the other-version text for a "version" other than 1, the
    // unreadable-record text for anything else that does not decode.
    static BatchRunRecord decode(const Bytes& data);

    // The record that holds the site at `now`; none without one or when it is stale. One read,
    // no retries; its failures and decode's are thrown.
    static Async<std::optional<BatchRunRecord>> current(std::shared_ptr<Bucket> bucket, Timestamp now);
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::BatchRunRecord> {
    std::size_t operator()(const QuarloCore::BatchRunRecord& record) const noexcept;
};
