// Folders that look interrupted (a record and no master playlist), as every publish looks while
// its media upload: whether a publish can still be writing one, and its deletion when none can.
#pragma once

#include "foundation/folder_claim_mark.h"
#include "library/library.h"
#include "library/library_video.h"
#include "platform/async.h"

#include <chrono>
#include <optional>
#include <string>

namespace QuarloCore {

// How long a folder whose claim this computer cannot judge must have gone without a new file
// or a new part of a file uploading in parts, on the storage's own clock, before no upload can
// still be writing it.
inline constexpr std::chrono::seconds interruptedFolderQuiet = std::chrono::hours(24);

// What the storage tells of a folder that looks interrupted.
struct InterruptedFolderFacts {
    std::optional<FolderClaimMark> mark;                            // the record's
    std::optional<std::chrono::system_clock::time_point> lastWrite; // its newest object, storage's clock
    std::optional<std::chrono::system_clock::time_point> now;       // the storage's clock as it answered
    std::optional<std::string> batchRun; // the batch run whose lease gated the claim, when one did
    bool operator==(const InterruptedFolderFacts&) const = default;
};

// True when no publish can still be writing the folder: the claim was made by a batch run other
// than `heldBatchRun`, the run that holds the site's lease now (so the claimer's lease is gone,
// and with it every write of its run), or the upload of the mark is known to have ended, or (for
// a mark of another computer, or none) the folder has gone unwritten for at least `quiet` by the
// storage's clock. A running upload of the mark, or a time not known, is false.
bool noPublishCanWrite(const InterruptedFolderFacts& facts, std::chrono::seconds quiet = interruptedFolderQuiet,
                       const std::optional<std::string>& heldBatchRun = std::nullopt);

enum class InterruptedFolderDeletion {
    deleted,  // taken over on the record's ETag and deleted
    gone,     // nothing left under the folder
    underWay, // another publish may still write it (or finished it): nothing was touched
};

// Reads the folder's record (its mark, ETag and time) and listing (its newest file): when no
// publish can still write it, writes this operation's claim over the record on the ETag read
// (or, without a record, only while there is none) and deletes the folder, the record last.
// A refused claim, a master playlist found or a live claim leave the folder untouched. A batch
// run passes the id of its lease as `heldBatchRun`. Throws the bucket's errors after the
// library's retries, and CancellationError.
Async<InterruptedFolderDeletion> deleteInterruptedFolder(Library library, LibraryVideo video,
                                                         std::chrono::seconds quiet = interruptedFolderQuiet,
                                                         std::optional<std::string> heldBatchRun = std::nullopt);

} // namespace QuarloCore
