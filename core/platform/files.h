// Files and folders: atomic replacement, work and temporary directories, the XDG folders and
// the free capacity of a volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

using Bytes = std::vector<std::uint8_t>;

// The application's folder name in the XDG folders.
inline constexpr const char* applicationIdentifier = "com.zd41.quarlo";

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames it
// over `destination`, so readers see the old or the new content, never a part. Throws
// std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& destination, std::string_view text);
// The same through a temporary file of the given name in the destination's folder, created
// only when no file of that name exists.
void writeFileAtomically(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
                         std::string_view temporaryName);

// The whole file. Throws std::filesystem::filesystem_error.
Bytes readFile(const std::filesystem::path& file);
std::string readTextFile(const std::filesystem::path& file);

// The user's home folder: $HOME, else the user database's entry. Throws
// std::filesystem::filesystem_error when neither gives one.
std::filesystem::path homeDirectory();
// The home folder of a user by name; none for an unknown user.
std::optional<std::filesystem::path> homeDirectoryOfUser(std::string_view user);

// The system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temporaryDirectory();
// $XDG_CACHE_HOME (else ~/.cache), $XDG_CONFIG_HOME (else ~/.config), $XDG_DATA_HOME (else
// ~/.local/share), each followed by applicationIdentifier. Not created.
std::filesystem::path cachesDirectory();
std::filesystem::path configDirectory();
std::filesystem::path dataDirectory();

// Bytes free for an unprivileged user on the volume holding `path`; none when unknown.
std::optional<std::uint64_t> freeCapacity(const std::filesystem::path& path);

// A new, empty directory with a unique name inside `parent` (made when missing), removed with
// all its content when the object goes away.
class WorkDirectoryHandle {
public:
    explicit WorkDirectoryHandle(const std::filesystem::path& parent, std::string_view prefix = "work-");
    ~WorkDirectoryHandle();
    WorkDirectoryHandle(const WorkDirectoryHandle&) = delete;
    WorkDirectoryHandle& operator=(const WorkDirectoryHandle&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Keeps the directory when the object goes away.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

} // namespace QuarloCore
