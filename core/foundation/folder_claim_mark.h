// The mark a publish puts on the "video.json" that claims its folder: the computer (a digest
// of its machine id, so that the bucket learns nothing of it), the boot of that computer, the
// process, and a token of the one upload, so that a reader on the same computer can tell
// whether the publish that claimed a folder has ended.
#pragma once

#include "foundation/bucket_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore {

struct FolderClaimMark {
    // The user metadata name of the mark ("x-amz-meta-quarlo-claim").
    static constexpr const char* metadataName = "quarlo-claim";
    // The file in the data folder that lists the boots of this computer in which a claim was
    // made, one a line, and how many of the latest it keeps.
    static constexpr const char* bootRecordName = "claim-boots";
    static constexpr std::size_t keptBoots = 64;

    std::string computer;
    std::string boot;
    std::int64_t processID = 0;
    std::uint64_t processStart = 0; // the process's start time in clock ticks since boot
    std::string upload;             // the token of one upload in that process
    bool operator==(const FolderClaimMark&) const = default;

    // "computer boot process start upload"; parse gives none for any other text.
    std::string text() const;
    static std::optional<FolderClaimMark> parse(std::string_view text);
    // The mark of an object's headers or metadata, when it carries one that reads.
    static std::optional<FolderClaimMark> of(const ObjectInfo& info);

    // The headers with this mark added.
    ObjectHeaders marking(ObjectHeaders headers) const;

    // True when the claiming upload has ended (its process, or the boot it ran in, is gone, or
    // it is this process and the upload is no longer live), false while it runs; none for a
    // mark of another computer, of which nothing can be known here. A mark of this machine id
    // and another boot is taken as ended only when that boot is in the record of this
    // computer's boots: machines cloned from one image share the id, so the boot may be a
    // clone's that runs now.
    std::optional<bool> hasEnded() const;
};

// An upload of this process that is live while the value exists: its mark, registered until
// the value goes. Not copyable.
class LiveFolderClaim {
public:
    LiveFolderClaim();
    ~LiveFolderClaim();
    LiveFolderClaim(const LiveFolderClaim&) = delete;
    LiveFolderClaim& operator=(const LiveFolderClaim&) = delete;
    const FolderClaimMark& mark() const { return mark_; }

private:
    FolderClaimMark mark_;
};

} // namespace QuarloCore
