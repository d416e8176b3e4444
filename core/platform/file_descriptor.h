// The owner of an open file descriptor: closed quietly when it goes, or closed on request with
// the error reported.
#pragma once

#include <filesystem>
#include <sys/types.h>
#include <utility>

namespace QuarloCore {

namespace FileHandle {
// Closes an open file descriptor; a failure to close is dropped.
void closeQuietly(int descriptor) noexcept;
} // namespace FileHandle

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~FileDescriptor() { FileHandle::closeQuietly(release()); }
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) FileHandle::closeQuietly(std::exchange(descriptor_, other.release()));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Opens with ::open, again after an interruption; an empty owner (errno set) on failure.
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(descriptor_, -1); }
    // Closes now: 0, or the errno of a close that failed (the descriptor is gone either way).
    int close() noexcept;

private:
    int descriptor_ = -1;
};

} // namespace QuarloCore
