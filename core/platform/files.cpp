#include "platform/files.h"

#include "platform/crypto.h"
#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwError(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwError("cannot write file", path);
        }
        done += static_cast<std::size_t>(written);
    }
}

// A new file beside `destination`, opened exclusively under a unique name. Made with the
// usual mode (0666 less the umask) so that the replaced file is like any other written file.
int createTemporarySibling(const fs::path& destination, fs::path& temporary) {
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / ("." + destination.filename().string() + ".tmp-" + hexEncode(secureRandomBytes(8)));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) throwError("cannot create a temporary file", temporary);
    }
    throwError("cannot create a temporary file", temporary, EEXIST);
}

void syncFolder(const fs::path& folder) {
    const FileDescriptor dir = FileDescriptor::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!dir) throwError("cannot open folder", folder);
    // Some file systems cannot sync a folder; the rename has happened then all the same.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) throwError("cannot flush folder", folder);
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdgDirectory(const char* variable, const fs::path& fallbackInHome) {
    if (const char* value = std::getenv(variable); value && *value) {
        fs::path path(value);
        if (path.is_absolute()) return path / applicationIdentifier;
    }
    return homeDirectory() / fallbackInHome / applicationIdentifier;
}

// Writes through the open temporary file and renames it over `destination`.
void replaceThrough(FileDescriptor& file, const fs::path& temporary, const fs::path& destination,
                    std::span<const std::uint8_t> bytes) {
    try {
        writeAll(file.get(), bytes, temporary);
        if (::fsync(file.get()) != 0) throwError("cannot flush file", temporary);
        if (const int error = file.close(); error != 0) throwError("cannot close file", temporary, error);
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            throw fs::filesystem_error("cannot replace file", temporary, destination,
                                       std::error_code(error, std::generic_category()));
        }
    } catch (...) {
        file = FileDescriptor();
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
}

} // namespace

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::string buffer(16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    throwError("cannot find the home folder", fs::path(), ENOENT);
}

std::optional<fs::path> homeDirectoryOfUser(std::string_view user) {
    const std::string name(user);
    std::string buffer(16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

void writeFileAtomically(const fs::path& destination, std::span<const std::uint8_t> bytes) {
    fs::path temporary;
    FileDescriptor file(createTemporarySibling(destination, temporary));
    replaceThrough(file, temporary, destination, bytes);
}

void writeFileAtomically(const fs::path& destination, std::span<const std::uint8_t> bytes,
                         std::string_view temporaryName) {
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    const fs::path temporary = folder / temporaryName;
    FileDescriptor file = FileDescriptor::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!file) throwError("cannot create a temporary file", temporary);
    replaceThrough(file, temporary, destination, bytes);
}

void writeFileAtomically(const fs::path& destination, std::string_view text) {
    writeFileAtomically(destination, asBytes(text));
}

Bytes readFile(const fs::path& file) {
    const FileDescriptor fd = FileDescriptor::open(file, O_RDONLY | O_CLOEXEC);
    if (!fd) throwError("cannot open file", file);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwError("cannot read file", file);
    if (S_ISDIR(status.st_mode)) throwError("cannot read file", file, EISDIR);
    Bytes bytes;
    if (status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwError("cannot read file", file);
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

std::string readTextFile(const fs::path& file) {
    const Bytes bytes = readFile(file);
    return std::string(asText(bytes));
}

fs::path temporaryDirectory() {
    if (const char* value = std::getenv("TMPDIR"); value && *value) return value;
    return "/tmp";
}

fs::path cachesDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }
fs::path configDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }
fs::path dataDirectory() { return xdgDirectory("XDG_DATA_HOME", fs::path(".local") / "share"); }

std::optional<std::uint64_t> freeCapacity(const fs::path& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0) return std::nullopt;
    const std::uint64_t unit = status.f_frsize ? status.f_frsize : status.f_bsize;
    return static_cast<std::uint64_t>(status.f_bavail) * unit;
}

WorkDirectoryHandle::WorkDirectoryHandle(const fs::path& parent, std::string_view prefix) {
    fs::create_directories(parent);
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throwError("cannot make a work directory", pattern);
    path_ = pattern;
}

WorkDirectoryHandle::~WorkDirectoryHandle() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace QuarloCore
