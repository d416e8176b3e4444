// The batch-run record "_quarlo/batch-run.json": which run holds the site, of which kind, on
// which Mac, and when its holder last wrote it.
#pragma once

#include "foundation/batch_run_kind.h"
#include "foundation/bucket_types.h"
#include "library/iso8601_style.h"
#include "platform/async.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace QuarloCore {

class Bucket;

// What this computer saw of the record of each site: the version it last read and since when,
// on its own continuous clock. A record is judged by what its reader saw, never by the wall
// clock of the computer that wrote it.
class BatchRunSightings {
public:
    // How long the site's record has been seen at `version` (its ETag and time of writing)
    // without a change, this reading at `now` included; zero for a version seen first now.
    ContinuousClock::duration unchangedFor(const std::string& site, const std::string& version,
                                           ContinuousClock::time_point now);

    // This process's sightings.
    static const std::shared_ptr<BatchRunSightings>& shared();

private:
    struct Sighting {
        std::string version;
        ContinuousClock::time_point since;
    };
    std::mutex mutex_;
    std::map<std::string, Sighting> sites_;
};

struct BatchRunRecord {
    std::string id; // a random UUID in upper case, new for every acquisition
    BatchRunKind kind = BatchRunKind::bulkUpload;
    std::string computerName;
    Timestamp updated;     // the writer's wall clock, kept for older versions, which judge by it
    bool released = false; // the run ended: the site is free
    // The claim mark of the run's process (FolderClaimMark's text), by which this computer tells
    // that a run of its own has ended; none in records of older versions.
    std::optional<std::string> holder;

    bool operator==(const BatchRunRecord&) const = default;

    // The life of a record that is not renewed.
    static constexpr std::chrono::seconds freshness{300};
    static constexpr int formatVersion = 1;
    // "application/json", "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();
    // "_quarlo/batch-run.json".
    static const std::string& key();

    // The record object as one read found it.
    struct Read {
        TaggedObject object;
        std::optional<std::string> lastModified; // the answer's "Last-Modified", as sent
        // The time since the last write by the bucket's own clock ("Date" less "Last-Modified"),
        // none when the answer lacks either.
        std::optional<std::chrono::seconds> bucketAge;
    };
    // One read of the record, none without one; no retries, failures are thrown.
    static Async<std::optional<Read>> read(std::shared_ptr<Bucket> bucket);

    // Whether the record no longer holds the site: released, held by a run of this computer's
    // boot that has ended, written `freshness` or longer ago by the bucket's clock, or seen
    // unchanged (read's sighting) for `freshness` or longer.
    bool isStale(const Read& read, ContinuousClock::duration unchangedFor) const;
    // Notes the read in `sightings` (under the bucket's site) and judges the record by it.
    bool isStale(const Read& read, const std::string& site, BatchRunSightings& sightings,
                 ContinuousClock::time_point now) const;
    // The key of a bucket's site in the sightings: its account and bucket name.
    static std::string site(const Bucket& bucket);

    // Sorted keys, pretty, "/" unescaped: "computer_name", "holder" when there is one, "id",
    // "kind", "updated", "version" 1, and "released" true only when released.
    Bytes jsonData() const;
    // The record of the run ended: released, with "updated" at the epoch, which older versions
    // take as long stale.
    BatchRunRecord releasedRecord() const;
    // Throws QuarloError::metadata: the other-version text for a "version" other than 1, the
    // unreadable-record text for anything else that does not decode.
    static BatchRunRecord decode(const Bytes& data);

    // The record that holds the site; none without one or when it is stale by the reader's
    // sightings at `now`. One read, no retries; its failures and decode's are thrown.
    static Async<std::optional<BatchRunRecord>> current(std::shared_ptr<Bucket> bucket,
                                                        std::shared_ptr<BatchRunSightings> sightings,
                                                        ContinuousClock::time_point now);
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::BatchRunRecord> {
    std::size_t operator()(const QuarloCore::BatchRunRecord& record) const noexcept;
};
