#include "platform/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace QuarloCore {

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
    int descriptor;
    do descriptor = ::open(path.c_str(), flags, mode);
    while (descriptor < 0 && errno == EINTR);
    return FileDescriptor(descriptor);
}

int FileDescriptor::close() noexcept {
    const int descriptor = release();
    if (descriptor < 0) return 0;
    return ::close(descriptor) == 0 ? 0 : errno;
}

void FileHandle::closeQuietly(int descriptor) noexcept {
    if (descriptor >= 0) ::close(descriptor);
}

} // namespace QuarloCore
