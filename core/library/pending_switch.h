// The switch of a replacement, recorded on this computer before its new files upload: a
// folder's new root manifests with the ETags of the old ones, the new files, and what its
// record takes from the new media. A replacement stopped between its switches (a crash, a kill)
// leaves its record behind, and the application's next start, the next read of the library or
// the next operation on that folder finishes the switch, so that the folder's manifests and
// record describe one version; one stopped while its files uploaded has the files it wrote
// deleted. Tasks of one process that meet the same switch finish it once.
#pragma once

#include "foundation/bucket_types.h"
#include "library/old_files.h"
#include "library/video_metadata.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

struct Library;

struct PendingSwitch {
    // What the replacement changes: the video (with the audio), or the audio alone.
    enum class Kind { video, audio };

    BucketLocation bucket;
    std::string folder;
    std::string prefix; // the folder's key prefix
    Kind kind = Kind::video;
    std::string subfolder;          // the folder of the new files
    std::string master;             // the new "master.m3u8"
    std::optional<std::string> mpd; // the new "manifest.mpd"; none when it stays
    std::string oldMasterETag;
    std::optional<std::string> oldMPDETag; // none when the folder had no "manifest.mpd"
    VideoMetadata built;                   // the record of the new media
    bool hasNewPoster = false;             // the new media brings its own poster
    std::vector<std::string> files;        // the new files, relative to the prefix
    bool uploading = false;                // the new files upload: no manifest names them yet
    std::int64_t processID = 0;            // the process that runs the replacement
    std::uint64_t processStart = 0;

    bool operator==(const PendingSwitch&) const = default;

    // What the folder's record takes from the new media: for a video its poster (when it
    // brings one), duration, size and audio; for the audio alone the audio.
    void applyTo(VideoMetadata& record) const;
};

class PendingSwitchRecord {
public:
    static constexpr const char* fileName = "pending-switches.json";

    // The record in `file` (its folder is made when needed); several processes may share it.
    // The old files of finished switches are recorded beside it, judged by `now` (the system
    // clock unless given).
    explicit PendingSwitchRecord(std::filesystem::path file, OldFilesRecord::Clock now = {});

    const std::filesystem::path& file() const { return file_; }
    const OldFilesRecord& oldFiles() const { return oldFiles_; }

    // Records the switch of a folder for this process, in place of an earlier one of the same
    // folder. Throws the file system's error: a switch that cannot be recorded does not begin.
    void add(PendingSwitch pending) const;
    // Takes the folder's switch out; a failure is logged.
    void remove(const BucketLocation& bucket, const std::string& prefix) const noexcept;
    // Every recorded switch; an unreadable file reads as none.
    std::vector<PendingSwitch> switches() const;
    // Whether a switch of the folder is recorded whose process has ended: one left to finish.
    bool hasStopped(const BucketLocation& bucket, const std::string& prefix) const;

    // Finishes the recorded switches of the library's bucket (of the folder with `prefix` only,
    // when given) whose process has ended: the DASH and HLS manifests, the record, "poster.jpg"
    // and the old files (recorded to outlive the switch), each step a no-op when done already;
    // and takes them out. Then deletes the old files of that bucket (or folder) whose grace
    // period has passed (OldFilesRecord::deleteExpired). A switch whose video another
    // computer moved is finished in the folder that the old one's record names, also when a
    // write of it is refused by the move meanwhile (the new files that the move did not carry
    // are copied there from the old folder while it lasts), and one whose video it deleted is
    // dropped; so is a switch whose folder another computer changed since,
    // and one whose new files are not all in the bucket, before any manifest names them: what
    // is left of its new files goes while the folder's manifests are the old ones. Of a switch
    // stopped while its files uploaded, those files are deleted. One that fails now stays for
    // the next time. Throws only CancellationError.
    Async<void> finishUnfinished(Library library, std::optional<std::string> prefix = std::nullopt) const;

private:
    std::filesystem::path file_;
    OldFilesRecord oldFiles_;
};

} // namespace QuarloCore
