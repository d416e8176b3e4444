// A poster change, recorded on this computer before it writes to the bucket: the folder, the
// poster file its record named, the new poster file and the id that the record's write leaves.
// A change stopped before its end (a kill, a crash, a lost connection) leaves its record behind,
// and the next read of the library on this computer finishes it: the folder's record, read
// back, tells whether the change's write landed; a landed change is completed (the replaced
// poster file goes), one that did not land is undone (the new poster file goes), and either way
// "poster.jpg" is made to show the poster that the record names. Records of changes that still
// run, in this process or another, are left alone.
#pragma once

#include "foundation/bucket_types.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

struct Library;

struct PendingPoster {
    BucketLocation bucket;
    std::string folder;
    std::string prefix;                 // the folder's key prefix
    std::optional<std::string> oldName; // the poster file the record named; none: it named none
    std::string newName;                // the new poster file
    std::string writeID;                // left in the record's write ids by the change's write
    std::int64_t processID = 0;         // the process that makes the change
    std::uint64_t processStart = 0;

    bool operator==(const PendingPoster&) const = default;
};

class PendingPosterRecord {
public:
    static constexpr const char* fileName = "pending-posters.json";

    // The record in `file` (its folder is made when needed); several processes may share it.
    explicit PendingPosterRecord(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Every recorded change; an unreadable file reads as none.
    std::vector<PendingPoster> changes() const;

    // Finishes the recorded changes of the library's bucket whose process has ended (or, of
    // this process, that no task runs any more), and takes them out. One whose folder cannot be
    // read now stays for the next time. Throws only CancellationError.
    Async<void> finishUnfinished(Library library) const;

    // A change of this process, recorded (and running) while the value lives. Not copyable.
    class Entry {
    public:
        // Records the change for this process. Throws the file system's error: a change that
        // cannot be recorded does not begin.
        Entry(std::shared_ptr<const PendingPosterRecord> record, PendingPoster change);
        // Takes the change out of the record, unless keep() was called: it is then left to be
        // finished. A failure is logged.
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        const PendingPoster& change() const { return change_; }
        // The change's outcome is not known to be whole: the record stays.
        void keep() { kept_ = true; }

    private:
        std::shared_ptr<const PendingPosterRecord> record_;
        PendingPoster change_;
        bool kept_ = false;
    };

private:
    void add(const PendingPoster& change) const;
    void remove(const PendingPoster& change) const noexcept;

    std::filesystem::path file_;
};

} // namespace QuarloCore
