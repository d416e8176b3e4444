// A build's work directory and what the build left in its publish directory: the built
// folder that is uploaded, and uploaded again after a failure without building it again.
#pragma once

#include "foundation/bucket_types.h"
#include "library/video_metadata.h"
#include "media/poster.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Destination;

// The lock a build holds on its work directory while it lives (flock on a file inside).
class WorkLock {
public:
    static constexpr const char* fileName = ".quarlo-build.lock";

    // Creates the lock file in `directory` and takes its lock. Throws the file system's error.
    explicit WorkLock(const std::filesystem::path& directory);
    ~WorkLock();
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

private:
    int fd_ = -1;
};

// One temporary directory of one build: "intermediate" (encoder and packager outputs) and
// "publish" (the folder to upload).
struct WorkDirectory {
    std::filesystem::path url;
    // Held by every copy of a directory made by create while its build lives; none for
    // directories named by path alone.
    std::shared_ptr<const WorkLock> lock = nullptr;

    // A new directory label + "-" + milliseconds since 1970 + "-" + 8 random upper-case
    // hexadecimal digits under `root` (prepared by prepareRoot), private to the user, locked
    // while any copy of the result lives. The first directory made under a root in this process
    // first removes the stale ones of runs that died. Throws the file system's error.
    static WorkDirectory create(std::string_view label, const std::filesystem::path& root);
    // Makes `root` with its missing parents, private to the user (0700). Throws
    // QuarloError::config when it is no folder or belongs to another user; a folder of the
    // user's that others may enter is made private.
    static void prepareRoot(const std::filesystem::path& root);
    // Deletes the directory with everything in it; a failure is ignored.
    void remove() const noexcept;
    // Deletes the work directories under `root` whose build died: those with a lock file whose
    // lock nobody holds. Other folders are left alone; failures are ignored.
    static void removeStale(const std::filesystem::path& root) noexcept;

    bool operator==(const WorkDirectory& other) const { return url == other.url; }
};

// What the build stage left in the publish directory.
struct Built {
    std::vector<std::string> media; // relative to the publish directory
    std::optional<Poster> poster;
    std::exception_ptr posterSelectionError; // why the automatic poster choice failed
    VideoMetadata metadata;
    std::vector<std::string> manifests; // stream and subtitle playlists, "master.m3u8", "manifest.mpd"

    Built() = default;

    // The media, the poster's own file and "poster.jpg" (with a poster), "video.json", the
    // manifests.
    std::vector<std::string> fileNames() const;
};

// The folder that an earlier, failed upload of a built folder left objects in.
struct UploadLeftovers {
    BucketLocation bucket;
    std::string folderPrefix;
    std::string folder;
    bool operator==(const UploadLeftovers&) const = default;
};

// A built video folder ready to upload. It owns its work directory, which goes with it.
class BuiltFolder {
public:
    // byteCount: the sizes of every file of built.fileNames() in `directory`.
    BuiltFolder(Built built, std::filesystem::path directory, std::uint64_t byteCount, WorkDirectory work);
    ~BuiltFolder();
    BuiltFolder(const BuiltFolder&) = delete;
    BuiltFolder& operator=(const BuiltFolder&) = delete;

    const Built built;
    const std::filesystem::path directory; // the publish directory
    const std::uint64_t byteCount;
    const WorkDirectory work;

    void removeWork() const noexcept { work.remove(); }

    std::optional<UploadLeftovers> leftovers() const;
    void setLeftovers(std::optional<UploadLeftovers> leftovers);
    // The recorded folder when it was recorded for this destination's account, bucket and
    // prefix; else none.
    std::optional<std::string> leftoverFolder(const Destination& destination) const;

private:
    mutable std::mutex mutex_;
    std::optional<UploadLeftovers> leftovers_;
};

// The size of a local file from its attributes (the file is not opened). Throws the file
// system's error when the attributes cannot be read.
std::uint64_t fileSize(const std::filesystem::path& file);

} // namespace QuarloCore
