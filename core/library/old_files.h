// The files of a folder's old version after a replacement switched its manifests, recorded on
// this computer so that they outlive the switch while a viewer may still be reading them: a
// page loaded or a manifest cached before the switch names them, and a viewing of the old
// version goes on for as long as the video lasts. They are deleted by the first read of the
// library, of their folder or of the record's start after their grace period, whichever process
// makes it; a quit or a kill of the process that switched leaves them recorded.
#pragma once

#include "foundation/bucket_types.h"
#include "library/iso8601_style.h"
#include "platform/coroutine.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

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
    // Every recorded set; an unreadable file reads as none.
    std::vector<RetiredFiles> all() const;

    // Deletes the recorded files of the library's bucket (of the folder with `prefix` only,
    // when given) whose grace period has passed, and takes them out. Only the recorded files
    // that the bucket still holds with the recorded ETags go, and none that the folder's
    // manifests or record name as they are read now (a video published again in the folder
    // since); a folder without a master playlist whose files are not all gone keeps its set for
    // a later time. A set that cannot be deleted now stays for the next time. Reads through
    // `library` must not come back here. Throws only CancellationError.
    Async<void> deleteExpired(Library library, std::optional<std::string> prefix = std::nullopt) const;

private:
    std::filesystem::path file_;
    Clock now_;
};

} // namespace QuarloCore
