#include "foundation/record_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

RecordFileLock::RecordFileLock(const std::filesystem::path& record, std::string_view what) {
    if (record.has_parent_path()) std::filesystem::create_directories(record.parent_path());
    const std::filesystem::path lockFile = record.string() + ".lock";
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::filesystem::filesystem_error("cannot open the lock of " + std::string(what), lockFile,
                                                std::error_code(errno, std::generic_category()));
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int reason = errno;
        ::close(fd_);
        throw std::filesystem::filesystem_error("cannot lock " + std::string(what), lockFile,
                                                std::error_code(reason, std::generic_category()));
    }
}

RecordFileLock::~RecordFileLock() { ::close(fd_); }

} // namespace QuarloCore
