// The files of a folder's old version after a replacement switched its manifests, recorded on
// this computer so that they outlive the switch while a viewer may still be reading them: a
// page loaded or a manifest cached before the switch names them, and a viewing of the old
// version goes on for as long as the video lasts. They are deleted by the first read of the
// library, of their folder or of the record's start after their grace period, whichever process
// makes it; a quit or a kill of the process that switched leaves them recorded.
//
// Each set is shared in the bucket too, one object a set under "_quarlo/old-files/", so that
// any computer that reads the library finishes it after its grace period, counted on the
// storage's own clock (the answer's date less the object's time): a computer that never runs
// again leaves no old version fetchable for good. Builds that do not know the objects pass
// over them; this computer's own record still deletes its sets as before.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/retry.h"
#include "library/iso8601_style.h"
#include "platform/coroutine.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

class Bucket;
struct Library;

struct RetiredFiles {
    BucketLocation bucket;
    std::string folder;
    std::string prefix;              // the folder's key prefix
    std::vector<ListedObject> files; // the old files, relative to the prefix, with their ETags
    Timestamp deleteAfter;           // on this computer's clock

    bool operator==(const RetiredFiles&) const = default;
};

class OldFilesRecord {
public:
    static constexpr const char* fileName = "old-files.json";
    using Clock = std::function<Timestamp()>;

    // The record in `file` (its folder is made when needed); several processes may share it.
    // `now` reads this computer's clock (the system clock unless given).
    explicit OldFilesRecord(std::filesystem::path file, Clock now = {});

    const std::filesystem::path& file() const { return file_; }
    Timestamp now() const { return now_(); }

    // How long the old version's files stay after the switch: the manifests' cache lifetime
    // (five minutes) and a viewing of the old version, begun from a page or manifest read
    // just before the switch, with its pauses, are well within a day; a video longer than
    // that keeps them a day beyond its length.
    static std::chrono::seconds gracePeriod(std::optional<double> oldDurationSeconds);

    // Records the old files of a switch. Throws the file system's error.
    void add(RetiredFiles retired) const;

    // The key prefix of the shared sets, or of those of the folder with `folderPrefix`.
    static std::string sharedPrefix(const std::optional<std::string>& folderPrefix = std::nullopt);
    // Shares a set in the bucket under a key of its own, written only while absent (a write
    // whose answer was lost is found by reading the key back), to be deleted `grace` after it
    // was written by the storage's clock. Throws the bucket's errors after `policy`'s retries.
    static Async<void> share(std::shared_ptr<Bucket> bucket, const RetiredFiles& retired, std::chrono::seconds grace,
                             RetryPolicy policy);
    // Every recorded set; an unreadable file reads as none.
    std::vector<RetiredFiles> all() const;

    // Deletes the recorded files of the library's bucket (of the folder with `prefix` only,
    // when given) whose grace period has passed, and takes them out. Only the recorded files
    // that the bucket still holds with the recorded ETags go, and none that the folder's
    // manifests or record name as they are read now (a video published again in the folder
    // since); a folder without a master playlist whose files are not all gone keeps its set for
    // a later time. A set that cannot be deleted now stays for the next time. Reads through
    // `library` must not come back here. The shared sets of the bucket go by the same rules,
    // each with its object once its files are gone. Throws only CancellationError.
    Async<void> deleteExpired(Library library, std::optional<std::string> prefix = std::nullopt) const;

private:
    std::filesystem::path file_;
    Clock now_;
};

} // namespace QuarloCore
