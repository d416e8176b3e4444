#include "publishing/built_folder.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "library/destination.h"
#include "platform/crypto.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

void WorkDirectory::prepareRoot(const std::filesystem::path& root) {
    if (root.has_parent_path()) std::filesystem::create_directories(root.parent_path());
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("cannot create the work folder", root,
                                                std::error_code(errno, std::generic_category()));
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0)
        throw std::filesystem::filesystem_error("cannot read the work folder", root,
                                                std::error_code(errno, std::generic_category()));
    const std::string quoted = "\u201C" + root.string() + "\u201D";
    if (!S_ISDIR(status.st_mode))
        throw QuarloError::config("the work folder " + quoted + " is not a folder; remove it and try again");
    if (status.st_uid != ::geteuid())
        throw QuarloError::config("the work folder " + quoted +
                                  " belongs to another user; remove it or choose another temporary folder");
    // Built media of unlisted videos lie here: only its owner may enter it.
    if ((status.st_mode & 0077) != 0 && ::chmod(root.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("cannot make the work folder private", root,
                                                std::error_code(errno, std::generic_category()));
}

WorkDirectory WorkDirectory::create(std::string_view label, const std::filesystem::path& root) {
    prepareRoot(root);
    {
        // Once per root and process: the directories left by runs that died go first.
        static std::mutex mutex;
        static std::set<std::filesystem::path> swept;
        std::lock_guard guard(mutex);
        if (swept.insert(root.lexically_normal()).second) removeStale(root);
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string name = std::string(label) + "-" + std::to_string(milliseconds) + "-" + randomUUID().substr(0, 8);
    WorkDirectory directory{root / name};
    if (::mkdir(directory.url.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("cannot create the work directory", directory.url,
                                                std::error_code(errno, std::generic_category()));
    try {
        directory.lock = std::make_shared<const WorkLock>(directory.url);
    } catch (...) {
        directory.remove();
        throw;
    }
    return directory;
}

void WorkDirectory::remove() const noexcept {
    if (url.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(url, ignored);
}

void WorkDirectory::removeStale(const std::filesystem::path& root) noexcept {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return;
    for (const auto& entry : entries) {
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::filesystem::path lockFile = entry.path() / WorkLock::fileName;
        const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue; // not a build's directory, or not yet locked
        // Held while the directory is removed, so that no build takes it over meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) WorkDirectory{entry.path()}.remove();
        ::close(fd);
    }
}

WorkLock::WorkLock(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / fileName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw std::filesystem::filesystem_error("cannot create the lock of the work directory", file,
                                                std::error_code(errno, std::generic_category()));
    // A sweep that opened the new file before this lock removes the directory; it is then
    // gone, and the lock is refused or lies on an unlinked file.
    struct stat status {};
    int reason = 0;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd_, &status) != 0)
        reason = errno;
    else if (status.st_nlink == 0)
        reason = ENOENT;
    if (reason != 0) {
        ::close(fd_);
        throw std::filesystem::filesystem_error("cannot lock the work directory", directory,
                                                std::error_code(reason, std::generic_category()));
    }
}

WorkLock::~WorkLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> Built::fileNames() const {
    std::vector<std::string> names = media;
    if (poster) {
        names.push_back(poster->name);
        names.push_back("poster.jpg");
    }
    names.push_back(VideoMetadata::fileName);
    names.insert(names.end(), manifests.begin(), manifests.end());
    return names;
}

BuiltFolder::BuiltFolder(Built built, std::filesystem::path directory, std::uint64_t byteCount, WorkDirectory work)
    : built(std::move(built)), directory(std::move(directory)), byteCount(byteCount), work(std::move(work)) {}

BuiltFolder::~BuiltFolder() { work.remove(); }

std::optional<UploadLeftovers> BuiltFolder::leftovers() const {
    std::lock_guard lock(mutex_);
    return leftovers_;
}

void BuiltFolder::setLeftovers(std::optional<UploadLeftovers> leftovers) {
    std::lock_guard lock(mutex_);
    leftovers_ = std::move(leftovers);
}

std::optional<std::string> BuiltFolder::leftoverFolder(const Destination& destination) const {
    const auto recorded = leftovers();
    if (!recorded || !destination.bucket) return std::nullopt;
    const BucketLocation& location = destination.bucket->location();
    if (recorded->bucket.accountID != location.accountID || recorded->bucket.bucket != location.bucket)
        return std::nullopt;
    if (recorded->folderPrefix != destination.folderPrefix(recorded->folder)) return std::nullopt;
    return recorded->folder;
}

std::uint64_t fileSize(const std::filesystem::path& file) {
    struct stat attributes {};
    if (::stat(file.c_str(), &attributes) != 0)
        throw std::filesystem::filesystem_error("cannot read the size of the file", file,
                                                std::error_code(errno, std::system_category()));
    return attributes.st_size > 0 ? static_cast<std::uint64_t>(attributes.st_size) : 0;
}

} // namespace QuarloCore
